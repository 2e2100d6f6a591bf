#include "callbook/lookup.h"

#include <span>

#include "base/ascii.h"
#include "callbook/samapi.h"
#include "callbook_protocol/codec.h"

namespace trackr {

namespace protocol = callbook_protocol;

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
  const std::uint8_t multiplex_id = MultiplexIdFrom(system.Environment("SAMAPI").value_or(""));

  Text upper_call = UpperCase(sender_call);
  const Text name_query = protocol::NameQueryBlock(upper_call);
  // A name query past the text limit cannot be asked: that fails the lookup, but only once the
  // presence test has said present, as it always has.
  const bool query_fits = name_query.size() <= kMaxTextLength;
  std::string no_area;
  std::string preliminary(protocol::kPreliminaryArea, ' ');
  std::string answer(protocol::kNameArea, ' ');
  // The three ask nothing of each other and change nothing, so they go together and cost one
  // round trip; the queries' answers count only when the presence test says present.
  CallbookCall calls[] = {
      {protocol::FunctionWord(multiplex_id, protocol::kPresenceTest), {}, no_area},
      {protocol::FunctionWord(multiplex_id, protocol::kQuery), protocol::kPreliminaryBlock,
       preliminary},
      {protocol::FunctionWord(multiplex_id, protocol::kQuery), name_query, answer},
  };
  service.CallTogether(std::span(calls).first(query_fits ? 3 : 2));
  if (!protocol::SaysPresent(calls[0].returned_word)) return;
  CheckTextLength(name_query.size());

  sender_call = upper_call;
  Text upper_answer = UpperCase(answer);
  if (FindText(upper_answer, sender_call) == 0) {
    first_name.clear();
    return;
  }
  std::optional<std::string_view> name = protocol::NameInRecord(upper_answer);
  first_name = name ? CapitalisedName(*name) : Text();
}

}  // namespace trackr
