#pragma once

#include "platform/callbook_service.h"
#include "platform/system.h"
#include "text/values.h"

namespace trackr {

// The sender's first name from the resident callbook, asked under the multiplex number that
// SAMAPI gives. With the service present, `sender_call` becomes upper case and `first_name` is
// set: the capitalised name, or empty for an unknown call. With it absent, both are left
// exactly as they were. Raises 6 when SAMAPI names a number of 256 or more.
void LookupFirstName(CallbookService& service, System& system, Text& sender_call, Text& first_name);

// "MARY ANN" gives "Mary Ann": the first character upper case, the second lower case, and each
// later one upper case exactly when a blank stands before it.
Text CapitalisedName(std::string_view name);

}  // namespace trackr
