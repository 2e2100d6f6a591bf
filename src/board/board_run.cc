/*
 * Carries the wrapper's messages and turns failures into text. Stop raises a RunError around a
 * sentence, and StopLine makes one line of such an error.
 */
#include "board/board_run.h"

#include "errors/error_messages.h"

namespace trackr {

namespace {
constexpr char kProgram[] = "trackr-board: ";
}  // namespace

void Report::Say(const std::string& line) { system_.Diagnostic(kProgram + line); }

void Report::Problem(const std::string& line) {
  Say(line);
  status_ = 1;
}

// The recorded reason comes first, then the code's message, then the bare number, so the text is
// never empty.
std::string ReasonOf(const RunError& failure) {
  const FailureContext* context = failure.context();
  if (context != nullptr && !context->reason.empty()) return context->reason;
  std::string_view message = ErrorMessage(failure.code());
  return message.empty() ? "run-time error " + std::to_string(failure.code())
                         : std::string(message);
}

void Stop(const std::string& sentence) {
  RunError stop(codes::kPathFileAccess);
  stop.Describe("", sentence);
  throw stop;
}

// Keeps the cause's code and carries its reason along as text.
void Stop(const std::string& sentence, const RunError& cause) {
  RunError stop(cause.code(), ReasonOf(cause));
  stop.Describe("", sentence);
  throw stop;
}

// File "a.in", operation "cannot open" and reason "denied" give "a.in: cannot open (denied)".
// Without an operation the file is left out too.
std::string StopLine(const RunError& failure) {
  const FailureContext* context = failure.context();
  if (context == nullptr || context->operation.empty()) return ReasonOf(failure);
  std::string line = context->file.empty() ? "" : context->file + ": ";
  line += context->operation;
  if (!context->reason.empty()) line += " (" + context->reason + ")";
  return line;
}

}  // namespace trackr
