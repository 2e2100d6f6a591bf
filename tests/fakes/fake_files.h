#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"

namespace trackr {

// An in-memory file system for tests. It records what happens, and can be told to fail the
// k-th file operation (open, fstat, read, write, size, truncate, sync, close, remove), every
// open of one path, every stat of one path, or every operation of one kind on one path.
class FakeFileSystem : public FileSystem {
 public:
  FakeFileSystem();
  ~FakeFileSystem() override;

  void AddFile(const std::string& path, const std::string& bytes, bool read_only = false);
  void AddDirectory(const std::string& path);
  // Something that is neither a file nor a directory (a device, a FIFO).
  void AddDevice(const std::string& path);
  void SetReadOnly(const std::string& path, bool read_only);
  // New bytes for an existing file, which stays the same file, as another program's write.
  void Overwrite(const std::string& path, const std::string& bytes);
  void RemoveFile(const std::string& path);

  bool Exists(const std::string& path) const;
  // The bytes of a file; nothing when there is no such file.
  std::optional<std::string> Contents(const std::string& path) const;
  // Every path, files and directories, sorted.
  std::vector<std::string> Paths() const;

  // A failure code that is no code: the operation runs out of memory (std::bad_alloc).
  static constexpr int kOutOfMemory = -1;
  // The k-th file operation from now on (1 for the next) raises `code`, and so do the
  // `count - 1` after it; 0 switches it off.
  void FailOperation(int k, int code, int count = 1);
  // Every counted operation whose journal entry is `entry` ("truncate ECHO.OUT") raises `code`;
  // 0 switches it off.
  void FailOperationOn(const std::string& entry, int code);
  void FailOpen(const std::string& path, int code);
  // Every Stat of the path raises `code` (not absent: it cannot be examined); 0 switches it off.
  void FailStat(const std::string& path, int code);
  // From now on the files may grow by `bytes` in all, as on a disk that is filling up: a write
  // beyond that writes what fits and raises 61. Truncating gives the room back. -1: no limit.
  void LimitGrowth(std::int64_t bytes) { room_ = bytes; }
  // From now on no file may grow past `bytes`, as under a file-size limit (ulimit -f): a write
  // beyond it writes what fits and raises 61. -1: no limit.
  void LimitFileSize(std::int64_t bytes) { file_size_limit_ = bytes; }
  std::int64_t file_size_limit() const { return file_size_limit_; }
  // What a write may add to a file of `size` bytes at `end`; takes it from the room.
  std::size_t TakeRoom(std::int64_t size, std::int64_t end);
  void GiveRoom(std::int64_t bytes) {
    if (room_ >= 0) room_ += bytes;
  }
  // File operations counted since the start (or the last FailOperation).
  int operations() const { return operations_; }
  // Each counted operation in order, as "open ECHO.IN", "read ECHO.IN", "write ECHO.OUT"... A
  // handle's close counts only for a handle that may write: closing a file read loses nothing.
  const std::vector<std::string>& journal() const { return journal_; }
  // How many times a directory was listed since the start.
  int listings() const { return listings_; }

  std::optional<FileStat> Stat(const std::string& path) override;
  std::vector<std::string> List(const std::string& directory) override;
  std::unique_ptr<FileHandle> Open(const std::string& path, OpenMode mode) override;
  std::unique_ptr<FileHandle> OpenIfPresent(const std::string& path, OpenMode mode) override;
  void Remove(const std::string& path) override;
  bool RenameNoReplace(const std::string& from, const std::string& to) override;
  void RenameOver(const std::string& from, const std::string& to) override;
  // A second name for the same node. Refused with 75 while links are switched off.
  bool LinkNoReplace(const std::string& from, const std::string& to) override;
  void MakeDirectory(const std::string& path) override;
  // A file system without hard links (FAT, some network file systems).
  void RefuseLinks(bool refuse) { refuse_links_ = refuse; }
  // How many names the file at `path` has.
  int LinksOf(const std::string& path) const;
  // Not a counted operation: the sweep fails the file operations of a run, and a lock never
  // fails one. Held by the fake's own count, or refused as set below.
  LockAttempt LockFile(const std::string& path, std::chrono::milliseconds wait) override;
  // How many locks are held now, and the path of the last one asked for.
  int locks_held() const { return locks_held_; }
  const std::string& lock_path() const { return lock_path_; }
  // From now on a lock is not had: it times out with `holder` named, or, when `problem` is not
  // empty, cannot be taken at all.
  void RefuseLock(std::string holder, std::string problem = "") {
    refuse_lock_ = true;
    lock_holder_ = std::move(holder);
    lock_problem_ = std::move(problem);
  }

  // What a killed process leaves: the k-th file operation from now on (1 for the next) does not
  // happen, nor does any after it, so that no clean-up of the dead process takes effect. The
  // operations a clean-up makes (remove, close, write) do nothing; the others (open, rename,
  // link, mkdir) throw Killed, which no product code catches. Revive() ends it.
  struct Killed {};
  void KillAt(int k) {
    operations_ = 0;
    journal_.clear();
    kill_at_ = k;
  }
  void Revive() {
    kill_at_ = 0;
    dead_ = false;
  }
  bool dead() const { return dead_; }

  struct Node;
  // Counts one file operation and raises the planned failure when its turn has come; false when
  // the process is dead and the operation must do nothing.
  bool Count(const char* operation, const std::string& path);
  [[noreturn]] static void Raise(int code);
  // The node's data changed now.
  void Touch(Node& node);

 private:
  std::map<std::string, std::shared_ptr<Node>> nodes_;
  std::map<std::string, int> failing_opens_;
  std::map<std::string, int> failing_stats_;
  std::map<std::string, int> failing_entries_;
  int operations_ = 0;
  int listings_ = 0;
  std::vector<std::string> journal_;
  int fail_at_ = 0;
  int kill_at_ = 0;
  bool dead_ = false;
  int fail_count_ = 0;
  int fail_code_ = 0;
  int next_identity_ = 1;
  std::int64_t room_ = -1;
  std::int64_t file_size_limit_ = -1;
  bool refuse_links_ = false;
  std::int64_t clock_ = 0;  // the modification time the next change of data gets
  int locks_held_ = 0;
  std::string lock_path_;
  bool refuse_lock_ = false;
  std::string lock_holder_;
  std::string lock_problem_;
};

}  // namespace trackr
