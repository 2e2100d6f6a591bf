#pragma once

#include <string_view>

#include "service/message.h"
#include "service/service_context.h"

namespace trackr {

// yymmdd/hhmm from a date text (mm-dd-yyyy) and a time text (hh:mm:ss).
Text ProcessedStamp(const Text& date_text, const Text& time_text);

// Appends the reply to `message` to the reply file and closes it.
void AppendReply(ServiceContext& context, const IncomingMessage& message, const Text& date_text,
                 const Text& time_text);

// What every reply of a run shares, made once for it from the context: the call sign and the
// service name as they stand in a line, and the fixed lines with their line ends.
struct ReplyFrame {
  explicit ReplyFrame(const ServiceContext& context);
  Text send_tail;        // " < " and the sign
  Text processed_start;  // the processed line up to its stamp
  Text title_line;
  Text title_and_no_name;  // the title line and the empty line of a sender without a name
  Text handled_line;
  Text closing;  // what follows the routing lines: a blank line, the ident line, the end line
};

// AppendReply for a run's frame, with the sender's call as it stands in a line.
void AppendReply(ServiceContext& context, const ReplyFrame& frame, InLine call,
                 const IncomingMessage& message, const Text& date_text, const Text& time_text);

}  // namespace trackr
