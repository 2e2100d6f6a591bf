#include "service/message.h"

#include "text/dos_names.h"

namespace trackr {

bool IsEndLine(std::string_view line) {
  std::size_t first = line.find_first_not_of(' ');
  return first != std::string_view::npos && EqualsIgnoringCase(line.substr(first, 3), "/EX");
}

Text InLineText(std::string_view text) {
  // Most text holds none of them.
  if (text.find_first_of(std::string_view("\r\n\x1a", 3)) == std::string_view::npos) {
    return Text(text);
  }
  Text kept;
  kept.reserve(text.size());
  for (char c : text) {
    if (c != '\r' && c != '\n' && c != '\x1a') kept += c;
  }
  return kept;
}

Text RouteLineText(std::string_view line) {
  Text cut = InLineText(MidPart(line, 3, static_cast<std::int64_t>(kMaxTextLength)));
  return IsEndLine(cut) ? InLineText(line) : cut;
}

}  // namespace trackr
