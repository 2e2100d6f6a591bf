#pragma once

#include <string_view>

#include "service/message.h"
#include "text/channel_numbers.h"
#include "text/channels.h"
#include "text/screen.h"
#include "text/values.h"

namespace trackr {

// The activity log: a message to the board's operator, one entry and a separator per answered
// message, each entry echoed on row 24.
inline constexpr char kActivityLogName[] = "TRACKR.LOG";

// Writes the log anew with its three header lines.
void CreateActivityLog(Channels& channels, const Text& host_sign, const Text& date_text,
                       const Text& time_text);

// date, time, two blanks, the call (with its station), a blank, the title, " ** OK **".
Text BuildLogEntry(const Text& date_text, const Text& time_text, const Text& sender_call,
                   const Text& message_title);
// The same into `entry`, whose room is reused; raises 5 as BuildLogEntry does, leaving `entry`
// as it was.
void BuildLogEntry(Text& entry, const Text& date_text, const Text& time_text,
                   const Text& sender_call, const Text& message_title);
// Raises 5 exactly when BuildLogEntry would, for date and time texts of these lengths, without
// building the entry.
void CheckLogEntryFits(std::size_t date_length, std::size_t time_length, const Text& sender_call,
                       const Text& message_title);
// The two for a call and a title already as they stand in a line.
void BuildLogEntry(Text& entry, const Text& date_text, const Text& time_text, InLine call,
                   InLine title);
void CheckLogEntryFits(std::size_t date_length, std::size_t time_length, InLine call, InLine title);

// Appends `log_entry` and the separator, closes the log, and shows the entry on row 24. After
// the echo `log_entry` holds the entry with the 40 blanks the echo appended.
void AppendLogEntry(Channels& channels, Screen& screen, Text& log_entry);

}  // namespace trackr
