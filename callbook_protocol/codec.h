#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace callbook_protocol {

// What the resident callbook is asked and answers, as the multiplex interrupt carried it.

// The function word: the multiplex number in the high byte, the function in the low one.
inline constexpr std::uint8_t kPresenceTest = 0x00;
inline constexpr std::uint8_t kQuery = 0x01;

constexpr std::uint16_t FunctionWord(std::uint8_t multiplex_id, std::uint8_t function) {
  return static_cast<std::uint16_t>(multiplex_id << 8 | function);
}
constexpr std::uint8_t MultiplexIdOf(std::uint16_t word) {
  return static_cast<std::uint8_t>(word >> 8);
}
constexpr std::uint8_t FunctionOf(std::uint16_t word) {
  return static_cast<std::uint8_t>(word & 0xFF);
}

// The presence test's answer: the function word with 01 in the low byte.
constexpr std::uint16_t PresentWord(std::uint8_t multiplex_id) {
  return FunctionWord(multiplex_id, 0x01);
}
// Judged by the last two hex digits of the word, as the board's program wrote them out, so a
// bare 0x0001 ("1") does not say present.
constexpr bool SaysPresent(std::uint16_t word) { return word > 0xFF && FunctionOf(word) == 0x01; }

// The presence test has no block and no reply area; the two queries are told apart by the
// first byte of their block.
inline constexpr char kPreliminaryMark = 0x03;
inline constexpr char kNameQueryMark = 0x04;
inline constexpr std::string_view kPreliminaryBlock = "\x03";
inline constexpr std::size_t kPreliminaryArea = 100;
inline constexpr std::size_t kNameArea = 600;

// A name query for a call: 0x04, four 0x00, "?", the call, 500 blanks and a 0x00.
std::string NameQueryBlock(std::string_view call);
// The same into `block`, whose room is reused: a caller asking again and again allocates once.
void WriteNameQueryBlock(std::string& block, std::string_view call);

enum class Request { kPresenceTest, kPreliminaryQuery, kNameQuery, kOther };
// What a function word and block ask, whatever the multiplex number.
Request RequestOf(std::uint16_t function_word, std::string_view block);
// The call of a name query: from offset 6 up to the first blank or 0x00.
std::string_view QueriedCall(std::string_view block);

// The name query's answer record: blanks, with the call at its start and the name at
// kNameOffset followed by 0x00.
inline constexpr std::size_t kNameRecordSize = kNameArea;
inline constexpr std::size_t kNameOffset = 70;
inline constexpr std::size_t kNameMaxLength = 11;

// The record for a call the callbook knows, written as given: a name is cut at kNameMaxLength,
// a call where the name begins. An unknown call is answered with blanks only.
std::string NameRecord(std::string_view call, std::string_view name);
// The name in a record: the bytes at kNameOffset up to a 0x00 within kNameMaxLength + 1 bytes.
// Nothing when there is no 0x00 there: twelve characters are no name at all.
std::optional<std::string_view> NameInRecord(std::string_view record);

}  // namespace callbook_protocol
