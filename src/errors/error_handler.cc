#include "errors/error_handler.h"

#include "errors/error_messages.h"

namespace trackr {

namespace {

constexpr int kReportRow = 12;
constexpr int kReportColumn = 12;
constexpr char kRecordSeparator[] =
    "------------------------------------------------------------------";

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
  channels.OpenForAppend(kErrorLogName, kErrorLogChannel);
  channels.WriteLine(kErrorLogChannel, Join({"*** Trackr *** Execution error #", NumberText(code)}));
  channels.WriteLine(kErrorLogChannel, "");
  channels.WriteLine(kErrorLogChannel, log_entry);
  if (!parameter_file_name.empty()) {
    channels.WriteLine(kErrorLogChannel, Join({"Last file opened ", parameter_file_name}));
  }
  channels.WriteLine(kErrorLogChannel, kRecordSeparator);
  channels.CloseChannel(kErrorLogChannel);
}

}  // namespace trackr
