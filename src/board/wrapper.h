#pragma once

#include <string>
#include <vector>

#include "board/board_run.h"

namespace trackr {

// trackr-board on the words after its name: a board's export to Trackr and the replies back
// to the board's import (or, with --log and --report, a message to the operator), all under
// Trackr's lock of the board directory, which it takes once. Returns the exit status: 0 when
// all went through, 1 when a step failed or something was kept (standard error says which and
// where), 2 for a wrong command line.
int RunBoard(BoardPlatform& platform, const std::vector<std::string>& words);

}  // namespace trackr
