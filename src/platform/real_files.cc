#include "platform/real_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <thread>
#include <utility>

#include "base/retry.h"
#include "base/unique_fd.h"
#include "platform/errno_codes.h"
#include "platform/real_host.h"
#include "platform/run_error.h"
#include "platform/small_file.h"

namespace trackr {
namespace {

FileStat StatFrom(const struct stat& info) {
  FileStat result;
  if (S_ISREG(info.st_mode)) {
    result.kind = EntryKind::kRegular;
  } else if (S_ISDIR(info.st_mode)) {
    result.kind = EntryKind::kDirectory;
  } else {
    result.kind = EntryKind::kOther;
  }
  // The mode bit, not access(): root may write anywhere, but the file still says read-only.
  result.read_only = (info.st_mode & S_IWUSR) == 0;
  result.size = info.st_size;
  result.identity = FileIdentity(info.st_dev, info.st_ino);
  result.modified =
      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
  return result;
}

// A run opens and closes two files for every message: the memory of a handle closed is kept
// for the next one opened, a few at most, rather than given back and asked for again.
class HandleRoom {
 public:
  static void* Take(std::size_t size) {
    Kept& kept = kept_;
    if (size == kept.size && kept.count > 0) return kept.rooms[--kept.count];
    return ::operator new(size);
  }
  static void Give(void* room, std::size_t size) noexcept {
    Kept& kept = kept_;
    if (kept.count < kKept && (kept.count == 0 || size == kept.size)) {
      kept.size = size;
      kept.rooms[kept.count++] = room;
      return;
    }
    ::operator delete(room);
  }

 private:
  static constexpr int kKept = 4;
  struct Kept {
    std::size_t size = 0;
    int count = 0;
    void* rooms[kKept] = {};
    ~Kept() {
      while (count > 0) ::operator delete(rooms[--count]);
    }
  };
  static thread_local Kept kept_;
};

thread_local HandleRoom::Kept HandleRoom::kept_;

class RealFileHandle : public FileHandle {
 public:
  RealFileHandle(UniqueFd fd, bool created) : fd_(std::move(fd)), created_(created) {}
  static void* operator new(std::size_t size) { return HandleRoom::Take(size); }
  static void operator delete(void* room, std::size_t size) { HandleRoom::Give(room, size); }

  std::size_t ReadAt(std::int64_t offset, char* data, std::size_t size) override {
    ssize_t count = RetryOnEintr([&] { return ::pread(fd_.get(), data, size, offset); });
    if (count < 0) RaiseErrno(codes::kPathFileAccess);
    return static_cast<std::size_t>(count);
  }

  void WriteAt(std::int64_t offset, std::string_view bytes) override {
    while (!bytes.empty()) {
      ssize_t count =
          RetryOnEintr([&] { return ::pwrite(fd_.get(), bytes.data(), bytes.size(), offset); });
      // The table makes ENOSPC, EFBIG and EDQUOT 61.
      if (count < 0) RaiseErrno(codes::kPathFileAccess);
      // A write that takes nothing is the disk (or the file size limit) refusing more.
      if (count == 0) throw RunError(codes::kDiskFull);
      bytes.remove_prefix(static_cast<std::size_t>(count));
      offset += count;
    }
  }

  FileStat Stat() override {
    struct stat info;
    if (::fstat(fd_.get(), &info) != 0) RaiseErrno(codes::kPathFileAccess);
    return StatFrom(info);
  }

  std::int64_t Size() override {
    struct stat info;
    if (::fstat(fd_.get(), &info) != 0) RaiseErrno(codes::kPathFileAccess);
    return info.st_size;
  }

  void Truncate(std::int64_t length) override {
    if (RetryOnEintr([&] { return ::ftruncate(fd_.get(), length); }) != 0) {
      RaiseErrno(codes::kPathFileAccess);
    }
  }

  bool Created() const override { return created_; }

  // The data alone: the size is data too, the time stamps are not needed to read it back.
  void Sync() override {
    if (RetryOnEintr([&] { return ::fdatasync(fd_.get()); }) != 0) {
      RaiseErrno(codes::kPathFileAccess);
    }
  }

  void Close() override {
    if (!fd_.Close()) RaiseErrno(codes::kPathFileAccess);
  }

