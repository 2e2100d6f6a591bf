#include "service/message.h"

#include <algorithm>

#include "text/dos_names.h"

namespace trackr {

bool IsEndLine(std::string_view line) {
  std::size_t first = line.find_first_not_of(' ');
  return first != std::string_view::npos && EqualsIgnoringCase(line.substr(first, 3), "/EX");
}

Text InLineText(std::string_view text) {
  auto line_control = [](char c) { return c == '\r' || c == '\n' || c == '\x1a'; };
  // Most text holds none of them: one copy then.
  if (std::none_of(text.begin(), text.end(), line_control)) return Text(text);
  Text kept;
  kept.reserve(text.size());
  for (char c : text) {
    if (!line_control(c)) kept += c;
  }
  return kept;
}

Text RouteLineText(std::string_view line) {
  Text cut = InLineText(line.substr(std::min<std::size_t>(line.size(), 2)));
  return IsEndLine(cut) ? InLineText(line) : cut;
}

}  // namespace trackr
