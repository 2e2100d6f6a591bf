/*
 * Answers callbook requests from preset values and records what was asked. Groups sent ahead only
 * wait in a queue; collecting one passes it to CallTogether.
 */
#include "fakes/fake_callbook.h"

#include <algorithm>

#include "base/ascii.h"
#include "callbook_protocol/codec.h"

namespace trackr {

namespace protocol = callbook_protocol;

std::uint16_t FakeCallbook::Call(std::uint16_t function_word, std::string_view request,
                                 std::string& reply_area) {
  calls.push_back({function_word, std::string(request), reply_area.size()});
  if (calls.size() == 1 && !notice.empty()) Tell(notice);
  // A negative count never runs out; at 0 the call is still recorded, but the reply area stays
  // untouched.
  if (!present || answers_left == 0) return function_word;
  if (answers_left > 0) --answers_left;
  protocol::Request asked = protocol::RequestOf(function_word, request);
  if (asked == protocol::Request::kPresenceTest) return presence_word;
  if (asked == protocol::Request::kNameQuery) {
    std::string answer = name_answer;
    auto known = names.find(std::string(protocol::QueriedCall(request)));
    if (known != names.end()) {
      answer = protocol::NameRecord(known->first, AsciiUpperCase(known->second));
    }
    // The area keeps its size: a 4-byte answer in a 10-byte area leaves the last 6 bytes as they
    // were.
    reply_area.replace(0, std::min(answer.size(), reply_area.size()),
                       answer.substr(0, reply_area.size()));
  }
  return function_word;
}

void FakeCallbook::SendAhead(std::span<CallbookCall> group) {
  ahead.push_back(group);
  most_ahead = std::max(most_ahead, ahead.size());
}

void FakeCallbook::Collect(std::span<CallbookCall> group) {
  // Groups are matched by address, oldest first; a mismatch sets the flag and leaves the queue
  // alone.
  if (ahead.empty() || ahead.front().data() != group.data()) {
    collected_out_of_order = true;
  } else {
    ahead.pop_front();
  }
  CallTogether(group);
}

void FakeCallbook::DropAhead() noexcept {
  dropped += ahead.size();
  ahead.clear();
}

}  // namespace trackr
