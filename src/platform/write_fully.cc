/*
 * Repeats write on whatever part of the bytes is still unsent.
 */
#include "platform/write_fully.h"

#include <unistd.h>

#include "base/retry.h"

namespace trackr {

bool WriteFully(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t count = RetryOnEintr([&] { return ::write(fd, bytes.data(), bytes.size()); });
    if (count <= 0) return false;
    // If 3 of 10 bytes went, 7 remain.
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
  return true;
}

}  // namespace trackr
