#include "service/reply.h"

#include <algorithm>

#include "text/board_texts.h"
#include "text/unit_ends.h"

namespace trackr {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

// The first `n` bytes, the last `n` bytes and `n` bytes from position `start` (counted from 1),
// as LeftPart, RightPart and MidPart take them, without making texts.
std::string_view Left(std::string_view s, std::size_t n) { return s.substr(0, n); }
std::string_view Right(std::string_view s, std::size_t n) {
  return s.substr(s.size() - std::min(n, s.size()));
}
std::string_view Mid(std::string_view s, std::size_t start, std::size_t n) {
  return start > s.size() ? std::string_view() : s.substr(start - 1, n);
}

// The stamp of ProcessedStamp into `room`, which holds the at most 11 bytes it has.
std::string_view StampInto(char (&room)[11], const Text& date_text, const Text& time_text) {
  // The run's own texts have their shapes, mm-dd-yyyy and hh:mm:ss: their bytes are picked.
  if (date_text.size() == 10 && time_text.size() == 8) {
    const char picked[11] = {date_text[8], date_text[9], date_text[0], date_text[1],
                             date_text[3], date_text[4], '/',          time_text[0],
                             time_text[1], time_text[3], time_text[4]};
    std::copy(std::begin(picked), std::end(picked), room);
    return std::string_view(room, sizeof picked);
  }
  std::size_t length = 0;
  for (std::string_view piece : {Right(date_text, 2), Left(date_text, 2), Mid(date_text, 4, 2),
                                 std::string_view("/"), Left(time_text, 2), Mid(time_text, 4, 2)}) {
    for (char c : piece) room[length++] = c;
  }
  return std::string_view(room, length);
}

Text WithLineEnd(std::string_view line) { return Text(line).append(kLineEnd); }

}  // namespace

Text ProcessedStamp(const Text& date_text, const Text& time_text) {
  char room[11];
  return Text(StampInto(room, date_text, time_text));
}

ReplyFrame::ReplyFrame(const ServiceContext& context) {
  const Text sign = InLineText(context.host_sign);
  send_tail.append(kFromMark).append(sign);
  processed_start.append(kProcessedStart).append(InLineText(context.service_name));
  processed_start.append(kProcessedAt).append(sign).append(kProcessedOn);
  title_line = WithLineEnd(kReplyTitle);
  title_and_no_name = title_line + Text(kLineEnd);
  handled_line = WithLineEnd(kHandledLine);
  closing.append(kLineEnd)
      .append(WithLineEnd(context.ident_line))
      .append(WithLineEnd(kReplyEndLine));
}

void AppendReply(ServiceContext& context, const IncomingMessage& message, const Text& date_text,
                 const Text& time_text) {
  const ReplyFrame frame(context);
  Text cleaned;
  AppendReply(context, frame, InLineOf(message.sender_call, cleaned), message, date_text,
              time_text);
}

// The lines go straight into the channel's pending output, each checked as Join checks a text.
void AppendReply(ServiceContext& context, const ReplyFrame& frame, InLine call,
                 const IncomingMessage& message, const Text& date_text, const Text& time_text) {
  Channels& channels = context.channels;
  channels.OpenForAppend(context.reply_file, channel::kReply, kReplyEndLine);
  channels.WriteJoinedLine(channel::kReply, {kSendCommand, call.text, frame.send_tail});
  // A name from the callbook is outside text like the title: it cannot forge lines either.
  if (message.first_name.empty()) {
    channels.WriteText(channel::kReply, frame.title_and_no_name);
  } else {
    channels.WriteText(channel::kReply, frame.title_line);
    Text cleaned_name;
    channels.WriteJoinedLine(channel::kReply,
                             {"Hello, ", InLineView(message.first_name, cleaned_name)});
  }
  char stamp[11];
  channels.WriteJoinedLine(channel::kReply,
                           {frame.processed_start, StampInto(stamp, date_text, time_text)});
  channels.WriteText(channel::kReply, frame.handled_line);
  // Each routing line already ends in CR LF; one more line end follows them, in the closing.
  channels.WriteText(channel::kReply, message.route_path);
  channels.WriteText(channel::kReply, frame.closing);
  // Everything above reaches the file in one write, when the channel closes.
  channels.CloseChannel(channel::kReply);
}

}  // namespace trackr
