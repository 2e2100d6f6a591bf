/*
 * Records each call, passes on the notice at the first, then answers from the values the test has
 * set.
 */
#include "fakes/fake_callbook.h"

#include <algorithm>

#include "callbook_protocol/codec.h"

namespace trackr {

namespace protocol = callbook_protocol;

std::uint16_t FakeCallbook::Call(std::uint16_t function_word, std::string_view request,
                                 std::string& reply_area) {
  calls.push_back({function_word, std::string(request), reply_area.size()});
  if (calls.size() == 1 && !notice.empty()) Tell(notice);
  if (!present) return function_word;
  protocol::Request asked = protocol::RequestOf(function_word, request);
  if (asked == protocol::Request::kPresenceTest) return presence_word;
  if (asked == protocol::Request::kNameQuery) {
    // The area keeps its size: a 5-byte answer in an area of 8 leaves the last 3 bytes alone, and
    // a longer answer is cut.
    reply_area.replace(0, std::min(name_answer.size(), reply_area.size()),
                       name_answer.substr(0, reply_area.size()));
  }
  return function_word;
}

}  // namespace trackr