 private:
  UniqueFd fd_;
  bool created_;
};

// open(2) until a signal no longer interrupts it; -1 with errno set on failure.
int OpenRetrying(const std::string& path, int flags, mode_t mode = 0666) {
  return RetryOnEintr([&] { return ::open(path.c_str(), flags, mode); });
}

// A file opened for writing is one the run appends to, reading its tail for a Ctrl-Z right
// after the last write: with relatime each such read would write the inode's access time anew.
// O_NOATIME is refused (EPERM) for a file of another user's, which is then opened plainly.
int OpenForWriting(const std::string& path, int flags, mode_t mode = 0666) {
  int raw = OpenRetrying(path, flags | O_NOATIME, mode);
  if (raw < 0 && errno == EPERM) raw = OpenRetrying(path, flags, mode);
  return raw;
}

// The flags of an open that finds the file there; the modes that create add O_CREAT when not.
int OpenFlags(OpenMode mode) {
  switch (mode) {
    case OpenMode::kRead:
      return O_RDONLY;
    case OpenMode::kReadWriteCreate:
      return O_RDWR;
    case OpenMode::kTruncateCreate:
      return O_WRONLY | O_TRUNC;
    case OpenMode::kCreateNew:
      return O_WRONLY | O_CREAT | O_EXCL;
  }
  return O_RDONLY;
}

// Rounds of "open it, else make it" before a name that does neither is taken for what it must
// be then: a symbolic link to a missing file, which O_EXCL refuses.
constexpr int kCreateRounds = 4;

// Opens the file as it is, else makes it with O_EXCL, so that `created` is known for sure: a
// file another program makes between the two calls is opened in the next round, not taken for
// this run's.
int OpenOrCreate(const std::string& path, int flags, bool& created) {
  for (int round = 0; round < kCreateRounds; ++round) {
    int raw = OpenForWriting(path, flags);
    if (raw >= 0 || errno != ENOENT) return raw;
    raw = OpenForWriting(path, flags | O_CREAT | O_EXCL);
    if (raw >= 0) {
      created = true;
      return raw;
    }
    if (errno != EEXIST) return raw;
  }
  // Made through the link as open(2) makes it, and not counted as made: nothing is ever removed
  // on the strength of a guess.
  return OpenForWriting(path, flags | O_CREAT);
}

struct DirectoryCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// Closing the descriptor releases the lock, unless it was inherited: then the parent's
// descriptor still holds it, and the parent lets it go.
class FlockedFile : public HeldLock {
 public:
  explicit FlockedFile(UniqueFd fd) : fd_(std::move(fd)) {}

