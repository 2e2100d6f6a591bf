#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/run_error.h"
#include "run/trackr.h"

namespace trackr {

// Skips the first `skipped` messages of `input`, as a run reads them, and writes message
// `skipped` + 1 byte for byte to the new file `failed` and every byte after it to the new file
// `rest`; both empty when the input holds `skipped` messages or fewer. Both are on the disk
// when it returns. Raises a RunError described with the path and the step that failed
// ("cannot read", "cannot create", "cannot write"), leaving neither file behind; the input
// stays as it is.
void CutInput(FileSystem& files, std::uint64_t skipped, const std::string& input,
              const std::string& failed, const std::string& rest);
// The same with one output: every byte after the first `skipped` messages to the new file
// `rest`: the messages a run did not answer.
void DropMessages(FileSystem& files, std::uint64_t skipped, const std::string& input,
                  const std::string& rest);
// "PATH: STEP: REASON" of a failure the two raise.
std::string CutFailureText(const RunError& failure);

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
