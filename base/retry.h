#pragma once

#include <cerrno>

namespace trackr {

// Makes `call` (a system call that returns -1 and sets errno on failure) again while a signal
// interrupts it, and gives what it returned last; errno is left as that call set it. A call
// that waits against a deadline must not come here: its wait has to be recomputed first.
template <typename Call>
auto RetryOnEintr(Call&& call) {
  for (;;) {
    auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

}  // namespace trackr
