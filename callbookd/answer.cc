#include "callbookd/answer.h"

#include <algorithm>
#include <optional>

#include "text/values.h"

namespace callbookd {

namespace {

constexpr std::uint8_t kPresenceTest = 0x00;
constexpr std::uint8_t kQuery = 0x01;
constexpr char kPreliminaryQuery = 0x03;
constexpr char kNameQuery = 0x04;
constexpr std::size_t kNameQueryCallOffset = 6;

// The call of a name query: from offset 6 up to the first blank or 0x00.
std::string_view QueriedCall(std::string_view block) {
  if (block.size() <= kNameQueryCallOffset) return {};
  block.remove_prefix(kNameQueryCallOffset);
  return block.substr(0, block.find_first_of(std::string_view(" \0", 2)));
}

std::string NameRecord(const Store& store, std::string_view queried_call) {
  std::string record(kNameRecordSize, ' ');
  std::string call = trackr::UpperCase(queried_call);
  // A call reaching into the name field cannot be answered in this layout.
  if (call.empty() || call.size() >= kNameOffset) return record;
  std::optional<std::string> name = store.FirstName(call);
  if (!name) return record;
  // A name written into the database by hand may hold anything: one with control bytes is
  // answered as no name at all.
  if (!IsFirstName(*name)) name.emplace();
  std::string upper_name = trackr::UpperCase(std::string_view(*name).substr(0, kNameMaxLength));
  record.replace(0, call.size(), call);
  record.replace(kNameOffset, upper_name.size(), upper_name);
  record[kNameOffset + upper_name.size()] = '\0';
  return record;
}

}  // namespace

Answer AnswerFor(const Store& store, std::uint8_t multiplex_id, std::uint16_t function_word,
                 std::string_view block, std::uint32_t reply_area_size) {
  Answer answer{function_word, {}};
  if (function_word >> 8 != multiplex_id) return answer;
  const auto function = static_cast<std::uint8_t>(function_word & 0xFF);
  if (function == kPresenceTest) {
    answer.word = static_cast<std::uint16_t>(multiplex_id * 256 + 1);
  } else if (function == kQuery && !block.empty() && block[0] == kPreliminaryQuery) {
    answer.area = std::string(kVersionText.substr(0, reply_area_size));
    answer.area.resize(reply_area_size, ' ');
  } else if (function == kQuery && !block.empty() && block[0] == kNameQuery) {
    answer.area = NameRecord(store, QueriedCall(block));
    answer.area.resize(std::min<std::size_t>(answer.area.size(), reply_area_size));
  }
  return answer;
}

}  // namespace callbookd
