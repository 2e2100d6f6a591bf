#include "platform/real_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <ctime>
#include <memory>
#include <utility>

#include "platform/errno_codes.h"
#include "platform/run_error.h"
#include "platform/unique_fd.h"

namespace trackr {
namespace {

[[noreturn]] void RaiseErrno(int fallback) { throw RunError(CodeForErrno(errno, fallback)); }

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
  // Made for every open: written in place, not from pieces.
  constexpr int kDigits = 20;  // of a 64-bit number
  char identity[2 * kDigits + 2];
  char* end = std::to_chars(identity, identity + kDigits, info.st_dev).ptr;
  *end++ = ':';
  end = std::to_chars(end, end + kDigits, info.st_ino).ptr;
  result.identity.assign(identity, end);
  result.modified = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 +
                    info.st_mtim.tv_nsec;
  return result;
}

// Both clocks are read in user space (the vDSO), so bracketing a write costs no system call.
std::int64_t Nanoseconds(clockid_t clock) {
  timespec now{};
  ::clock_gettime(clock, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

class RealFileHandle : public FileHandle {
 public:
  explicit RealFileHandle(UniqueFd fd) : fd_(std::move(fd)) {}

  std::size_t ReadAt(std::int64_t offset, char* data, std::size_t size) override {
    for (;;) {
      ssize_t count = ::pread(fd_.get(), data, size, offset);
      if (count >= 0) return static_cast<std::size_t>(count);
      if (errno != EINTR) RaiseErrno(codes::kPathFileAccess);
    }
  }

  void WriteAt(std::int64_t offset, std::string_view bytes) override {
    // The kernel stamps a write with the coarse clock, or with the fine one: it is no earlier
    // than the coarse clock before the write and no later than the fine clock after it.
    last_write_ = TimeSpan{Nanoseconds(CLOCK_REALTIME_COARSE), -1};
    while (!bytes.empty()) {
      ssize_t count = ::pwrite(fd_.get(), bytes.data(), bytes.size(), offset);
      if (count < 0) {
        if (errno == EINTR) continue;
        RaiseErrno(codes::kPathFileAccess);  // the table makes ENOSPC, EFBIG and EDQUOT 61
      }
      // A write that takes nothing is the disk (or the file size limit) refusing more.
      if (count == 0) throw RunError(codes::kDiskFull);
      bytes.remove_prefix(static_cast<std::size_t>(count));
      offset += count;
    }
    last_write_.latest = Nanoseconds(CLOCK_REALTIME);
  }

  FileStat Stat() override {
    struct stat info;
    if (::fstat(fd_.get(), &info) != 0) RaiseErrno(codes::kPathFileAccess);
    return StatFrom(info);
  }

  TimeSpan LastWriteTime() const override { return last_write_; }

  std::int64_t Size() override {
    struct stat info;
    if (::fstat(fd_.get(), &info) != 0) RaiseErrno(codes::kPathFileAccess);
    return info.st_size;
  }

  void Truncate(std::int64_t length) override {
    while (::ftruncate(fd_.get(), length) != 0) {
      if (errno != EINTR) RaiseErrno(codes::kPathFileAccess);
    }
  }

 private:
  UniqueFd fd_;
  TimeSpan last_write_;
};

// open(2) until a signal no longer interrupts it; -1 with errno set on failure.
int OpenRetrying(const std::string& path, int flags) {
  int raw;
  do {
    raw = ::open(path.c_str(), flags, 0666);
  } while (raw < 0 && errno == EINTR);
  return raw;
}

int OpenFlags(OpenMode mode) {
  switch (mode) {
    case OpenMode::kRead:
      return O_RDONLY;
    case OpenMode::kReadWriteCreate:
      return O_RDWR | O_CREAT;
    case OpenMode::kTruncateCreate:
      return O_WRONLY | O_CREAT | O_TRUNC;
    case OpenMode::kCreateNew:
      return O_WRONLY | O_CREAT | O_EXCL;
  }
  return O_RDONLY;
}

// Closing the descriptor releases the lock.
class FlockedDirectory : public DirectoryLock {
 public:
  explicit FlockedDirectory(UniqueFd fd) : fd_(std::move(fd)) {}

 private:
  UniqueFd fd_;
};

struct DirectoryCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

std::optional<FileStat> RealFileSystem::Stat(const std::string& path) {
  struct stat info;
  if (path.empty() || ::stat(path.c_str(), &info) != 0) return std::nullopt;
  return StatFrom(info);
}

std::vector<std::string> RealFileSystem::List(const std::string& directory) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, DirectoryCloser> dir(::opendir(directory.empty() ? "." : directory.c_str()));
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir.get())) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  return names;
}

std::unique_ptr<FileHandle> RealFileSystem::Open(const std::string& path, OpenMode mode) {
  if (path.empty()) throw RunError(codes::kFileNotFound);
  int raw = OpenRetrying(path, OpenFlags(mode) | O_CLOEXEC);
  if (raw < 0) RaiseErrno(codes::kFileNotFound);
  UniqueFd fd(raw);
  // Linux lets a directory be opened for reading; refuse it here as the write modes are refused.
  struct stat info;
  if (mode == OpenMode::kRead && ::fstat(fd.get(), &info) == 0 && S_ISDIR(info.st_mode)) {
    throw RunError(CodeForErrno(EISDIR, codes::kPathFileAccess));
  }
  return std::make_unique<RealFileHandle>(std::move(fd));
}

std::unique_ptr<FileHandle> RealFileSystem::OpenIfPresent(const std::string& path,
                                                          OpenMode mode) {
  if (path.empty()) return nullptr;
  // Non-blocking, so a FIFO under the name cannot hold the run up; no O_CREAT or O_TRUNC, so
  // nothing changes before the caller has judged what it opened.
  int raw = OpenRetrying(
      path, (mode == OpenMode::kRead ? O_RDONLY : O_RDWR) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (raw < 0) return nullptr;
  return std::make_unique<RealFileHandle>(UniqueFd(raw));
}

std::unique_ptr<DirectoryLock> RealFileSystem::LockDirectory(const std::string& directory) {
  UniqueFd fd(::open(directory.empty() ? "." : directory.c_str(),
                    O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return nullptr;
  int status;
  do {
    status = ::flock(fd.get(), LOCK_EX);
  } while (status != 0 && errno == EINTR);
  if (status != 0) return nullptr;
  return std::make_unique<FlockedDirectory>(std::move(fd));
}

void RealFileSystem::Remove(const std::string& path) {
  if (path.empty()) throw RunError(codes::kFileNotFound);
  if (::unlink(path.c_str()) != 0) RaiseErrno(codes::kFileNotFound);
}

}  // namespace trackr
