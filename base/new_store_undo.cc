#include "base/new_store_undo.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace trackr {

NewStoreUndo::NewStoreUndo(const std::string& path) : path_(path) {
  struct stat info;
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
