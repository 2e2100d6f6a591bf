#include "base/unique_fd.h"

#include <unistd.h>

#include <utility>

namespace trackr {

// Linux releases the descriptor even when close reports an error (EINTR too), so it is never
// retried: by then the number may name another thread's new file.
bool UniqueFd::Close() {
  if (fd_ < 0) return true;
  const int fd = std::exchange(fd_, -1);
  return ::close(fd) == 0;
}

}  // namespace trackr
