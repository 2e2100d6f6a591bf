#include "board/board_files.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "platform/run_error.h"
#include "text/appender.h"
#include "text/new_names.h"
#include "text/unit_ends.h"

namespace trackr {

namespace {

constexpr std::size_t kCopyBlock = 64 * 1024;
constexpr char kCtrlZ = '\x1a';
// A name this close to the one wanted is taken for a slip of the keyboard.
constexpr std::size_t kNearEdits = 2;

}  // namespace

std::string PathIn(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  return directory.back() == '/' ? directory + name : directory + "/" + name;
}

std::string DirectoryOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string BoardLockOf(const std::string& path) {
  std::string name = BaseNameOf(path);
  if (std::size_t dot = name.rfind('.'); dot != std::string::npos) name.resize(dot);
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? name + ".lck" : path.substr(0, slash + 1) + name + ".lck";
}

namespace {

// What the wrapper writes into a board's lock file it makes, before the process's tag: the next
// run knows a lock left by a wrapper that died, and the board's own are never taken for one.
constexpr std::string_view kLockMark = "trackr-board ";
constexpr std::size_t kMaxLockText = 512;
// A lock file still being made is written in one go: one without its whole tag after this long
// was left by a wrapper that died making it.
constexpr std::int64_t kUnfinishedLockAge = 60LL * 1'000'000'000;

// The tag of the wrapper that made the lock file at `path`, with the file's identity; nothing
// for a file the wrapper did not make (the board's) or one that is gone.
std::optional<std::pair<std::string, FileIdentity>> WrapperTagIn(FileSystem& files,
                                                                 const std::string& path) {
  std::unique_ptr<FileHandle> file = files.OpenIfPresent(path, OpenMode::kRead);
  if (!file) return std::nullopt;
  std::string text(kMaxLockText, '\0');
  text.resize(file->ReadAt(0, text.data(), text.size()));
  const FileIdentity identity = file->Stat().identity;
  if (!text.starts_with(kLockMark) || !text.ends_with('\n')) return std::nullopt;
  return std::pair{text.substr(kLockMark.size(), text.size() - kLockMark.size() - 1), identity};
}

// The start of the names a lock file for `path` is made under before it takes its place.
std::string MakingStart(const std::string& path) { return "." + BaseNameOf(path) + ".trackr-"; }

}  // namespace

void RemoveLeftLock(FileSystem& files, Host& host, const std::string& path) {
  const std::string start = MakingStart(path);
  const std::string directory = DirectoryOf(path);
  const std::int64_t now = host.WallClock();
  for (const std::string& name : files.List(directory)) {
    if (!name.starts_with(start)) continue;
    const std::string made = PathIn(directory, name);
    auto maker = WrapperTagIn(files, made);
    auto stat = files.Stat(made);
    // One still being written has no whole tag yet: only an old one is a dead wrapper's.
    const bool old = stat && now - stat->modified > kUnfinishedLockAge;
    if (maker ? !host.IsRunning(maker->first) : old) {
      RemoveMadeFile(files, made, maker ? maker->second : stat->identity);
    }
  }
  if (auto left = WrapperTagIn(files, path); left && !host.IsRunning(left->first)) {
    RemoveMadeFile(files, path, left->second);
  }
}

// The lock is written whole under a name of its own and renamed into place, so that a wrapper
// killed while it makes one never leaves an empty lock file, which would pass for the board's.
std::optional<BoardLockFile> BoardLockFile::Take(FileSystem& files, Host& host,
                                                 const std::string& path) {
  RemoveLeftLock(files, host, path);
  const std::string made =
      FirstFreeName(PathIn(DirectoryOf(path), MakingStart(path) + "lock"),
                    [&](const std::string& name) { return !files.Stat(name); });
  WriteNew(files, made, std::string(kLockMark) + host.ProcessTag() + "\n");
  const FileIdentity identity = files.Stat(made)->identity;
  bool placed = false;
  try {
    placed = files.RenameNoReplace(made, path);
  } catch (...) {
    RemoveMadeFile(files, made, identity);
    throw;
  }
  if (placed) return BoardLockFile(files, path, identity);
  RemoveMadeFile(files, made, identity);
  return std::nullopt;
}

BoardLockFile::BoardLockFile(FileSystem& files, std::string path, FileIdentity identity)
    : files_(&files), path_(std::move(path)), identity_(std::move(identity)) {}

BoardLockFile::BoardLockFile(BoardLockFile&& other) noexcept
    : files_(other.files_), path_(std::move(other.path_)), identity_(std::move(other.identity_)) {
  other.files_ = nullptr;
}

BoardLockFile& BoardLockFile::operator=(BoardLockFile&& other) noexcept {
  if (this != &other) {
    if (files_ != nullptr) RemoveMadeFile(*files_, path_, identity_);
    files_ = other.files_;
    path_ = std::move(other.path_);
    identity_ = std::move(other.identity_);
    other.files_ = nullptr;
  }
  return *this;
}

// Best effort: a lock that cannot be removed is the board's to see, and the next run's.
BoardLockFile::~BoardLockFile() {
  if (files_ != nullptr) RemoveMadeFile(*files_, path_, identity_);
}

std::string FreshName(FileSystem& files, const std::string& base, const LocalTime& now) {
  return FirstFreeName(base + StampSuffix(now),
                       [&](const std::string& name) { return !files.Stat(name); });
}

std::optional<Shape> ShapeOf(FileSystem& files, const std::string& path) {
  auto stat = files.Stat(path);
  if (!stat) return std::nullopt;
  return Shape{stat->size, stat->modified, stat->identity};
}

bool Exists(FileSystem& files, const std::string& path) { return files.Stat(path).has_value(); }

bool HoldsData(FileSystem& files, const std::string& path) {
  auto stat = files.Stat(path);
  return stat && stat->kind == EntryKind::kRegular && stat->size > 0;
}

namespace {

// Writes into the new file `to` what `fill` gives it, synced and closed; removed on failure.
template <typename Fill>
void MakeNew(FileSystem& files, const std::string& to, Fill&& fill) {
  std::unique_ptr<FileHandle> file = files.Open(to, OpenMode::kCreateNew);
  FileIdentity identity;
  try {
    identity = file->Stat().identity;
    fill(*file);
    file->Sync();
    file->Close();
  } catch (...) {
    file.reset();
    RemoveMadeFile(files, to, identity);
    throw;
  }
}

}  // namespace

void CopyIntoNew(FileSystem& files, const std::string& from, const std::string& to,
                 std::string_view extra, std::string_view head, std::int64_t skip) {
  std::unique_ptr<FileHandle> source = files.Open(from, OpenMode::kRead);
  MakeNew(files, to, [&](FileHandle& file) {
    std::string block(kCopyBlock, '\0');
    std::int64_t at = 0;  // in `to`
    if (!head.empty()) {
      file.WriteAt(0, head);
      at = static_cast<std::int64_t>(head.size());
    }
    std::int64_t read = skip;
    while (std::size_t got = source->ReadAt(read, block.data(), block.size())) {
      file.WriteAt(at, std::string_view(block.data(), got));
      read += static_cast<std::int64_t>(got);
      at += static_cast<std::int64_t>(got);
    }
    if (!extra.empty()) file.WriteAt(at, extra);
  });
}

void WriteNew(FileSystem& files, const std::string& to, std::string_view data) {
  MakeNew(files, to, [&](FileHandle& file) {
    if (!data.empty()) file.WriteAt(0, data);
  });
}

bool PlaceNew(FileSystem& files, const std::string& from, const std::string& to) {
  try {
    return files.LinkNoReplace(from, to);
  } catch (const RunError&) {
    // No links here (FAT, some network file systems): a rename cannot replace a name either.
    return files.RenameNoReplace(from, to);
  }
}

std::string ReadWhole(FileSystem& files, const std::string& path) {
  std::unique_ptr<FileHandle> file = files.Open(path, OpenMode::kRead);
  std::string bytes(static_cast<std::size_t>(file->Size()), '\0');
  bytes.resize(file->ReadAt(0, bytes.data(), bytes.size()));
  return bytes;
}

std::string JoinedNames(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

void RemoveIfThere(FileSystem& files, const std::string& path) {
  if (files.Stat(path)) files.Remove(path);
}

void DiscardFile(FileSystem& files, const std::string& path) noexcept {
  try {
    RemoveIfThere(files, path);
  } catch (const RunError&) {
  } catch (const std::bad_alloc&) {
  }
}

std::string EndLineToAdd(std::string_view tail) {
  const std::string end_line(kReplyEndLine);
  // The end line, whole or in part, as the last line: on a line of its own or the file's only.
  auto last_line_is = [&](std::string_view line) {
    return tail == line || (tail.ends_with(line) && tail[tail.size() - line.size() - 1] == '\n');
  };
  if (last_line_is(end_line + "\r\n")) return "";
  if (last_line_is(end_line + "\r")) return "\n";
  if (last_line_is(end_line)) return "\r\n";
  if (tail.empty() || tail.back() == '\n') return end_line + "\r\n";
  if (tail.back() == '\r') return "\n" + end_line + "\r\n";
  return "\r\n" + end_line + "\r\n";
}

std::string AsMessageBody(std::string_view raw) {
  // Dropped first, so a NUL between CR and LF leaves one line end.
  std::string text;
  text.reserve(raw.size());
  std::copy_if(raw.begin(), raw.end(), std::back_inserter(text),
               [](char c) { return c != '\0' && c != kCtrlZ; });
  std::string body;
  body.reserve(text.size() + text.size() / 16);
  std::string line;
  bool open = false;  // a line has begun and not ended
  auto end_line = [&] {
    if (line.size() >= 3 && line[0] == '/' && (line[1] == 'E' || line[1] == 'e') &&
        (line[2] == 'X' || line[2] == 'x')) {
      body += ' ';
    }
    body += line;
    body += "\r\n";
    line.clear();
    open = false;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      end_line();
    } else if (c == '\n') {
      end_line();
    } else {
      line += c;
      open = true;
    }
  }
  if (open) end_line();
  return body;
}

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Edits (a letter in, out, changed, or two side by side swapped) from `a` to `b`, ignoring
// case.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t change = Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      if (i > 1 && j > 1 && Lower(a[i - 1]) == Lower(b[j - 2]) &&
          Lower(a[i - 2]) == Lower(b[j - 1])) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

bool IsNearName(std::string_view wanted, std::string_view name) {
  if (name == wanted || name.starts_with('.')) return false;
  return EditDistance(wanted, name) <= kNearEdits;
}

}  // namespace trackr
