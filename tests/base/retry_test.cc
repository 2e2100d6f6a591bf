#include "base/retry.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

namespace trackr {
namespace {

// A call that fails with each errno of `failures` in turn, then returns `success`.
struct ScriptedCall {
  std::vector<int> failures;
  long success;
  std::size_t made = 0;

  long operator()() {
    if (made < failures.size()) {
      errno = failures[made++];
      return -1;
    }
    ++made;
    return success;
  }
};

TEST(RetryOnEintr, CallsAgainOnlyWhileASignalInterrupts) {
  const struct {
    const char* name;
    std::vector<int> failures;
    long expected;
    std::size_t calls;
    int errno_after;
  } cases[] = {
      {"through at once", {}, 7, 1, 0},
      {"interrupted twice, then through", {EINTR, EINTR}, 7, 3, 0},
      {"another failure is given back at once", {EIO, EINTR}, -1, 1, EIO},
      {"interrupted, then another failure", {EINTR, EAGAIN}, -1, 2, EAGAIN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedCall call{c.failures, 7};
    errno = 0;
    EXPECT_EQ(RetryOnEintr(call), c.expected);
    EXPECT_EQ(call.made, c.calls);
    if (c.expected == -1) {
      EXPECT_EQ(errno, c.errno_after);
    }
  }
}

// A result of 0 or more is never a failure, whatever errno holds from before.
TEST(RetryOnEintr, AResultThatIsNoFailureIgnoresAStaleErrno) {
  int made = 0;
  errno = EINTR;
  EXPECT_EQ(RetryOnEintr([&] {
              ++made;
              return 0;
            }),
            0);
  EXPECT_EQ(made, 1);
}

}  // namespace
}  // namespace trackr
