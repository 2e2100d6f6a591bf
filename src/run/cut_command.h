#pragma once

#include <string>
#include <vector>

#include "run/trackr.h"

namespace trackr {

// trackr --cut N INPUT FAILED REST, for the board wrapper after a failed run: skips the first N
// messages of INPUT, as a run reads them, and writes message N+1 byte for byte to FAILED and
// every byte after it to REST. Both are created new, and empty when INPUT holds N messages or
// fewer. `words` are the words after "--cut" as the process got them; the paths are used as
// they are. Returns 0 when both files are written; 1, with one line on standard error and
// neither file left behind, when a file cannot be read, created or written (either existing
// already included); 2, with the usage line, for wrong words. Shows nothing on the screen and
// touches no file but these three; INPUT stays as it is.
int RunCut(Platform& platform, const std::vector<std::string>& words);

}  // namespace trackr
