#include "service/reply.h"

#include <algorithm>
#include <string_view>

namespace trackr {

namespace {

// The pieces of a text as RIGHT$, LEFT$ and MID$ cut them, without a copy each.
std::string_view Right(std::string_view text, std::size_t n) {
  return text.substr(text.size() - std::min(n, text.size()));
}
std::string_view Mid(std::string_view text, std::size_t start, std::size_t n) {
  return start > text.size() ? std::string_view() : text.substr(start - 1, n);
}

}  // namespace

Text ProcessedStamp(const Text& date_text, const Text& time_text) {
  return Join({Right(date_text, 2), Mid(date_text, 1, 2), Mid(date_text, 4, 2), "/",
               Mid(time_text, 1, 2), Mid(time_text, 4, 2)});
}

void AppendReply(ServiceContext& context, const IncomingMessage& message, const Text& date_text,
                 const Text& time_text) {
  Channels& channels = context.channels;
  channels.OpenForAppend(context.reply_file, channel::kReply);
  const Text sign = InLineText(context.host_sign);
  channels.WriteLine(channel::kReply, Join({"SP ", InLineText(message.sender_call), " < ", sign}));
  channels.WriteLine(channel::kReply, "Trackr reply");
  // A name from the callbook is outside text like the title: it cannot forge lines either.
  channels.WriteLine(channel::kReply, message.first_name.empty()
                                        ? Text()
                                        : Join({"Hello, ", InLineText(message.first_name)}));
  channels.WriteLine(channel::kReply,
                     Join({"Your message to ", InLineText(context.service_name), " @ ", sign,
                           " was processed on ", ProcessedStamp(date_text, time_text)}));
  channels.WriteLine(channel::kReply,
                     "And was handled by the following stations at the Date/Time indicated below");
  // Each routing line already ends in CR LF; one more line end follows them.
  channels.WriteText(channel::kReply, message.route_path);
  channels.WriteLine(channel::kReply, "");
  channels.WriteLine(channel::kReply, context.ident_line);
  channels.WriteLine(channel::kReply, "/EX");
  // Everything above reaches the file in one write, when the channel closes.
  channels.CloseChannel(channel::kReply);
}

}  // namespace trackr
