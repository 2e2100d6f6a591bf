/*
 * Keeps a file system in memory: a map from normalised paths to shared nodes, where two names for
 * one file are two entries pointing at the same node. Handles share the node as well, so an open
 * file outlives the removal, renaming or replacement of its name. Counted operations pass through
 * Count before they look at or change anything; it journals them, raises a planned failure, or
 * returns false once the simulated process is dead. On false, operations that must give a result
 * throw Killed, while handle operations and Remove do nothing. The Add and Set calls, Stat and
 * List are not counted, so a test can prepare and inspect files without shifting the numbering.
 */
#include "fakes/fake_files.h"

#include <algorithm>
#include <new>

#include "platform/run_error.h"

namespace trackr {

// The identity belongs to the node, not to a path: renaming, linking and overwriting keep it,
// while adding a file again under the same path makes a new one. A modified time of 0 means the
// data has not been touched since the node was made.
struct FakeFileSystem::Node {
  EntryKind kind = EntryKind::kRegular;
  std::string data;
  bool read_only = false;
  int identity = 0;
  std::int64_t modified = 0;
};

namespace {

// Gives each entry one key: "./in/" becomes "in", and both "." and "./" become the empty string,
// the key of the root directory. A lone "/" is kept. Inner "." and ".." parts are not resolved.
std::string Normal(std::string path) {
  while (path.starts_with("./")) path.erase(0, 2);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path == ".") path.clear();
  return path;
}

// "in/a.mes" gives "in", "a.mes" gives the empty root key, and "/a" gives "/". The root keys ""
// and "/" each come out as their own parent.
std::string Parent(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Refers to the file system without owning it, so the file system must outlive its handles. The
// path is the one used at opening and serves only the journal; after a rename, entries still carry
// the old name.
class FakeHandle : public FileHandle {
 public:
  FakeHandle(FakeFileSystem& files, std::shared_ptr<FakeFileSystem::Node> node, std::string path,
             bool writable, bool created)
      : files_(files),
        node_(std::move(node)),
        path_(std::move(path)),
        writable_(writable),
        created_(created) {}

  std::size_t ReadAt(std::int64_t offset, char* data, std::size_t size) override;
  void WriteAt(std::int64_t offset, std::string_view bytes) override;
  std::int64_t Size() override;
  FileStat Stat() override;
  void Truncate(std::int64_t length) override;
  bool Created() const override { return created_; }
  void Sync() override { files_.Count("sync", path_); }  // nothing to do either way
  void Close() override;

 private:
  FakeFileSystem& files_;
  std::shared_ptr<FakeFileSystem::Node> node_;
  std::string path_;
  bool writable_;
  bool created_;
  bool closed_ = false;
};

FileStat StatOf(const FakeFileSystem::Node& node) {
  return FileStat{node.kind, node.read_only, static_cast<std::int64_t>(node.data.size()),
                  FileIdentity(0, static_cast<std::uint64_t>(node.identity)), node.modified};
}

}  // namespace

FakeFileSystem::FakeFileSystem() {
  // The root must exist from the start, since Open looks up the parent of a plain name such as
  // "ECHO.IN" under the empty key.
  nodes_[""] = std::make_shared<Node>(Node{EntryKind::kDirectory, "", false, next_identity_++});
}

FakeFileSystem::~FakeFileSystem() = default;

void FakeFileSystem::AddFile(const std::string& path, const std::string& bytes, bool read_only) {
  auto& node = nodes_[Normal(path)];
  // A fresh node replaces any old one instead of changing it, so open handles and other links keep
  // the old bytes. Parent directories are not required here, unlike in Open.
  node = std::make_shared<Node>(Node{EntryKind::kRegular, bytes, read_only, next_identity_++});
}

void FakeFileSystem::AddDirectory(const std::string& path) {
  nodes_[Normal(path)] =
      std::make_shared<Node>(Node{EntryKind::kDirectory, "", false, next_identity_++});
}

void FakeFileSystem::AddDevice(const std::string& path) {
  nodes_[Normal(path)] =
      std::make_shared<Node>(Node{EntryKind::kOther, "", false, next_identity_++});
}

void FakeFileSystem::SetReadOnly(const std::string& path, bool read_only) {
  // The path must exist: at() throws std::out_of_range otherwise.
  nodes_.at(Normal(path))->read_only = read_only;
}

void FakeFileSystem::Overwrite(const std::string& path, const std::string& bytes) {
  Node& node = *nodes_.at(Normal(path));
  // Changes the node in place, so open handles and other links see the new bytes. Neither the
  // growth room nor the size limit applies.
  node.data = bytes;
  Touch(node);
}

void FakeFileSystem::Touch(Node& node) { node.modified = ++clock_; }

int FakeFileSystem::LinksOf(const std::string& path) const {
  auto found = nodes_.find(Normal(path));
  if (found == nodes_.end()) return 0;
  // Links are entries holding the same node pointer; equal contents do not count.
  return static_cast<int>(std::count_if(nodes_.begin(), nodes_.end(), [&](const auto& entry) {
    return entry.second == found->second;
  }));
}

void FakeFileSystem::RemoveFile(const std::string& path) { nodes_.erase(Normal(path)); }

bool FakeFileSystem::Exists(const std::string& path) const {
  return nodes_.count(Normal(path)) > 0;
}

std::optional<std::string> FakeFileSystem::Contents(const std::string& path) const {
  auto found = nodes_.find(Normal(path));
  if (found == nodes_.end() || found->second->kind != EntryKind::kRegular) return std::nullopt;
  return found->second->data;
}

std::vector<std::string> FakeFileSystem::Paths() const {
  std::vector<std::string> paths;
  for (const auto& [path, node] : nodes_) {
    if (!path.empty()) paths.push_back(path);
  }
  return paths;
}

void FakeFileSystem::FailOperation(int k, int code, int count) {
  // KillAt uses the same counter, so a kill still pending is counted afresh from here too.
  operations_ = 0;
  journal_.clear();
  fail_at_ = k;
  fail_count_ = count;
  fail_code_ = code;
}

void FakeFileSystem::FailOperationOn(const std::string& entry, int code) {
  if (code == 0) {
    failing_entries_.erase(entry);
  } else {
    failing_entries_[entry] = code;
  }
}

void FakeFileSystem::FailOpen(const std::string& path, int code) {
  failing_opens_[Normal(path)] = code;
}

void FakeFileSystem::FailStat(const std::string& path, int code) {
  if (code == 0) {
    failing_stats_.erase(Normal(path));
  } else {
    failing_stats_[Normal(path)] = code;
  }
}

void FakeFileSystem::Raise(int code) {
  if (code == kOutOfMemory) throw std::bad_alloc();
  throw RunError(code);
}

// The path must already be normalised, since it goes into the journal as given and FailOperationOn
// matches that text exactly. A planned failure is journalled before it is raised; the killed
// operation and those after it are not.
bool FakeFileSystem::Count(const char* operation, const std::string& path) {
  if (dead_) return false;
  ++operations_;
  if (kill_at_ > 0 && operations_ == kill_at_) {
    // Not thrown here: the operation may be a clean-up where nothing may be thrown.
    dead_ = true;
    return false;
  }
  journal_.push_back(std::string(operation) + " " + path);
  if (auto failing = failing_entries_.find(journal_.back()); failing != failing_entries_.end()) {
    Raise(failing->second);
  }
  // With fail_at_ 3 and fail_count_ 2, operations 3 and 4 raise and the fifth goes through.
  if (fail_at_ > 0 && operations_ >= fail_at_ && operations_ < fail_at_ + fail_count_) {
    Raise(fail_code_);
  }
  return true;
}

std::optional<FileStat> FakeFileSystem::Stat(const std::string& path) {
  // Checked before the lookup, so a path set to fail raises even when nothing exists there.
  if (auto failing = failing_stats_.find(Normal(path)); failing != failing_stats_.end()) {
    Raise(failing->second);
  }
  auto found = nodes_.find(Normal(path));
  if (found == nodes_.end()) return std::nullopt;
  return StatOf(*found->second);
}

std::vector<std::string> FakeFileSystem::List(const std::string& directory) {
  ++listings_;
  std::string parent = Normal(directory);
  std::vector<std::string> names;
  for (const auto& [path, node] : nodes_) {
    // Only direct children are listed. The two root keys are skipped because Parent makes each its
    // own parent, and they would be listed inside themselves.
    if (path.empty() || path == "/" || Parent(path) != parent) continue;
    // Cuts the directory and its slash: under "in", "in/a.mes" is cut at 3 and gives "a.mes". The
    // empty root cuts nothing, and "/" cuts 1 because it already ends in the slash.
    names.push_back(path.substr(parent.empty() ? 0 : parent.size() + (parent == "/" ? 0 : 1)));
  }
  return names;
}

std::unique_ptr<FileHandle> FakeFileSystem::Open(const std::string& raw_path, OpenMode mode) {
  std::string path = Normal(raw_path);
  // Counted before any check, so an attempt to open a missing file also appears in the journal.
  if (!Count("open", path)) throw Killed{};
  if (auto failing = failing_opens_.find(path); failing != failing_opens_.end()) {
    Raise(failing->second);
  }
  auto parent = nodes_.find(Parent(path));
  if (parent == nodes_.end() || parent->second->kind != EntryKind::kDirectory) {
    throw RunError(codes::kFileNotFound);
  }
  auto found = nodes_.find(path);
  if (found != nodes_.end() && mode == OpenMode::kCreateNew) {
    throw RunError(codes::kFileAlreadyExists);
  }
  // Settled before AddFile puts the node in the map, because afterwards a new file looks like an
  // old one.
  const bool created = found == nodes_.end();
  if (created) {
    if (mode == OpenMode::kRead) throw RunError(codes::kFileNotFound);
    AddFile(path, "");
    found = nodes_.find(path);
  }
  Node& node = *found->second;
  if (node.kind == EntryKind::kDirectory) throw RunError(codes::kPathFileAccess);
  if (mode != OpenMode::kRead && node.read_only) throw RunError(codes::kPathFileAccess);
  if (mode == OpenMode::kTruncateCreate) node.data.clear();
  return std::make_unique<FakeHandle>(*this, found->second, path, mode != OpenMode::kRead, created);
}

// Finding nothing plain to open is no counted operation, as a Stat is none: the run's journal
// lists what it does to files, not how it looks for them.
std::unique_ptr<FileHandle> FakeFileSystem::OpenIfPresent(const std::string& raw_path,
                                                          OpenMode mode) {
  std::string path = Normal(raw_path);
  auto found = nodes_.find(path);
  // A path set with FailOpen counts as nothing to open here: the caller gets null, not the planned
  // code.
  if (found == nodes_.end() || failing_opens_.count(path) > 0) return nullptr;
  const Node& node = *found->second;
  if (node.kind != EntryKind::kRegular || (mode != OpenMode::kRead && node.read_only)) {
    return nullptr;
  }
  if (!Count("open", path)) throw Killed{};
  return std::make_unique<FakeHandle>(*this, found->second, path, mode != OpenMode::kRead, false);
}

namespace {

// Holds one unit of the file system's lock count for as long as it lives. Copying is forbidden
// because a copy would lower the count twice for one raise.
class FakeLock : public HeldLock {
 public:
  explicit FakeLock(int& held) : held_(held) { ++held_; }
  ~FakeLock() override { --held_; }
  FakeLock(const FakeLock&) = delete;
  FakeLock& operator=(const FakeLock&) = delete;

