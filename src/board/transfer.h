#pragma once

#include <string>

#include "board/board_run.h"

namespace trackr {

// The two hand-overs between the board and Trackr, each under the board's lock for its file.

// Renames the export away to `taken` once the board has finished writing it: no process has
// it open for writing, it stood still for a moment, and the board's lock for it is not there.
// The board starts a new export meanwhile. Does nothing when there is no export or `taken` is
// there already; says so and leaves it when the board is not done. Stops the wrapper when the
// board's lock cannot be made or the export cannot be moved.
void TakeExport(BoardRun& run, const std::string& taken);

// Hands the file `file` (the board directory's) to the board's import file, then removes it.
// While the board has not taken the last import, or holds its lock, the file waits for the
// next run. The copy is written beside the import file, ended with an end line, synced and
// linked into place, so the board never sees half of it and two wrappers never overwrite each
// other's. `what` names the contents in messages ("the replies"). Stops the wrapper when the
// import cannot be written.
void HandOver(BoardRun& run, const std::string& file, const std::string& what);

// HandOver for a message to the operator: an empty file is only removed.
void HandToOperator(BoardRun& run, const std::string& file, const std::string& what);

}  // namespace trackr
