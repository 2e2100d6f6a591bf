#pragma once

#include "text/channel_numbers.h"
#include "text/channels.h"
#include "text/screen.h"
#include "text/values.h"

namespace trackr {

inline constexpr char kErrorLogName[] = "ERROR.LOG";

// The report of a run-time error on a cleared screen: row 12, column 12, "Execution Error #",
// the number text of the code, a blank and its message.
void ShowErrorReport(Screen& screen, int code);

// Appends the record of a failure to ERROR.LOG: the code line, an empty line, the last log
// entry as held, "Last file opened" when a parameter file was chosen, and the hyphens.
void AppendErrorRecord(Channels& channels, int code, const Text& log_entry,
                       const Text& parameter_file_name);

}  // namespace trackr
