#include "service/message.h"

namespace trackr {

bool IsEndLine(std::string_view line) { return LeftPart(UpperCase(TrimLeading(line)), 3) == "/EX"; }

Text WithoutLineBreaks(std::string_view text) {
  Text kept;
  kept.reserve(text.size());
  for (char c : text) {
    if (c != '\r' && c != '\n') kept += c;
  }
  return kept;
}

Text RouteLineText(std::string_view line) {
  Text cut = WithoutLineBreaks(MidPart(line, 3, static_cast<std::int64_t>(kMaxTextLength)));
  return IsEndLine(cut) ? WithoutLineBreaks(line) : cut;
}

}  // namespace trackr
