#include "platform/real_console.h"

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
  return std::make_unique<PlainConsole>(STDOUT_FILENO, utf8);
}

}  // namespace trackr
