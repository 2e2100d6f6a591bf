#include "platform/real_console.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

#include "platform/plain_console.h"
#include "platform/terminal_console.h"

namespace trackr {

std::unique_ptr<ConsoleFace> MakeRealConsole(bool utf8, const char* term) {
  bool dumb = term != nullptr && std::string_view(term) == "dumb";
  if (::isatty(STDOUT_FILENO) && !dumb) {
    return std::make_unique<TerminalConsole>(STDOUT_FILENO, utf8);
  }
  // Output to a file is paced, as buffered output is; a pipe may be read as it comes.
  struct stat info;
  bool file = ::fstat(STDOUT_FILENO, &info) == 0 && S_ISREG(info.st_mode);
  return std::make_unique<PlainConsole>(
      STDOUT_FILENO, utf8, file ? PlainConsole::Pacing::kPaced : PlainConsole::Pacing::kEveryFlush);
}

}  // namespace trackr
