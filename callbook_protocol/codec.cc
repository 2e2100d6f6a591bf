/*
 * Builds and takes apart the blocks of callbook queries and the fixed-size records that answer
 * them. NameQueryBlock and QueriedCall are the two ends of one layout, NameRecord and NameInRecord
 * of another, so a change to one side needs the same change to the other. Nothing is kept between
 * calls.
 */
#include "callbook_protocol/codec.h"

namespace callbook_protocol {

namespace {

// The length is given because the text holds 0x00 bytes: measured as a C string it would end after
// its first byte.
constexpr std::string_view kNameQueryStart("\x04\0\0\0\0?", 6);
constexpr std::size_t kNameQueryPadding = 500;
constexpr std::size_t kNameQueryCallOffset = kNameQueryStart.size();

}  // namespace

std::string NameQueryBlock(std::string_view call) {
  std::string block;
  WriteNameQueryBlock(block, call);
  return block;
}

void WriteNameQueryBlock(std::string& block, std::string_view call) {
  block.clear();
  block.reserve(kNameQueryStart.size() + call.size() + kNameQueryPadding + 1);
  block.append(kNameQueryStart);
  block.append(call);
  block.append(kNameQueryPadding, ' ');
  block += '\0';
}

Request RequestOf(std::uint16_t function_word, std::string_view block) {
  const std::uint8_t function = FunctionOf(function_word);
  if (function == kPresenceTest) return Request::kPresenceTest;
  if (function != kQuery || block.empty()) return Request::kOther;
  if (block[0] == kPreliminaryMark) return Request::kPreliminaryQuery;
  if (block[0] == kNameQueryMark) return Request::kNameQuery;
  return Request::kOther;
}

std::string_view QueriedCall(std::string_view block) {
  if (block.size() <= kNameQueryCallOffset) return {};
  block.remove_prefix(kNameQueryCallOffset);
  // With neither blank nor 0x00 found, the whole rest of the block is the call.
  return block.substr(0, block.find_first_of(std::string_view(" \0", 2)));
}

std::string NameRecord(std::string_view call, std::string_view name) {
  std::string record(kNameRecordSize, ' ');
  call = call.substr(0, kNameOffset);
  name = name.substr(0, kNameMaxLength);
  record.replace(0, call.size(), call);
  record.replace(kNameOffset, name.size(), name);
  // The cut above bounds this index: an 11-character name puts the 0x00 at 70 + 11 = 81, well
  // within the 600 bytes.
  record[kNameOffset + name.size()] = '\0';
  return record;
}

std::optional<std::string_view> NameInRecord(std::string_view record) {
  if (record.size() <= kNameOffset) return std::nullopt;
  std::string_view field = record.substr(kNameOffset, kNameMaxLength + 1);
  std::size_t end = field.find('\0');
  if (end == std::string_view::npos) return std::nullopt;
  return field.substr(0, end);
}

}  // namespace callbook_protocol
