#include "callbook/lookup.h"

#include "callbook/samapi.h"
#include "platform/ascii.h"

namespace trackr {

namespace {

constexpr std::uint16_t kPresenceTest = 0x00;
constexpr std::uint16_t kQuery = 0x01;
constexpr std::size_t kPreliminaryArea = 100;
constexpr std::size_t kNameArea = 600;
constexpr std::int64_t kNameFieldStart = 71;
constexpr std::int64_t kNameFieldLength = 12;

Text NameQueryBlock(const Text& call) {
  return Join({std::string_view("\x04\0\0\0\0?", 6), call, Blanks(500), std::string_view("\0", 1)});
}

}  // namespace

Text CapitalisedName(std::string_view name) {
  Text lower = LowerCase(name);
  if (lower.empty()) return lower;
  Text result = UpperCase(lower.substr(0, 1));
  bool raised = false;  // a blank in the first position does not raise it
  for (std::size_t i = 1; i < lower.size(); ++i) {
    char c = lower[i];
    if (raised) {
      c = AsciiUpper(c);
      raised = false;
    }
    result += c;
    if (c == ' ') raised = true;
  }
  return result;
}

void LookupFirstName(CallbookService& service, System& system, Text& sender_call,
                     Text& first_name) {
  // Read anew for every call: the board may set it between runs of its own.
  std::uint8_t multiplex_id = MultiplexIdFrom(system.Environment("SAMAPI").value_or(""));
  const std::uint16_t base = static_cast<std::uint16_t>(multiplex_id * 256);

  std::string no_area;
  std::uint16_t presence = service.Call(base | kPresenceTest, {}, no_area);
  // Judged by the last two hex digits, so a bare 0x0001 ("1") counts as absent.
  if (RightPart(HexText(presence), 2) != "01") return;

  std::string preliminary(kPreliminaryArea, ' ');
  service.Call(base | kQuery, "\x03", preliminary);

  Text upper_call = UpperCase(sender_call);
  std::string answer(kNameArea, ' ');
  service.Call(base | kQuery, NameQueryBlock(upper_call), answer);
  sender_call = upper_call;

  Text upper_answer = UpperCase(answer);
  if (FindText(upper_answer, sender_call) == 0) {
    first_name.clear();
    return;
  }
  Text field = MidPart(upper_answer, kNameFieldStart, kNameFieldLength);
  std::size_t end = field.find('\0');
  // A field without its 0x00 holds no name at all, not twelve characters of one.
  first_name = end == Text::npos ? Text() : CapitalisedName(field.substr(0, end));
}

}  // namespace trackr
