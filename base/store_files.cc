/*
 * Readies the place of a SQLite store and clears it away when the command making it fails.
 * Directories come first, then the file. A NewStoreUndo has to be constructed before either is
 * made, since it notes what is missing at that moment.
 */
#include "base/store_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "base/unique_fd.h"

namespace trackr {

void MakeStoreDirectories(const std::filesystem::path& dir) {
  if (dir.empty()) return;
  struct stat info;
  if (::stat(dir.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return;
    throw std::runtime_error("mkdir(" + dir.string() + "): " + std::strerror(ENOTDIR));
  }
  MakeStoreDirectories(dir.parent_path());
  // Another process may have made the directory since the stat above, so EEXIST counts as success.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    throw std::runtime_error("mkdir(" + dir.string() + "): " + std::strerror(errno));
  }
}

void MakeStorePrivate(const std::string& path, bool create) {
  if (create) {
    // O_EXCL lets this succeed only for a new file, private from the start; any failure falls
    // through to the tightening below.
    UniqueFd made(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (made.valid()) return;
  }
  for (const char* suffix : {"", "-wal", "-shm"}) {
    const std::string file = path + suffix;
    struct stat info;
    // Mode 0644 has bits in 077, so it becomes 0644 & 0700, which is 0600.
    if (::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
        (info.st_mode & 077) != 0) {
      ::chmod(file.c_str(), info.st_mode & 0700);
    }
  }
}

NewStoreUndo::NewStoreUndo(const std::string& path) : path_(path) {
  struct stat info;
  // With lstat a dangling symbolic link counts as there.
  if (::lstat(path.c_str(), &info) == 0 || errno != ENOENT) return;
  was_there_ = false;
  for (std::filesystem::path dir = std::filesystem::path(path).parent_path(); !dir.empty();
       dir = dir.parent_path()) {
    if (::lstat(dir.c_str(), &info) == 0 || errno != ENOENT) break;
    missing_dirs_.push_back(dir.string());
  }
}

NewStoreUndo::~NewStoreUndo() {
  if (kept_ || was_there_) return;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) ::unlink((path_ + suffix).c_str());
  // A directory something else was put in meanwhile stays, and so do those above it.
  for (const std::string& dir : missing_dirs_) {
    if (::rmdir(dir.c_str()) != 0) break;
  }
}

}  // namespace trackr
