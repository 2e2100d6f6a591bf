/*
 * Starts the activity log and adds one entry per answered message, echoing it on the screen. The
 * scanner calls the length check before the reply goes out, then builds the entry and appends it.
 * Both builders strip line-breaking bytes from outside text, so an entry stays on one line.
 */
#include "service/activity_log.h"

#include <string_view>

#include "service/message.h"
#include "text/board_texts.h"
#include "text/unit_ends.h"

namespace trackr {

namespace {

constexpr std::size_t kEchoPadding = 40;
constexpr std::size_t kEchoLength = 74;  // of the entry, on the screen
constexpr char kBlanks[kEchoPadding + 1] = "                                        ";
// A literal that is too short would be filled with NULs, where this view stops, so the count is
// checked here.
static_assert(std::string_view(kBlanks).size() == kEchoPadding);

}  // namespace

void CreateActivityLog(Channels& channels, const Text& host_sign, const Text& date_text,
                       const Text& time_text) {
  channels.OpenForOutput(kActivityLogName, channel::kActivityLog);
  Text sign = InLineText(host_sign);
  channels.WriteLine(channel::kActivityLog, Join({kSendCommand, sign, kFromMark, sign}));
  channels.WriteLine(channel::kActivityLog, Join({kLogHeaderStart, date_text, " ", time_text}));
  channels.WriteLine(channel::kActivityLog, "");
  channels.CloseChannel(channel::kActivityLog);
}

void CheckLogEntryFits(std::size_t date_length, std::size_t time_length, const Text& sender_call,
                       const Text& message_title) {
  // Mirrors the Join in BuildLogEntry piece by piece, so change both together. With a 10-character
  // date and an 8-character time, the fixed part is 10+1+8+2+1+9 = 31.
  CheckTextLength(date_length + 1 + time_length + 2 + InLineLength(sender_call) + 1 +
                  InLineLength(message_title) + kEntryEnd.size());
}

Text BuildLogEntry(const Text& date_text, const Text& time_text, const Text& sender_call,
                   const Text& message_title) {
  return Join({date_text, " ", time_text, "  ", InLineText(sender_call), " ",
               InLineText(message_title), kEntryEnd});
}

void AppendLogEntry(Channels& channels, Screen& screen, Text& log_entry) {
  channels.OpenForAppend(kActivityLogName, channel::kActivityLog, kAnyLine);
  channels.WriteLine(channel::kActivityLog, log_entry);
  channels.WriteLine(channel::kActivityLog, kSeparatorLine);
  // Closed before the blanks are joined on, so an entry too long for them is already logged.
  channels.CloseChannel(channel::kActivityLog);
  screen.MoveCursor(kStatusRow, 1);
  // Too long for its blanks: 5, and the stored entry stays as it was.
  log_entry = Join({log_entry, std::string_view(kBlanks, kEchoPadding)});
  // Only shown, never a text of its own: the prefix may take it past the text limit.
  std::string echo;
  echo.reserve(kScreenPrefix.size() + log_entry.size());
  echo.append(kScreenPrefix).append(log_entry);
  // The limit is 5 + 74 = 79 characters; an entry of 34 fills it exactly with its 40 blanks.
  screen.ScreenTextCut(echo, kScreenPrefix.size() + kEchoLength);
}

}  // namespace trackr
