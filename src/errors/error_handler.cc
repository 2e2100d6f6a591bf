/*
 * Reports one failure in three forms: a report on the screen, a record in the error log, and a
 * single line of text returned to the caller. The screen report and the returned line take their
 * wording from ErrorMessage, while the log record holds only the number. The three keep no state
 * between them, so none depends on another having run.
 */
#include "errors/error_handler.h"

#include "errors/error_messages.h"
#include "text/board_texts.h"
#include "text/unit_ends.h"

namespace trackr {

namespace {

constexpr int kReportRow = 12;
constexpr int kReportColumn = 12;

}  // namespace

void ShowErrorReport(Screen& screen, int code) {
  screen.ClearScreen();
  screen.MoveCursor(kReportRow, kReportColumn);
  screen.ScreenText("Execution Error #");
  screen.ScreenNumber(code);
  screen.ScreenText(" ");
  screen.ScreenLine(ErrorMessage(code));
}

void AppendErrorRecord(Channels& channels, int code, const Text& log_entry,
                       const Text& parameter_file_name) {
  channels.OpenForAppend(kErrorLogName, channel::kErrorLog, kAnyLine);
  channels.WriteLine(channel::kErrorLog,
                     Join({"*** Trackr *** Execution error #", NumberText(code)}));
  channels.WriteLine(channel::kErrorLog, "");
  channels.WriteLine(channel::kErrorLog, log_entry);
  if (!parameter_file_name.empty()) {
    channels.WriteLine(channel::kErrorLog, Join({"Last file opened ", parameter_file_name}));
  }
  channels.WriteLine(channel::kErrorLog, kSeparatorLine);
  channels.CloseChannel(channel::kErrorLog);
}

std::string FailureLine(const RunError& failure) {
  std::string line = "trackr:";
  // The context may be null and each of its parts may be blank; a line number of 0 or less counts
  // as unknown.
  if (const FailureContext* context = failure.context()) {
    if (!context->file.empty()) line += " " + context->file + ":";
    if (context->line > 0) line += " line " + std::to_string(context->line) + ":";
    if (!context->operation.empty()) line += " " + context->operation + ":";
    if (!context->reason.empty()) line += " " + context->reason;
  }
  const std::string code = std::to_string(failure.code());
  // A colon at the end means the text still wants its reason, so the table's message for the code
  // fills in.
  if (line.ends_with(':')) {
    std::string_view message = ErrorMessage(failure.code());
    if (message.empty()) {
      // A code the table does not hold: the number is all there is to say.
      if (line == "trackr:") return line + " error " + code;
      // Drops the dangling colon: file A.TXT with code 200 and nothing else known gives "trackr:
      // A.TXT (error 200)".
      line.pop_back();
    } else {
      line += " ";
      line += message;
    }
  }
  return line + " (error " + code + ")";
}

}  // namespace trackr
