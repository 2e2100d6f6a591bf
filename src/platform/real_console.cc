#include "platform/real_console.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string_view>

#include "platform/plain_console.h"
#include "platform/terminal_console.h"

namespace trackr {

namespace {

// The pacing asks the time after every status line; a tick's precision is plenty for a 100 ms
// delay, and the coarse clock is read without the time stamp counter.
PlainConsole::Clock::time_point CoarseNow() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return PlainConsole::Clock::time_point(std::chrono::seconds(now.tv_sec) +
                                         std::chrono::nanoseconds(now.tv_nsec));
}

}  // namespace

std::unique_ptr<ConsoleFace> MakeRealConsole(bool utf8, const char* term) {
  bool dumb = term != nullptr && std::string_view(term) == "dumb";
  if (::isatty(STDOUT_FILENO) && !dumb) {
    return std::make_unique<TerminalConsole>(STDOUT_FILENO, utf8);
  }
  // Output to a file is paced, as buffered output is; a pipe may be read as it comes.
  struct stat info;
  bool file = ::fstat(STDOUT_FILENO, &info) == 0 && S_ISREG(info.st_mode);
  return std::make_unique<PlainConsole>(
      STDOUT_FILENO, utf8, file ? PlainConsole::Pacing::kPaced : PlainConsole::Pacing::kEveryFlush,
      &CoarseNow);
}

}  // namespace trackr
