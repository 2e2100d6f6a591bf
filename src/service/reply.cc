#include "service/reply.h"

#include <algorithm>
#include <cstring>

#include "text/board_texts.h"
#include "text/unit_ends.h"

namespace trackr {

namespace {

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
  std::size_t length = 0;
  for (std::string_view piece : {Right(date_text, 2), Left(date_text, 2), Mid(date_text, 4, 2),
                                 std::string_view("/"), Left(time_text, 2), Mid(time_text, 4, 2)}) {
    std::memcpy(room + length, piece.data(), piece.size());
    length += piece.size();
  }
  return std::string_view(room, length);
}

}  // namespace

Text ProcessedStamp(const Text& date_text, const Text& time_text) {
  char room[11];
  return Text(StampInto(room, date_text, time_text));
}

// The lines go straight into the channel's pending output, each checked as Join checks a text.
void AppendReply(ServiceContext& context, const IncomingMessage& message, const Text& date_text,
                 const Text& time_text) {
  Channels& channels = context.channels;
  channels.OpenForAppend(context.reply_file, channel::kReply, kReplyEndLine);
  Text cleaned_sign, cleaned_call, cleaned_name, cleaned_service;
  const std::string_view sign = InLineView(context.host_sign, cleaned_sign);
  channels.WriteJoinedLine(
      channel::kReply,
      {kSendCommand, InLineView(message.sender_call, cleaned_call), kFromMark, sign});
  channels.WriteLine(channel::kReply, kReplyTitle);
  // A name from the callbook is outside text like the title: it cannot forge lines either.
  if (message.first_name.empty()) {
    channels.WriteLine(channel::kReply, "");
  } else {
    channels.WriteJoinedLine(channel::kReply,
                             {"Hello, ", InLineView(message.first_name, cleaned_name)});
  }
  char stamp[11];
  channels.WriteJoinedLine(
      channel::kReply, {kProcessedStart, InLineView(context.service_name, cleaned_service),
                        kProcessedAt, sign, kProcessedOn, StampInto(stamp, date_text, time_text)});
  channels.WriteLine(channel::kReply, kHandledLine);
  // Each routing line already ends in CR LF; one more line end follows them.
  channels.WriteText(channel::kReply, message.route_path);
  channels.WriteLine(channel::kReply, "");
  channels.WriteLine(channel::kReply, context.ident_line);
  channels.WriteLine(channel::kReply, kReplyEndLine);
  // Everything above reaches the file in one write, when the channel closes.
  channels.CloseChannel(channel::kReply);
}

}  // namespace trackr
