#include "service/message.h"

#include <algorithm>

#include "text/dos_names.h"
#include "text/line_reader.h"
#include "text/unit_ends.h"

namespace trackr {

// A message ends with the line a reply ends with.
static_assert(kEndLine == kReplyEndLine);

namespace {

// Whether `c` may not stand inside a line of output: CR and LF would break it, and the next
// append would start writing at a Ctrl-Z.
bool BreaksOutputLine(char c) { return c == '\r' || c == '\n' || c == '\x1a'; }

// Whether no byte of `text` breaks a line. Each such byte is one the line reader stops at, and
// its scan clears many bytes a step: only a text holding one of its bytes is looked at closely.
bool BreaksNoLine(std::string_view text) {
  const char* const end = text.data() + text.size();
  return FindLineDecision(text.data(), end) == end ||
         std::none_of(text.begin(), text.end(), BreaksOutputLine);
}

// The line as RoutePath lists it. Without such bytes (the common line) that is a piece of
// the line itself; otherwise the text is made in `cleaned`.
std::string_view ListedRoute(std::string_view line, Text& cleaned) {
  std::string_view rest = line.substr(std::min<std::size_t>(line.size(), 2));
  if (BreaksNoLine(line)) return IsEndLine(rest) ? line : rest;
  cleaned = InLineText(rest);
  if (IsEndLine(cleaned)) cleaned = InLineText(line);
  return cleaned;
}

}  // namespace

Text InLineText(std::string_view text) {
  // Most text holds none of them: one copy then.
  if (BreaksNoLine(text)) return Text(text);
  Text kept;
  kept.reserve(text.size());
  for (char c : text) {
    if (!BreaksOutputLine(c)) kept += c;
  }
  return kept;
}

std::string_view InLineView(std::string_view text, Text& cleaned) {
  if (BreaksNoLine(text)) return text;
  cleaned = InLineText(text);
  return cleaned;
}

std::size_t InLineLength(std::string_view text) {
  if (BreaksNoLine(text)) return text.size();
  auto dropped = std::count_if(text.begin(), text.end(), BreaksOutputLine);
  return text.size() - static_cast<std::size_t>(dropped);
}

Text RouteLineText(std::string_view line) {
  Text cleaned;
  return Text(ListedRoute(line, cleaned));
}

void AppendRouteLine(Text& route_path, InLine line) {
  std::string_view rest = line.text.substr(std::min<std::size_t>(line.text.size(), 2));
  std::string_view listed = IsEndLine(rest) ? line.text : rest;
  CheckTextLength(route_path.size() + listed.size() + 2);
  route_path.append(listed).append("\r\n");
}

void AppendRouteLine(Text& route_path, std::string_view line) {
  Text cleaned;
  std::string_view listed = ListedRoute(line, cleaned);
  CheckTextLength(route_path.size() + listed.size() + 2);
  route_path.append(listed).append("\r\n");
}

}  // namespace trackr
