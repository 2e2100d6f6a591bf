#pragma once

#include "platform/system.h"
#include "text/values.h"

namespace trackr {

// The sender's first name from the resident callbook. With the service present, `sender_call`
// becomes upper case and `first_name` is set (empty for an unknown call); with it absent,
// both are left exactly as they were.
void LookupFirstName(System& system, Text& sender_call, Text& first_name);

}  // namespace trackr
