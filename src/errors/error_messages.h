#pragma once

#include <string_view>

namespace trackr {

// The message text of a run-time error code; empty for a code the table does not hold.
std::string_view ErrorMessage(int code);

}  // namespace trackr
