#include "service/activity_log.h"

#include "service/message.h"

namespace trackr {

namespace {

constexpr char kSeparator[] = "------------------------------------------------------------------";
constexpr std::size_t kEchoPadding = 40;
constexpr std::size_t kEchoLength = 74;
constexpr int kEchoRow = 24;

}  // namespace

void CreateActivityLog(Channels& channels, const Text& host_sign, const Text& date_text,
                       const Text& time_text) {
  channels.OpenForOutput(kActivityLogName, kLogChannel);
  channels.WriteLine(kLogChannel, "SP " + host_sign + " < " + host_sign);
  channels.WriteLine(kLogChannel, "TRACKR log >" + date_text + " " + time_text);
  channels.WriteLine(kLogChannel, "");
  channels.CloseChannel(kLogChannel);
}

Text BuildLogEntry(const Text& date_text, const Text& time_text, const Text& sender_call,
                   const Text& message_title) {
  Text entry = date_text + " " + time_text + "  " + WithoutLineBreaks(sender_call) + " " +
               WithoutLineBreaks(message_title) + " ** OK **";
  CheckTextLength(entry.size());
  return entry;
}

void AppendLogEntry(Channels& channels, Screen& screen, Text& log_entry) {
  channels.OpenForAppend(kActivityLogName, kLogChannel);
  channels.WriteLine(kLogChannel, log_entry);
  channels.WriteLine(kLogChannel, kSeparator);
  channels.CloseChannel(kLogChannel);
  screen.MoveCursor(kEchoRow, 1);
  log_entry += Blanks(kEchoPadding);
  CheckTextLength(log_entry.size());
  screen.ScreenText("SRV>:" + LeftPart(log_entry, kEchoLength));
}

}  // namespace trackr
