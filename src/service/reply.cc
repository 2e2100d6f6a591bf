#include "service/reply.h"

#include "text/board_texts.h"
#include "text/unit_ends.h"

namespace trackr {

Text ProcessedStamp(const Text& date_text, const Text& time_text) {
  return Join({RightPart(date_text, 2), LeftPart(date_text, 2), MidPart(date_text, 4, 2), "/",
               LeftPart(time_text, 2), MidPart(time_text, 4, 2)});
}

void AppendReply(ServiceContext& context, const IncomingMessage& message, const Text& date_text,
                 const Text& time_text) {
  Channels& channels = context.channels;
  channels.OpenForAppend(context.reply_file, channel::kReply, kReplyEndLine);
  const Text sign = InLineText(context.host_sign);
  channels.WriteLine(channel::kReply,
                     Join({kSendCommand, InLineText(message.sender_call), kFromMark, sign}));
  channels.WriteLine(channel::kReply, kReplyTitle);
  // A name from the callbook is outside text like the title: it cannot forge lines either.
  channels.WriteLine(channel::kReply, message.first_name.empty()
                                          ? Text()
                                          : Join({"Hello, ", InLineText(message.first_name)}));
  channels.WriteLine(channel::kReply,
                     Join({kProcessedStart, InLineText(context.service_name), kProcessedAt, sign,
                           kProcessedOn, ProcessedStamp(date_text, time_text)}));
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