 private:
  int& held_;
};

}  // namespace

// The wait is ignored and the answer comes at once. A lock already held does not refuse the next
// one; only RefuseLock does.
LockAttempt FakeFileSystem::LockFile(const std::string& path, std::chrono::milliseconds) {
  lock_path_ = Normal(path);
  LockAttempt attempt;
  if (!refuse_lock_) {
    attempt.lock = std::make_unique<FakeLock>(locks_held_);
  } else if (lock_problem_.empty()) {
    attempt.timed_out = true;
    attempt.holder = lock_holder_;
  } else {
    attempt.problem = lock_problem_;
  }
  return attempt;
}

bool FakeFileSystem::RenameNoReplace(const std::string& raw_from, const std::string& raw_to) {
  std::string from = Normal(raw_from);
  std::string to = Normal(raw_to);
  if (!Count("rename", from)) throw Killed{};
  auto found = nodes_.find(from);
  if (found == nodes_.end()) throw RunError(codes::kFileNotFound);
  // A taken target is an ordinary answer, not an error, and both names stay as they were.
  if (nodes_.count(to) > 0) return false;
  nodes_[to] = found->second;
  nodes_.erase(from);
  return true;
}

void FakeFileSystem::RenameOver(const std::string& raw_from, const std::string& raw_to) {
  std::string from = Normal(raw_from);
  std::string to = Normal(raw_to);
  if (!Count("rename", from)) throw Killed{};
  auto found = nodes_.find(from);
  if (found == nodes_.end()) throw RunError(codes::kFileNotFound);
  // The pointer is copied first because erasing the entry invalidates the iterator and may drop
  // the last owner of the node. Erasing before assigning also keeps a file renamed to its own
  // name.
  auto node = found->second;
  nodes_.erase(found);
  nodes_[to] = node;
}

bool FakeFileSystem::LinkNoReplace(const std::string& raw_from, const std::string& raw_to) {
  std::string from = Normal(raw_from);
  std::string to = Normal(raw_to);
  if (!Count("link", from)) throw Killed{};
  // Tested before the source is looked up, so with links refused even a missing source gives this
  // code.
  if (refuse_links_) throw RunError(codes::kPathFileAccess);
  auto found = nodes_.find(from);
  if (found == nodes_.end()) throw RunError(codes::kFileNotFound);
  if (found->second->kind != EntryKind::kRegular) throw RunError(codes::kPathFileAccess);
  auto parent = nodes_.find(Parent(to));
  if (parent == nodes_.end() || parent->second->kind != EntryKind::kDirectory) {
    throw RunError(codes::kPathNotFound);
  }
  if (nodes_.count(to) > 0) return false;
  nodes_[to] = found->second;
  return true;
}

void FakeFileSystem::MakeDirectory(const std::string& raw_path) {
  std::string path = Normal(raw_path);
  if (!Count("mkdir", path)) throw Killed{};
  auto parent = nodes_.find(Parent(path));
  if (parent == nodes_.end() || parent->second->kind != EntryKind::kDirectory) {
    throw RunError(codes::kPathNotFound);
  }
  // AddDirectory would replace whatever stands at the path, so a taken name has to be stopped
  // here.
  if (nodes_.count(path) > 0) throw RunError(codes::kFileAlreadyExists);
  AddDirectory(path);
}

void FakeFileSystem::Remove(const std::string& raw_path) {
  if (!Count("remove", Normal(raw_path))) return;
  auto found = nodes_.find(Normal(raw_path));
  if (found == nodes_.end()) throw RunError(codes::kFileNotFound);
  // Only this name goes; the node lives on while a handle or another link holds it.
  nodes_.erase(found);
}

std::size_t FakeHandle::ReadAt(std::int64_t offset, char* data, std::size_t size) {
  if (!files_.Count("read", path_)) return 0;
  const std::string& bytes = node_->data;
  // Without this return, an offset past the end would make the unsigned subtraction below wrap.
  // Near the end the read is short: offset 8 of 10 bytes with size 4 gives 2.
  if (offset >= static_cast<std::int64_t>(bytes.size())) return 0;
  std::size_t count = std::min(size, bytes.size() - static_cast<std::size_t>(offset));
  bytes.copy(data, count, static_cast<std::size_t>(offset));
  return count;
}

// Only bytes beyond the present end use up room; overwriting is free. For a file of 100 bytes, an
// end of 130 and room for 20, the growth is 30, 20 is granted and no room is left.
std::size_t FakeFileSystem::TakeRoom(std::int64_t size, std::int64_t end) {
  std::int64_t growth = std::max<std::int64_t>(end - size, 0);
  if (room_ < 0) return static_cast<std::size_t>(growth);
  std::int64_t taken = std::min(growth, room_);
  room_ -= taken;
  return static_cast<std::size_t>(taken);
}

void FakeHandle::WriteAt(std::int64_t offset, std::string_view bytes) {
  if (!files_.Count("write", path_)) return;
  if (!writable_) throw RunError(codes::kPathFileAccess);
  std::string& data = node_->data;
  std::size_t at = static_cast<std::size_t>(offset);
  std::int64_t size = static_cast<std::int64_t>(data.size());
  std::int64_t end = offset + static_cast<std::int64_t>(bytes.size());
  // What fits is the part over existing bytes plus the granted growth. Writing 40 bytes at offset
  // 90 of a 100-byte file with room for 20 gives 10 + 20, so 30 bytes are written and the file
  // ends at 120.
  std::size_t growth = files_.TakeRoom(size, end);
  // A full disk takes the bytes that still fit, as a short write does.
  std::size_t fits = static_cast<std::size_t>(std::max<std::int64_t>(size - offset, 0)) + growth;
  if (std::int64_t limit = files_.file_size_limit(); limit >= 0) {
    fits = std::min(fits, static_cast<std::size_t>(std::max<std::int64_t>(limit - offset, 0)));
  }
  std::string_view taken = bytes.substr(0, std::min(fits, bytes.size()));
  // A write that starts past the end fills the gap with zero bytes.
  if (data.size() < at + taken.size()) data.resize(at + taken.size(), '\0');
  data.replace(at, taken.size(), taken);
  files_.Touch(*node_);
  // Raised last, so the part that fit is already in the file and its modified time has moved.
  if (taken.size() < bytes.size()) throw RunError(codes::kDiskFull);
}

void FakeHandle::Truncate(std::int64_t length) {
  if (!files_.Count("truncate", path_)) return;
  std::string& data = node_->data;
  // Must come before the resize, as it needs the old size. Lengthening gives nothing back and pads
  // with zero bytes.
  files_.GiveRoom(std::max<std::int64_t>(static_cast<std::int64_t>(data.size()) - length, 0));
  data.resize(static_cast<std::size_t>(length), '\0');
  files_.Touch(*node_);
}

// Counted, unlike the file system's Stat: every open is followed by one, so a sweep over the
// operations also fails the step right after a file was made.
FileStat FakeHandle::Stat() {
  if (!files_.Count("fstat", path_)) return FileStat{};
  return StatOf(*node_);
}

// The handle is closed even when the close fails, as close(2) leaves a descriptor.
void FakeHandle::Close() {
  // A repeated Close is not counted and cannot raise, even when the first one failed, because
  // closed_ is set before Count runs.
  if (closed_) return;
  closed_ = true;
  if (writable_) files_.Count("close", path_);  // nothing to do either way
}

std::int64_t FakeHandle::Size() {
  if (!files_.Count("size", path_)) return 0;
  return static_cast<std::int64_t>(node_->data.size());
}

}  // namespace trackr
