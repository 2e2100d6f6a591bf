#include <string_view>
#include <vector>

#include "platform/system.h"
#include "run/cut_command.h"
#include "run/trackr.h"

namespace trackr {

// "--cut" takes its words as they are, since its paths may hold blanks; anything else is one
// command line, as a board gives it.
int RunProgram(Platform& platform, int argc, const char* const* argv) {
  if (argc > 1 && std::string_view(argv[1]) == "--cut") {
    return RunCut(platform, std::vector<std::string>(argv + 2, argv + argc));
  }
  return RunTrackr(platform, JoinArguments(argc, argv));
}

}  // namespace trackr
