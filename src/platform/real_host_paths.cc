/*
 * Makes relative paths absolute against the process's working directory, which EnterDirectory
 * changes for all later calls.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/retry.h"
#include "platform/errno_codes.h"
#include "platform/real_host.h"
#include "platform/run_error.h"

namespace trackr {

namespace {

std::string CurrentDirectory() {
  std::string buffer(256, '\0');
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    // ERANGE alone means the buffer was too short, so it doubles: 256, 512, 1024.
    if (errno != ERANGE) RaiseErrno(codes::kPathNotFound);
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer;
}

}  // namespace

std::string RealHost::AbsolutePath(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  std::string directory = CurrentDirectory();
  // Joined as text: "a" gives "/a" at the root, and ".." stays unresolved.
  return directory == "/" ? "/" + path : directory + "/" + path;
}

std::string RealHost::EnterDirectory(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    throw RunError(codes::kPathNotFound, "not a directory");
  }
  if (::chdir(path.c_str()) != 0) RaiseErrno(codes::kPathNotFound);
  // Asked afresh, so the answer is absolute even for a relative `path`.
  return CurrentDirectory();
}

}  // namespace trackr
