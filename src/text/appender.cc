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

// The bytes of a file from `end - length` (or its start) up to `end` into `bytes`, which has
// room for `length`; returns how many, fewer when the file ends sooner.
std::size_t ReadBefore(FileHandle& file, std::int64_t end, char* bytes, std::int64_t length) {
  const std::int64_t start = std::max<std::int64_t>(end - length, 0);
  const std::size_t wanted = static_cast<std::size_t>(end - start);
  std::size_t got = 0;
  while (got < wanted) {
    std::size_t count =
        file.ReadAt(start + static_cast<std::int64_t>(got), bytes + got, wanted - got);
    if (count == 0) break;
    got += count;
  }
  return got;
}

std::string ReadBefore(FileHandle& file, std::int64_t end, std::int64_t length) {
  std::string bytes(static_cast<std::size_t>(std::min(end, length)), '\0');
  bytes.resize(ReadBefore(file, end, bytes.data(), length));
  return bytes;
}

// Where the last whole unit in `data` ends, or npos: after its last CR LF, or for a unit end
// line after CR LF, that line, CR LF (the line and CR LF alone when `data` starts the file).
std::size_t LastUnitEnd(std::string_view data, bool from_start, std::string_view unit_end) {
  constexpr std::string_view kLineEnd = "\r\n";
  // Nearly always the data ends with a whole unit, as the last append left it: that is looked
  // at byte by byte, before any search.
  auto line_end_at = [&](std::size_t at) { return data[at] == '\r' && data[at + 1] == '\n'; };
  const std::size_t size = data.size();
  if (size >= unit_end.size() + 2 && line_end_at(size - 2)) {
    const std::size_t last = size - 2 - unit_end.size();
    bool whole = true;
    for (std::size_t i = 0; i < unit_end.size() && whole; ++i) {
      whole = data[last + i] == unit_end[i];
    }
    if (whole &&
        (unit_end.empty() || (last >= 2 ? line_end_at(last - 2) : from_start && last == 0))) {
      return size;
    }
  }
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

// Where an append begins, as StartAppend finds it.
struct AppendPlan {
  std::int64_t position = 0;  // where the new text goes
  bool cut = false;           // the data ends in part of a unit: the file is cut at `position`
  bool own_line = false;      // no unit end to cut at: the new text starts a line of its own
  std::string kept;  // not cut: the bytes from `position` to the end, which writing replaces
};

// The tail is read on every append: another program may have written a Ctrl-Z into it in
// place, leaving size and time stamp as they were. It is read onto the stack: an append a
// message allocates nothing for it.
AppendPlan PlanAppend(FileHandle& file, std::int64_t size, std::string_view unit_end) {
  const std::int64_t tail_start = std::max<std::int64_t>(size - kCtrlZWindow, 0);
  char tail[kCtrlZWindow];
  std::string_view before(tail, ReadBefore(file, size, tail, kCtrlZWindow));
  std::string reread;  // what is judged when a Ctrl-Z leaves too little of the tail before it
  AppendPlan plan;
  plan.position = size;
  if (std::size_t ctrl_z = before.find(kCtrlZ); ctrl_z != std::string_view::npos) {
    plan.position = tail_start + static_cast<std::int64_t>(ctrl_z);
    plan.kept = before.substr(ctrl_z);
    before = before.substr(0, ctrl_z);
  }
  // A failure that could not take its text back, or a power cut, may have left part of a unit
  // before the write position; a unit written after it would run on from it.
  if (plan.position > 0) {
    const std::size_t judged = unit_end.size() + 4;  // CR LF, the end line, CR LF
    if (before.size() < judged && tail_start > 0) {
      reread = ReadBefore(file, plan.position, static_cast<std::int64_t>(judged));
      before = reread;
    }
    const bool from_start = static_cast<std::int64_t>(before.size()) == plan.position;
    if (LastUnitEnd(before, from_start, unit_end) != before.size()) {
      std::string window = ReadBefore(file, plan.position, kFragmentWindow);
      const std::int64_t window_start = plan.position - static_cast<std::int64_t>(window.size());
      std::size_t end = LastUnitEnd(window, window_start == 0, unit_end);
      if (end != std::string::npos) {
        plan.position = window_start + static_cast<std::int64_t>(end);
        plan.cut = true;
        plan.kept.clear();
      } else {
        plan.own_line = !window.ends_with("\r\n");
      }
    }
  }
  return plan;
}

}  // namespace

void Appender::Start(FileHandle& file, std::int64_t position, std::int64_t start_length) {
  Clear();
  file_ = &file;
  position_ = position;
  start_length_ = start_length;
}

void Appender::StartOutput(FileHandle& file) { Start(file, 0, 0); }

void Appender::StartAppend(FileHandle& file, std::int64_t size, std::string_view unit_end) {
  AppendPlan plan = PlanAppend(file, size, unit_end);
  // Cut now, so no part of a unit stays behind a shorter new text.
  if (plan.cut) file.Truncate(plan.position);
  Start(file, plan.position, plan.cut ? plan.position : size);
  kept_ = std::move(plan.kept);
  if (plan.own_line) pending_.append("\r\n");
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
  // A cut's tail may have been large: its room goes. The usual empty one has none to give.
  if (kept_.capacity() > std::string().capacity()) {
    kept_ = std::string();
  } else {
    kept_.clear();
  }
}

AppendedPart PartAnAppendReplaces(FileHandle& file, std::int64_t size, std::string_view unit_end) {
  AppendPlan plan = PlanAppend(file, size, unit_end);
  // What a cut takes off was not read whole for the plan.
  if (plan.cut) return {plan.position, ReadBefore(file, size, size - plan.position)};
  return {plan.position, std::move(plan.kept)};
}

void RemoveMadeFile(FileSystem& files, const std::string& path, const FileIdentity& identity) {
  try {
    auto now = files.Stat(path);
    if (now && now->identity == identity) files.Remove(path);
  } catch (const RunError&) {
  } catch (const std::bad_alloc&) {
  }
}

void RemoveMadeFile(FileSystem& files, const std::string& path) {
  try {
    files.Remove(path);
  } catch (const RunError&) {
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace trackr
