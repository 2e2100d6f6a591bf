#include "service/message.h"

#include <algorithm>

#include "text/dos_names.h"

namespace trackr {

bool IsEndLine(std::string_view line) {
  std::size_t first = line.find_first_not_of(' ');
  return first != std::string_view::npos && EqualsIgnoringCase(line.substr(first, 3), "/EX");
}

namespace {

bool IsLineControl(char c) { return c == '\r' || c == '\n' || c == '\x1a'; }

}  // namespace

Text InLineText(std::string_view text) {
  // Most text holds none of them: one copy then.
  if (std::none_of(text.begin(), text.end(), IsLineControl)) return Text(text);
  Text kept;
  kept.reserve(text.size());
  for (char c : text) {
    if (!IsLineControl(c)) kept += c;
  }
  return kept;
}

Text RouteLineText(std::string_view line) {
  std::string_view rest = line.substr(std::min<std::size_t>(line.size(), 2));
  // Without line controls (the common line) the text is a piece of the line itself.
  if (std::none_of(line.begin(), line.end(), IsLineControl)) {
    return Text(IsEndLine(rest) ? line : rest);
  }
  Text cut = InLineText(rest);
  return IsEndLine(cut) ? InLineText(line) : cut;
}

void AppendRouteLine(Text& route_path, std::string_view line) {
  std::string_view rest = line.substr(std::min<std::size_t>(line.size(), 2));
  if (std::none_of(line.begin(), line.end(), IsLineControl)) {
    // The common line: appended straight from the input, with no copy between.
    std::string_view listed = IsEndLine(rest) ? line : rest;
    CheckTextLength(route_path.size() + listed.size() + 2);
    route_path.append(listed).append("\r\n");
    return;
  }
  Text listed = RouteLineText(line);
  CheckTextLength(route_path.size() + listed.size() + 2);
  route_path.append(listed).append("\r\n");
}

}  // namespace trackr