 private:
  UniqueFd fd_;
};

std::string Reason(int error) { return std::strerror(error); }

// A descriptor this process was given, already open on the file `lock` is open on and holding
// its lock: a parent that locked the board and then started the run. Taking the lock on that
// same open file succeeds at once for exactly that case.
UniqueFd InheritedHolder(const UniqueFd& lock) {
  struct stat own;
  if (::fstat(lock.get(), &own) != 0) return UniqueFd();
  std::unique_ptr<DIR, DirectoryCloser> fds(::opendir("/proc/self/fd"));
  if (!fds) return UniqueFd();
  const int listing = ::dirfd(fds.get());
  while (const dirent* entry = ::readdir(fds.get())) {
    int fd = -1;
    std::string_view name = entry->d_name;
    if (std::from_chars(name.data(), name.data() + name.size(), fd).ec != std::errc()) continue;
    if (fd == lock.get() || fd == listing) continue;
    struct stat other;
    if (::fstat(fd, &other) != 0 || other.st_dev != own.st_dev || other.st_ino != own.st_ino) {
      continue;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return UniqueFd(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  }
  return UniqueFd();
}

// Who holds a flock on the file, from the kernel's list of locks: "process PID (NAME)".
std::string LockHolder(const UniqueFd& lock) {
  struct stat own;
  auto locks = ReadSmallFile("/proc/locks");
  if (!locks || ::fstat(lock.get(), &own) != 0) return "";
  char wanted[64];
  std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major(own.st_dev), minor(own.st_dev),
                static_cast<unsigned long long>(own.st_ino));
  std::string_view text = *locks;
  while (!text.empty()) {
    std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    // "1: FLOCK  ADVISORY  WRITE 4242 08:01:131 0 EOF"; a waiter's line has "->" after "1:".
    if (line.find("->") != line.npos || line.find(" FLOCK ") == line.npos) continue;
    std::size_t at = line.find(wanted);
    if (at == line.npos || line[at - 1] != ' ') continue;
    std::size_t pid_end = at - 1;
    std::size_t pid_start = line.rfind(' ', pid_end - 1) + 1;
    std::string pid(line.substr(pid_start, pid_end - pid_start));
    std::string holder = "process " + pid;
    if (auto comm = ReadSmallFile("/proc/" + pid + "/comm")) {
      while (!comm->empty() && comm->back() == '\n') comm->pop_back();
      holder += " (" + *comm + ")";
    }
    return holder;
  }
  return "";
}

enum class FlockWait { kHeld, kTimedOut, kFailed };

// Flocks `fd`, waiting until `deadline`. A lock that a parent holds on the same file is taken
// over at once: `fd` becomes a copy of the parent's descriptor and `inherited` is set. kFailed
// leaves errno as the flock set it.
FlockWait WaitForFlock(UniqueFd& fd, std::chrono::steady_clock::time_point deadline,
                       bool& inherited) {
  auto pause = std::chrono::milliseconds(10);
  for (bool first = true;; first = false) {
    if (RetryOnEintr([&] { return ::flock(fd.get(), LOCK_EX | LOCK_NB); }) == 0) {
      return FlockWait::kHeld;
    }
    if (errno != EWOULDBLOCK) return FlockWait::kFailed;
    if (first) {
      if (UniqueFd parents = InheritedHolder(fd); parents.valid()) {
        fd = std::move(parents);
        inherited = true;
        return FlockWait::kHeld;
      }
    }
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return FlockWait::kTimedOut;
    // Short pauses first, so a lock given up soon is taken soon; then no busier than 4 a second.
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(250));
  }
}

// Whether `path` (not followed) names the file `fd` is open on.
bool NamesFile(const std::string& path, const UniqueFd& fd) {
  struct stat named, open;
  return ::lstat(path.c_str(), &named) == 0 && ::fstat(fd.get(), &open) == 0 &&
         named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

// A fresh lock file, private from its making (mkostemp's 0600), given the name `path`, whose lock
// the caller holds: no other run replaces it meanwhile, as each one locks the file the name
// gives and then sees that the name still gives it. It is locked before it takes the name, so
// no run that opens it from then on holds it first. Invalid, errno set, when it cannot be.
UniqueFd ReplaceLockFile(const std::string& path) {
  std::string fresh_path = path + ".XXXXXX";
  UniqueFd fresh(::mkostemp(fresh_path.data(), O_CLOEXEC));
  if (!fresh.valid()) return fresh;
  if (::flock(fresh.get(), LOCK_EX | LOCK_NB) != 0 ||
      ::rename(fresh_path.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(fresh_path.c_str());
    errno = error;
    return UniqueFd();
  }
  return fresh;
}

// Only these say the entry is not there; any other failure (memory, the device, permissions)
// says nothing about it.
bool IsAbsence(int error) { return error == ENOENT || error == ENOTDIR; }

}  // namespace

std::optional<FileStat> RealFileSystem::Stat(const std::string& path) {
  if (path.empty()) return std::nullopt;
  struct stat info;
  if (::stat(path.c_str(), &info) == 0) return StatFrom(info);
  if (IsAbsence(errno)) return std::nullopt;
  RaiseErrno(codes::kPathFileAccess);
}

std::vector<std::string> RealFileSystem::List(const std::string& directory) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, DirectoryCloser> dir(::opendir(directory.empty() ? "." : directory.c_str()));
  if (!dir) {
    if (IsAbsence(errno)) return names;
    RaiseErrno(codes::kPathFileAccess);
  }
  for (;;) {
    errno = 0;  // readdir tells the end from a failure only by errno
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) RaiseErrno(codes::kPathFileAccess);
      return names;
    }
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
}

std::unique_ptr<FileHandle> RealFileSystem::Open(const std::string& path, OpenMode mode) {
  if (path.empty()) throw RunError(codes::kFileNotFound);
  bool created = false;
  const int flags = OpenFlags(mode) | O_CLOEXEC;
  int raw;
  if (mode == OpenMode::kRead) {
    raw = OpenRetrying(path, flags);
  } else if (mode == OpenMode::kCreateNew) {
    raw = OpenForWriting(path, flags);
    created = raw >= 0;
  } else {
    raw = OpenOrCreate(path, flags, created);
  }
  if (raw < 0) RaiseErrno(codes::kFileNotFound);
  UniqueFd fd(raw);
  // Linux lets a directory be opened for reading; refuse it here as the write modes are refused.
  struct stat info;
  if (mode == OpenMode::kRead && ::fstat(fd.get(), &info) == 0 && S_ISDIR(info.st_mode)) {
    throw RunError(CodeForErrno(EISDIR, codes::kPathFileAccess), std::strerror(EISDIR));
  }
  return std::make_unique<RealFileHandle>(std::move(fd), created);
}

std::unique_ptr<FileHandle> RealFileSystem::OpenIfPresent(const std::string& path, OpenMode mode) {
  if (path.empty()) return nullptr;
  // Non-blocking, so a FIFO under the name cannot hold the run up; no O_CREAT or O_TRUNC, so
  // nothing changes before the caller has judged what it opened.
  const int flags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int raw = mode == OpenMode::kRead ? OpenRetrying(path, O_RDONLY | flags)
                                    : OpenForWriting(path, O_RDWR | flags);
  if (raw < 0) return nullptr;
  return std::make_unique<RealFileHandle>(UniqueFd(raw), false);
}

LockAttempt RealFileSystem::LockFile(const std::string& path, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (true) {
    LockAttempt attempt;
    // Read and write, so that NFS, which locks only what may be written, locks it too; never
    // through a symbolic link someone put in its place.
    UniqueFd fd(OpenRetrying(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    struct stat info;
    if (!fd.valid() || ::fstat(fd.get(), &info) != 0) {
      const int error = errno;
      struct stat link;
      // O_NOFOLLOW's refusal reads "Too many levels of symbolic links", which tells nobody what
      // is wrong with the file.
      if (error == ELOOP && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        attempt.problem = path + " is a symbolic link";
        return attempt;
      }
      attempt.problem = "cannot open " + path + ": " + Reason(error);
      // Left by a run of another user's (root's, by hand): say how to mend it.
      if (error == EACCES) {
        if (auto foreign = ForeignOwnerOf(path)) attempt.problem += " (it is " + *foreign + ")";
      }
      return attempt;
    }
    // Its owner may let anyone open it, and hold it: root opens it all the same, so it is
    // refused here rather than by the open.
    if (info.st_uid != ::geteuid()) {
      attempt.problem =
          "cannot use " + path + ": it is " + ForeignOwnerOf(path).value_or("another user's");
      return attempt;
    }
    bool inherited = false;
    switch (WaitForFlock(fd, deadline, inherited)) {
      case FlockWait::kFailed:
        attempt.problem = "cannot lock " + path + ": " + Reason(errno);
        return attempt;
      case FlockWait::kTimedOut:
        attempt.timed_out = true;
        attempt.holder = LockHolder(fd);
        return attempt;
      case FlockWait::kHeld:
        break;
    }
    // A parent's lock stays on the parent's file: replacing it would end the parent's hold.
    if (!inherited) {
      // Replaced while this run waited for it: the lock is the new file's.
      if (!NamesFile(path, fd)) continue;
      // A lock file others could open is not to be trusted even once made private: a
      // descriptor opened meanwhile stays open, and with it its holder may take the lock
      // whenever it is free. So it is replaced by a fresh private file, which such a
      // descriptor does not reach; it goes on pointing at the removed file, which locks
      // nothing.
      if ((info.st_mode & 077) != 0) {
        UniqueFd fresh = ReplaceLockFile(path);
        if (!fresh.valid()) {
          const int error = errno;
          char mode[8];
          std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
          attempt.problem = path + " may be opened by other users (mode " + mode +
                            ") and cannot be replaced by a private one: " + Reason(error);
          return attempt;
        }
        fd = std::move(fresh);
      }
    }
    attempt.lock = std::make_unique<FlockedFile>(std::move(fd));
    return attempt;
  }
}

bool RealFileSystem::RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno == EEXIST) return false;
  // A file system without the flag: a link cannot replace a name either.
  if (errno != EINVAL && errno != ENOSYS) RaiseErrno(codes::kPathFileAccess);
  if (::link(from.c_str(), to.c_str()) != 0) {
    if (errno == EEXIST) return false;
    RaiseErrno(codes::kPathFileAccess);
  }
  if (::unlink(from.c_str()) != 0) RaiseErrno(codes::kPathFileAccess);
  return true;
}

void RealFileSystem::RenameOver(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) RaiseErrno(codes::kPathFileAccess);
}

bool RealFileSystem::LinkNoReplace(const std::string& from, const std::string& to) {
  if (::link(from.c_str(), to.c_str()) == 0) return true;
  if (errno == EEXIST) return false;
  RaiseErrno(codes::kPathFileAccess);
}

void RealFileSystem::MakeDirectory(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0) RaiseErrno(codes::kPathFileAccess);
}

void RealFileSystem::Remove(const std::string& path) {
  if (path.empty()) throw RunError(codes::kFileNotFound);
  // ENOENT is 53 by the table; a cause without a code of its own is no missing file.
  if (::unlink(path.c_str()) != 0) RaiseErrno(codes::kPathFileAccess);
}

}  // namespace trackr
