/*
 * Keeps the activity log on disk and mirrors each new entry on the screen. The log is started with
 * a header. For each entry, the text is then built in a caller's buffer, and that buffer is passed
 * on to be appended and echoed. The size checks add up the same pieces as the builder, so a caller
 * can learn beforehand whether an entry will fit. The functions that write the log open its
 * channel and close it again themselves, so it is not held between entries.
 */
#include "service/activity_log.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>

#include "service/message.h"
#include "text/board_texts.h"
#include "text/unit_ends.h"

namespace trackr {

namespace {

constexpr std::size_t kEchoPadding = 40;
constexpr std::size_t kEchoLength = 74;  // of the entry, on the screen
constexpr char kBlanks[kEchoPadding + 1] = "                                        ";
static_assert(std::string_view(kBlanks).size() == kEchoPadding);
// Carries its own line end, so one WriteText call puts out the whole line; the assertion ties this
// copy to kSeparatorLine.
constexpr char kSeparatorLineWithEnd[] =
    "------------------------------------------------------------------\r\n";
static_assert(std::string_view(kSeparatorLineWithEnd).substr(0, kSeparatorLine.size()) ==
                  kSeparatorLine &&
              std::string_view(kSeparatorLineWithEnd).size() == kSeparatorLine.size() + 2);

}  // namespace

void CreateActivityLog(Channels& channels, const Text& host_sign, const Text& date_text,
                       const Text& time_text) {
  channels.OpenForOutput(kActivityLogName, channel::kActivityLog);
  // A CR, LF or Ctrl-Z in the sign would break the command line it is written into, so they are
  // dropped first.
  Text sign = InLineText(host_sign);
  channels.WriteLine(channel::kActivityLog, Join({kSendCommand, sign, kFromMark, sign}));
  channels.WriteLine(channel::kActivityLog, Join({kLogHeaderStart, date_text, " ", time_text}));
  channels.WriteLine(channel::kActivityLog, "");
  channels.CloseChannel(channel::kActivityLog);
}

// This sum must stay in step with the pieces in BuildLogEntry: lengths 10 and 8, a call of 6 and a
// title of 5 give 10+1+8+2+6+1+5 plus the end mark.
void CheckLogEntryFits(std::size_t date_length, std::size_t time_length, const Text& sender_call,
                       const Text& message_title) {
  CheckTextLength(date_length + 1 + time_length + 2 + InLineLength(sender_call) + 1 +
                  InLineLength(message_title) + kEntryEnd.size());
}

void CheckLogEntryFits(std::size_t date_length, std::size_t time_length, InLine call,
                       InLine title) {
  CheckTextLength(date_length + 1 + time_length + 2 + call.text.size() + 1 + title.text.size() +
                  kEntryEnd.size());
}

Text BuildLogEntry(const Text& date_text, const Text& time_text, const Text& sender_call,
                   const Text& message_title) {
  Text entry;
  BuildLogEntry(entry, date_text, time_text, sender_call, message_title);
  return entry;
}

void BuildLogEntry(Text& entry, const Text& date_text, const Text& time_text,
                   const Text& sender_call, const Text& message_title) {
  // These must live until the inner call returns, since the InLine values may refer to them.
  Text cleaned_call, cleaned_title;
  BuildLogEntry(entry, date_text, time_text, InLineOf(sender_call, cleaned_call),
                InLineOf(message_title, cleaned_title));
}

void BuildLogEntry(Text& entry, const Text& date_text, const Text& time_text, InLine call,
                   InLine title) {
  const std::initializer_list<std::string_view> pieces = {date_text, " ", time_text,  "  ",
                                                          call.text, " ", title.text, kEntryEnd};
  std::size_t length = 0;
  for (std::string_view piece : pieces) length += piece.size();
  // Checked before the clear, so a raise leaves the old entry whole. The pieces are views, so none
  // may point into `entry` itself.
  CheckTextLength(length);
  entry.clear();
  // The stamp's four short pieces are put together on the stack first: one append for them.
  char stamp[32];
  // The 3 counts the blanks: lengths 10 and 8 take 21 of the 32 bytes. Longer stamps go to the
  // plain loop at the end, with the same result.
  if (date_text.size() + time_text.size() + 3 <= sizeof stamp) {
    char* at = std::copy(date_text.begin(), date_text.end(), stamp);
    *at++ = ' ';
    at = std::copy(time_text.begin(), time_text.end(), at);
    *at++ = ' ';
    *at++ = ' ';
    entry.append(stamp, static_cast<std::size_t>(at - stamp));
    for (std::string_view piece : {call.text, std::string_view(" "), title.text, kEntryEnd}) {
      entry.append(piece);
    }
    return;
  }
  for (std::string_view piece : pieces) entry.append(piece);
}

// The file is written and closed before the screen is touched, so a raise from the length check
// below comes when the entry is already logged.
void AppendLogEntry(Channels& channels, Screen& screen, Text& log_entry) {
  channels.OpenForAppend(kActivityLogName, channel::kActivityLog, kAnyLine);
  channels.WriteLine(channel::kActivityLog, log_entry);
  channels.WriteText(channel::kActivityLog, kSeparatorLineWithEnd);
  channels.CloseChannel(channel::kActivityLog);
  screen.MoveCursor(kStatusRow, 1);
  // Too long for its blanks: 5, and the stored entry stays as it was.
  CheckTextLength(log_entry.size() + kEchoPadding);
  // The blanks wipe what a longer text left on the row: an entry of 34 characters or more then
  // fills all 74 places.
  log_entry.append(kBlanks, kEchoPadding);
  // Only shown, never a text of its own: the prefix may take it past the text limit.
  screen.ScreenTextCut(kScreenPrefix, log_entry, kScreenPrefix.size() + kEchoLength);
}

}  // namespace trackr
