#pragma once

#include <string_view>

namespace trackr {

// The fixed texts that more than one unit writes (the bench's floor among them): each is
// written once here, so the replies, the log, the record and the screen cannot drift apart.

// The line after every activity log entry and every error record.
inline constexpr std::string_view kSeparatorLine =
    "------------------------------------------------------------------";
// The start of the screen's row-24 texts: the status line and the echo of a log entry.
inline constexpr std::string_view kScreenPrefix = "SRV>:";
// A reply's first line and the log's first line: "SP " call " < " sign.
inline constexpr std::string_view kSendCommand = "SP ";
inline constexpr std::string_view kFromMark = " < ";
// A reply's title line.
inline constexpr std::string_view kReplyTitle = "Trackr reply";
// The log's second line starts with it, then the date and time it was created.
inline constexpr std::string_view kLogHeaderStart = "TRACKR log >";
// The end of every activity log entry.
inline constexpr std::string_view kEntryEnd = " ** OK **";
// The reply's line that says what was processed when: kProcessedStart service kProcessedAt sign
// kProcessedOn stamp.
inline constexpr std::string_view kProcessedStart = "Your message to ";
inline constexpr std::string_view kProcessedAt = " @ ";
inline constexpr std::string_view kProcessedOn = " was processed on ";
// The reply's line before its routing lines.
inline constexpr std::string_view kHandledLine =
    "And was handled by the following stations at the Date/Time indicated below";

static_assert(kSeparatorLine.size() == 66);

}  // namespace trackr
