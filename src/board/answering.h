#pragma once

#include "board/board_run.h"

namespace trackr {

// Runs Trackr on the board directory's input (SERVICE.IN) until it is answered, in-process and
// under the wrapper's lock. A message that fails by itself (error 5 or 62) is set aside as
// SERVICE.IN.FAILED-<date>-<time>-<n> and the rest answered at once, at most 100 a run; any
// other failure is the machine's: the answered messages are cut off and the others stay in the
// input for the next run. True when the input is answered, false when messages wait in it.
bool AnswerInput(BoardRun& run);

}  // namespace trackr
