#include "service/message.h"

namespace trackr {

bool IsEndLine(std::string_view line) { return LeftPart(UpperCase(TrimLeading(line)), 3) == "/EX"; }

Text InLineText(std::string_view text) {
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
