#pragma once

#include <string_view>

namespace trackr {

// The last line of every unit a file holds, as Channels::OpenForAppend takes it: a file whose
// data ends anywhere else ends in part of a unit. A reply ends with its end line; an activity
// log entry or an error record may end with any line.
inline constexpr std::string_view kReplyEndLine = "/EX";
inline constexpr std::string_view kAnyLine = "";

}  // namespace trackr
