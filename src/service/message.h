#pragma once

#include <string_view>

#include "base/end_line.h"
#include "text/dos_names.h"
#include "text/unit_ends.h"
#include "text/values.h"

namespace trackr {

// One message as the scanner hands it on.
struct IncomingMessage {
  Text sender_call;    // the call, then "@" and the home station when one was found
  Text first_name;     // from the callbook; kept from message to message when it is absent
  Text message_title;  // upper case
  Text route_path;     // the routing lines as they are written, each ended by CR LF
};

// IsEndLine, the line that ends a message, is base/end_line.h's: trackr-paths reads by it too.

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

// A text as it stands inside a line: what InLineText makes of it. A message's call and title go
// into its reply and its log entry, and are made so once for both.
struct InLine {
  std::string_view text;
};
inline InLine InLineOf(std::string_view text, Text& cleaned) { return {InLineView(text, cleaned)}; }

// A routing line as RoutePath holds it: without its "R:", unless the rest would read as an end
// line; then whole, so the board takes it as part of the reply.
Text RouteLineText(std::string_view line);
// Appends RouteLineText(line) and CR LF to `route_path`, checked as Join checks; raises 5
// before changing it when the whole would pass the text limit.
void AppendRouteLine(Text& route_path, std::string_view line);
// The same for a line that holds no CR, LF or Ctrl-Z.
void AppendRouteLine(Text& route_path, InLine line);

}  // namespace trackr
