#include "service/activity_log.h"

#include "service/message.h"

namespace trackr {

namespace {

constexpr char kSeparator[] = "------------------------------------------------------------------";
constexpr std::size_t kEchoPadding = 40;
constexpr std::size_t kEchoLength = 74;

}  // namespace

void CreateActivityLog(Channels& channels, const Text& host_sign, const Text& date_text,
                       const Text& time_text) {
  channels.OpenForOutput(kActivityLogName, channel::kActivityLog);
  Text sign = InLineText(host_sign);
  channels.WriteLine(channel::kActivityLog, Join({"SP ", sign, " < ", sign}));
  channels.WriteLine(channel::kActivityLog, Join({"TRACKR log >", date_text, " ", time_text}));
  channels.WriteLine(channel::kActivityLog, "");
  channels.CloseChannel(channel::kActivityLog);
}

Text BuildLogEntry(const Text& date_text, const Text& time_text, const Text& sender_call,
                   const Text& message_title) {
  return Join({date_text, " ", time_text, "  ", InLineText(sender_call), " ",
               InLineText(message_title), " ** OK **"});
}

void AppendLogEntry(Channels& channels, Screen& screen, Text& log_entry) {
  channels.OpenForAppend(kActivityLogName, channel::kActivityLog);
  channels.WriteLine(channel::kActivityLog, log_entry);
  channels.WriteLine(channel::kActivityLog, kSeparator);
  channels.CloseChannel(channel::kActivityLog);
  screen.MoveCursor(kStatusRow, 1);
  // Too long for its blanks: 5, and the stored entry stays as it was.
  log_entry = Join({log_entry, Blanks(kEchoPadding)});
  screen.ScreenText(Join({"SRV>:", LeftPart(log_entry, kEchoLength)}));
}

}  // namespace trackr
