#include "text/appender.h"

#include <algorithm>
#include <new>

#include "platform/run_error.h"

namespace trackr {

namespace {

constexpr char kCtrlZ = 0x1A;
constexpr std::int64_t kCtrlZWindow = 128;
// How far back an append looks for the end of the last whole unit, behind a part of one.
constexpr std::int64_t kFragmentWindow = 64 * 1024;
// Taking back what a failed write wrote is tried this often, at once, before it is given up.
constexpr int kCutBackAttempts = 3;

// The bytes of a file from `end - length` (or its start) up to `end`; fewer when it ends sooner.
std::string ReadBefore(FileHandle& file, std::int64_t end, std::int64_t length) {
  const std::int64_t start = std::max<std::int64_t>(end - length, 0);
  std::string bytes(static_cast<std::size_t>(end - start), '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    std::size_t count =
        file.ReadAt(start + static_cast<std::int64_t>(got), bytes.data() + got, bytes.size() - got);
    if (count == 0) break;
    got += count;
  }
  bytes.resize(got);
  return bytes;
}

// Where the last whole unit in `data` ends, or npos: after its last CR LF, or for a unit end
// line after CR LF, that line, CR LF (the line and CR LF alone when `data` starts the file).
std::size_t LastUnitEnd(std::string_view data, bool from_start, std::string_view unit_end) {
  constexpr std::string_view kLineEnd = "\r\n";
  if (unit_end.empty()) {
    std::size_t at = data.rfind(kLineEnd);
    return at == std::string_view::npos ? at : at + kLineEnd.size();
  }
  for (std::size_t at = data.rfind(unit_end); at != std::string_view::npos;
       at = at == 0 ? std::string_view::npos : data.rfind(unit_end, at - 1)) {
    const std::size_t after = at + unit_end.size();
    const bool starts_line = at >= 2 ? data.substr(at - 2, 2) == kLineEnd : from_start && at == 0;
    if (starts_line && data.substr(after, 2) == kLineEnd) return after + kLineEnd.size();
  }
  return std::string_view::npos;
}

}  // namespace

void Appender::Start(FileHandle& file, std::int64_t position, std::int64_t start_length) {
  Clear();
  file_ = &file;
  position_ = position;
  start_length_ = start_length;
}

void Appender::StartOutput(FileHandle& file) { Start(file, 0, 0); }

// The tail is read on every append: another program may have written a Ctrl-Z into it in
// place, leaving size and time stamp as they were.
void Appender::StartAppend(FileHandle& file, std::int64_t size, std::string_view unit_end) {
  const std::int64_t tail_start = std::max<std::int64_t>(size - kCtrlZWindow, 0);
  std::string before = ReadBefore(file, size, kCtrlZWindow);
  std::int64_t position = size;
  std::string kept;
  if (std::size_t ctrl_z = before.find(kCtrlZ); ctrl_z != std::string::npos) {
    position = tail_start + static_cast<std::int64_t>(ctrl_z);
    kept = before.substr(ctrl_z);
    before.resize(ctrl_z);
  }
  // A failure that could not take its text back, or a power cut, may have left part of a unit
  // before the write position; a unit written after it would run on from it.
  std::int64_t start_length = size;
  bool own_line = false;
  if (position > 0) {
    const std::size_t judged = unit_end.size() + 4;  // CR LF, the end line, CR LF
    if (before.size() < judged && tail_start > 0) before = ReadBefore(file, position, judged);
    const bool from_start = static_cast<std::int64_t>(before.size()) == position;
    if (LastUnitEnd(before, from_start, unit_end) != before.size()) {
      std::string window = ReadBefore(file, position, kFragmentWindow);
      const std::int64_t window_start = position - static_cast<std::int64_t>(window.size());
      std::size_t end = LastUnitEnd(window, window_start == 0, unit_end);
      if (end != std::string::npos) {
        // Cut now, so no part of it stays behind a shorter new text.
        position = window_start + static_cast<std::int64_t>(end);
        file.Truncate(position);
        start_length = position;
        kept.clear();
      } else {
        own_line = !window.ends_with("\r\n");
      }
    }
  }
  Start(file, position, start_length);
  kept_ = std::move(kept);
  if (own_line) pending_.append("\r\n");
}

void Appender::Flush() {
  if (pending_.empty()) return;
  try {
    file_->WriteAt(position_, pending_);
  } catch (const RunError&) {
    // Taken back, so the file never ends in part of a reply, entry or record that the next
    // append would run on from.
    RestoreOpenedState();
    throw;
  }
  position_ += static_cast<std::int64_t>(pending_.size());
  pending_.clear();
}

// Best effort, a few times over: a cut-back that fails once would leave part of a unit at the
// end of the file. The failure being raised is the one to report, whatever happens here.
void Appender::RestoreOpenedState() {
  for (int attempt = 0; attempt < kCutBackAttempts; ++attempt) {
    try {
      file_->Truncate(start_length_);
      if (!kept_.empty()) {
        file_->WriteAt(start_length_ - static_cast<std::int64_t>(kept_.size()), kept_);
      }
      return;
    } catch (const RunError&) {
    } catch (const std::bad_alloc&) {
    }
  }
}

void Appender::Clear() {
  file_ = nullptr;
  pending_.clear();
  position_ = 0;
  start_length_ = 0;
  kept_ = std::string();
}

void RemoveMadeFile(FileSystem& files, const std::string& path, const std::string& identity) {
  try {
    auto now = files.Stat(path);
    if (now && now->identity == identity) files.Remove(path);
  } catch (const RunError&) {
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace trackr
