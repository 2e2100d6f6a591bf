#pragma once

#include <string_view>

#include "run/trackr.h"

namespace trackr {

// One run on a board's command line, once the options are ruled out: the board's lock, then
// the phases of the run in their order, each with the trap it arms. Returns the exit status: 0
// for every run that starts, 2 for a command line that names no service. Nothing escapes it.
int ExecuteRun(Platform& platform, std::string_view command_line);

}  // namespace trackr
