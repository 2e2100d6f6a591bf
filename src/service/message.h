#pragma once

#include <string_view>

#include "text/values.h"

namespace trackr {

// One message as the scanner hands it on.
struct IncomingMessage {
  Text sender_call;    // the call, then "@" and the home station when one was found
  Text first_name;     // from the callbook; kept from message to message when it is absent
  Text message_title;  // upper case
  Text route_path;     // the routing lines as they are written, each ended by CR LF
};

// A line whose first three characters, after leading blanks and upper-casing, are "/EX".
bool IsEndLine(std::string_view line);

// Text from outside the program (a message, the callbook, the command line, the parameter file)
// as it may stand inside one line of the reply file or the log: without CR and LF, so that it
// cannot end a reply early or start a line of its own, and without Ctrl-Z, at which the next
// append would start writing over it.
Text InLineText(std::string_view text);
// InLineText(text) as a piece to write: `text` itself when nothing in it must go (nearly always),
// else the text made in `cleaned`.
std::string_view InLineView(std::string_view text, Text& cleaned);
// The length of InLineText(text), without making it.
std::size_t InLineLength(std::string_view text);

// A routing line as RoutePath holds it: without its "R:", unless the rest would read as an end
// line; then whole, so the board takes it as part of the reply.
Text RouteLineText(std::string_view line);
// Appends RouteLineText(line) and CR LF to `route_path`, checked as Join checks; raises 5
// before changing it when the whole would pass the text limit.
void AppendRouteLine(Text& route_path, std::string_view line);

}  // namespace trackr
