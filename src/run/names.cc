#include "run/names.h"

namespace trackr {

ServiceNames NamesFromCommandLine(std::string_view command_line) {
  Text text = UpperCase(TrimLeading(command_line));  // trailing blanks stay
  CheckTextLength(text.size());
  std::int64_t length = static_cast<std::int64_t>(text.size());
  std::int64_t slash = FindText(text, "/");
  if (slash == 0) return {"ECHO", "ECHO.IN", "ECHO.OUT"};
  // The character right after the "/" is skipped whatever it is: boards write "/:NAME".
  Text service = RightPart(text, length - slash - 1);
  return {service, Join({service, ".IN"}), Join({service, ".OUT"})};
}

}  // namespace trackr
