#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trackr {

// The primitive file operations the DOS file rules are built on. Paths use "/" and are relative
// to the current directory unless they start with "/"; an empty directory means the current one.
// Every failure is a RunError carrying the DOS code of the cause.

enum class EntryKind { kRegular, kDirectory, kOther };

// Equal for two paths that name the same file: the device and the file's number on it. A value,
// so that every open can have it and every comparison is two numbers; the default names no file.
class FileIdentity {
 public:
  FileIdentity() = default;
  FileIdentity(std::uint64_t device, std::uint64_t node) : device_(device), node_(node) {}
  bool empty() const { return device_ == 0 && node_ == 0; }
  // "DEVICE:NODE" in decimal, for a name or a message that carries it; "" for no file.
  std::string Text() const {
    return empty() ? std::string() : std::to_string(device_) + ":" + std::to_string(node_);
  }
  // Where a string is wanted, the text.
  operator std::string() const { return Text(); }
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
  friend bool operator==(const FileIdentity& identity, const std::string& text) {
    return identity.Text() == text;
  }

 private:
  std::uint64_t device_ = 0;
  std::uint64_t node_ = 0;
};

struct FileStat {
  EntryKind kind = EntryKind::kRegular;
  bool read_only = false;  // the owner may not write
  std::int64_t size = 0;
  FileIdentity identity;
  std::int64_t modified = 0;  // the time of the last change of its data, in nanoseconds
};

class FileHandle {
 public:
  // Closes the file, silently, when Close was not called.
  virtual ~FileHandle() = default;
  // Reads up to `size` bytes at `offset`; returns how many were read, 0 at the end of the file.
  virtual std::size_t ReadAt(std::int64_t offset, char* data, std::size_t size) = 0;
  // Writes every byte at `offset`; raises 61 when the disk takes fewer.
  virtual void WriteAt(std::int64_t offset, std::string_view bytes) = 0;
  virtual std::int64_t Size() = 0;
  // Facts about the open file itself, whatever its path names by now.
  virtual FileStat Stat() = 0;
  // Cuts the file to `length` bytes.
  virtual void Truncate(std::int64_t length) = 0;
  // Whether the open that made this handle created the file: no file had that name before.
  virtual bool Created() const = 0;
  // Puts the file's data on the device, whichever handle wrote it.
  virtual void Sync() = 0;
  // Closes the file, raising the code of a failure the close reports (on a network file system,
  // writes that did not reach the file). The handle is closed afterwards either way.
  virtual void Close() = 0;
};

enum class OpenMode {
  kRead,             // an existing file, for reading
  kReadWriteCreate,  // reading and writing; created empty when missing
  kTruncateCreate,   // writing from empty; created when missing
  kCreateNew,        // writing a file created by this open; 58 when the path exists already.
                     // Never for OpenIfPresent, which opens only what exists.
};

// Held while it lives.
class HeldLock {
 public:
  virtual ~HeldLock() = default;
};

// What asking for the board directory's lock came to.
struct LockAttempt {
  std::unique_ptr<HeldLock> lock;  // held; nothing when timed out or not possible
  bool timed_out = false;
  std::string holder;   // timed out: who holds it ("process 4242 (trackr)"), "" when unknown
  std::string problem;  // not possible at all: the system's reason
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Facts about a path, or nothing when there is no such entry (or a part of the path is no
  // directory). Any other failure raises: a file that cannot be examined is not absent.
  virtual std::optional<FileStat> Stat(const std::string& path) = 0;
  // The entry names of a directory, "." and ".." left out; empty when there is no such
  // directory. Any other failure raises.
  virtual std::vector<std::string> List(const std::string& directory) = 0;
  // In the modes that create, the handle tells whether this open made the file; a file another
  // program makes meanwhile is opened as it is, never taken for a new one.
  virtual std::unique_ptr<FileHandle> Open(const std::string& path, OpenMode mode) = 0;
  // The common case made cheap: opens `path` for reading (kRead) or reading and writing (any
  // other mode) when it is there under exactly that name and opens so, without creating or
  // emptying anything and without waiting on a device. Nothing when the open fails for any
  // reason: the caller then examines the entry before opening it.
  virtual std::unique_ptr<FileHandle> OpenIfPresent(const std::string& path, OpenMode mode) = 0;
  virtual void Remove(const std::string& path) = 0;
  // Gives `from` the name `to` unless `to` exists; false then, and nothing changes. Raises for
  // any other failure.
  virtual bool RenameNoReplace(const std::string& from, const std::string& to) = 0;
  // Gives `from` the name `to` in one step, replacing the file that had it, so that `to` names
  // one of the two files at every moment. Raises for any failure.
  virtual void RenameOver(const std::string& from, const std::string& to) = 0;
  // Gives the file `from` the second name `to` (a hard link) unless `to` exists; false then,
  // and nothing changes. Raises for any other failure, a file system without links included.
  virtual bool LinkNoReplace(const std::string& from, const std::string& to) = 0;
  // Makes the directory `path`, which only its owner may enter (mode 0700); its parent must
  // exist. Raises when it cannot, 58 when the name is taken.
  virtual void MakeDirectory(const std::string& path) = 0;
  // An exclusive lock on the file `path`, created for it with mode 0600 when missing so that no
  // other user can open it, let alone hold it. Waits at most `wait` for another holder. A lock
  // this process inherited, already held by its parent, is taken over at once. A file that
  // others could open is replaced by a fresh private one once its lock is had; one of another
  // user's is not used (`problem` names its owner).
  virtual LockAttempt LockFile(const std::string& path, std::chrono::milliseconds wait) = 0;
};

}  // namespace trackr
