#pragma once

#include "service/message.h"
#include "service/service_context.h"

namespace trackr {

// yymmdd/hhmm from a date text (mm-dd-yyyy) and a time text (hh:mm:ss).
Text ProcessedStamp(const Text& date_text, const Text& time_text);

// Appends the reply to `message` to the reply file and closes it.
void AppendReply(ServiceContext& context, const IncomingMessage& message, const Text& date_text,
                 const Text& time_text);

}  // namespace trackr
