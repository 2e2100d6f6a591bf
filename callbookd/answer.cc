#include "callbookd/answer.h"

#include <algorithm>
#include <optional>

#include "base/ascii.h"
#include "callbook_protocol/codec.h"
#include "callbookd/store.h"

namespace callbookd {

namespace {

namespace protocol = callbook_protocol;

std::string NameRecord(NameSource& names, std::string_view queried_call) {
  std::string call = trackr::AsciiUpperCase(queried_call);
  // A call reaching into the name field cannot be answered in this layout.
  if (call.empty() || call.size() >= protocol::kNameOffset) {
    return std::string(protocol::kNameRecordSize, ' ');
  }
  std::optional<std::string> name = names.FirstName(call);
  if (!name) return std::string(protocol::kNameRecordSize, ' ');
  // A name written into the database by hand may hold anything: one with control bytes is
  // answered as no name at all.
  if (!IsFirstName(*name)) name.emplace();
  return protocol::NameRecord(
      call, trackr::AsciiUpperCase(std::string_view(*name).substr(0, protocol::kNameMaxLength)));
}

}  // namespace

Answer AnswerFor(NameSource& names, std::uint8_t multiplex_id, std::uint16_t function_word,
                 std::string_view block, std::uint32_t reply_area_size) {
  Answer answer{function_word, {}};
  if (protocol::MultiplexIdOf(function_word) != multiplex_id) return answer;
  switch (protocol::RequestOf(function_word, block)) {
    case protocol::Request::kPresenceTest:
      answer.word = protocol::PresentWord(multiplex_id);
      break;
    case protocol::Request::kPreliminaryQuery:
      answer.area = std::string(kVersionText.substr(0, reply_area_size));
      answer.area.resize(reply_area_size, ' ');
      break;
    case protocol::Request::kNameQuery:
      answer.area = NameRecord(names, protocol::QueriedCall(block));
      answer.area.resize(std::min<std::size_t>(answer.area.size(), reply_area_size));
      break;
    case protocol::Request::kOther:
      break;
  }
  return answer;
}

}  // namespace callbookd
