#include "platform/unique_fd.h"

#include <unistd.h>

namespace trackr {

// Linux releases the descriptor even when close reports an error, so it is never retried.
void UniqueFd::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace trackr
