#include "trackr-paths/store/whole_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include "base/retry.h"
#include "base/unique_fd.h"

namespace paths {

namespace {

// Names the file the user asked for: the partial file beside it is ours, and which call failed
// says nothing a user can act on.
[[noreturn]] void Fail(const std::string& path) {
  throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
}

// The partial file, removed when it goes unless it was renamed into place.
class Partial {
 public:
  explicit Partial(std::string path) : path_(std::move(path)) {}
  ~Partial() {
    if (!kept_) ::unlink(path_.c_str());
  }
  Partial(const Partial&) = delete;
  Partial& operator=(const Partial&) = delete;
  const std::string& path() const { return path_; }
  void Keep() { kept_ = true; }

 private:
  std::string path_;
  bool kept_ = false;
};

}  // namespace

void WriteWholeFile(const std::string& path, std::string_view contents) {
  // Beside the target, so the rename stays on one file system; the process id keeps two
  // reports written at once apart.
  const std::string partial_path = path + ".partial-" + std::to_string(::getpid());
  trackr::UniqueFd fd(trackr::RetryOnEintr([&] {
    return ::open(partial_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                  0666);
  }));
  if (!fd.valid()) Fail(path);
  Partial partial(partial_path);
  while (!contents.empty()) {
    const ssize_t wrote =
        trackr::RetryOnEintr([&] { return ::write(fd.get(), contents.data(), contents.size()); });
    if (wrote < 0) Fail(path);
    contents.remove_prefix(static_cast<std::size_t>(wrote));
  }
  if (::fsync(fd.get()) != 0) Fail(path);
  if (!fd.Close()) Fail(path);
  if (std::rename(partial_path.c_str(), path.c_str()) != 0) Fail(path);
  partial.Keep();
}

}  // namespace paths
