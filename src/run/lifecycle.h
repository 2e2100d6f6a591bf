#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "run/trackr.h"

namespace trackr {

// How a run ended.
enum class RunEnd {
  kQuiet,               // no input: nothing was touched
  kLockedOut,           // another run held the board beyond the wait: nothing was touched
  kFinished,            // every message answered, the input disposed of
  kMemoryAbort,         // too little memory: the input kept
  kParameterFileAbort,  // no parameter file: the input kept
  kNoHostSign,          // the parameter file gives no call sign: nothing answered, the input kept
  kMainErrorHandler,    // a failure reported and recorded: the input kept
  kUntrapped,           // a failure at start-up or a wrong command line: nothing touched
};

// What became of the input at the end of a run.
enum class InputFate {
  kUntouched,  // not there, or kept as it was
  kDeleted,
  kReplaced,  // another file took its name while it was read: left for the next run
  kSetAside,  // it held more than was read: renamed to `kept_as`
};

// What a run did, for a caller that runs it in-process and must act on it.
struct RunOutcome {
  int status = 0;  // the exit status: 0 for every run that starts
  RunEnd end = RunEnd::kQuiet;
  std::int64_t answered = 0;      // replies appended, one a message, in the input's order
  std::optional<int> error_code;  // the code the main handler reported and recorded
  bool recorded = false;          // whether its ERROR.LOG record was written
  InputFate input = InputFate::kUntouched;
  std::string input_file;  // the input's name after the probe ("ECHO.IN", or "ECHO")
  std::string kept_as;     // kSetAside: the name it has now
  // kParameterFileAbort, kNoHostSign: why, as standard error was told it ("found neither...").
  std::string why;
};

struct RunOptions {
  // The caller holds the board directory's lock already, so the run takes none.
  bool board_locked = false;
};

// One run on a board's command line, once the options are ruled out: the board directory's lock
// (only once there is input), then the phases of the run in their order, each with the trap it
// arms. Status 0 for every run that starts, 2 for a command line that names no service. Nothing
// escapes it.
RunOutcome ExecuteRun(Platform& platform, std::string_view command_line,
                      const RunOptions& options = {});

}  // namespace trackr
