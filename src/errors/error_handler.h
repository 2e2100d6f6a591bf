#pragma once

#include <string>

#include "platform/run_error.h"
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

// The line for standard error that tells the operator what failed: "trackr: ECHO.OUT: cannot
// open for appending: Permission denied (error 75)", the file, line and operation as far as the
// failure's context knows them, the system's reason or else the message of the code.
std::string FailureLine(const RunError& failure);

}  // namespace trackr
