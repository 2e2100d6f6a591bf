#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace callbook_protocol {

// One exchange with the callbook service carries what the multiplex interrupt carried: the
// function word, the request block, and the size of the caller's reply area; the answer carries
// the returned word and at most that many bytes for the reply area. Several requests may be
// sent one after the other without waiting; the answers come back in the same order.
//
// Request frame: word (2 bytes), block length (4), reply area size (4), then the block.
// Answer frame:  word (2 bytes), area length (4), then the area bytes.
// Numbers are little-endian.

inline constexpr std::size_t kRequestHeaderSize = 10;
inline constexpr std::size_t kAnswerHeaderSize = 6;
// Larger blocks or areas are refused by both sides.
inline constexpr std::uint32_t kMaxBlock = 64 * 1024;
inline constexpr std::uint32_t kMaxReplyArea = 64 * 1024;

struct RequestHeader {
  std::uint16_t function_word = 0;
  std::uint32_t block_length = 0;
  std::uint32_t reply_area_size = 0;
};

struct AnswerHeader {
  std::uint16_t word = 0;
  std::uint32_t area_length = 0;
};

std::string EncodeRequest(std::uint16_t function_word, std::string_view block,
                          std::uint32_t reply_area_size);
std::string EncodeAnswer(std::uint16_t word, std::string_view area);
// The same frames added to the end of `frames`, for sending several at once.
void AppendRequest(std::string& frames, std::uint16_t function_word, std::string_view block,
                   std::uint32_t reply_area_size);
void AppendAnswer(std::string& frames, std::uint16_t word, std::string_view area);

// Nothing when the header is short or names a size beyond the limits.
std::optional<RequestHeader> ParseRequestHeader(std::string_view header);
std::optional<AnswerHeader> ParseAnswerHeader(std::string_view header);

}  // namespace callbook_protocol
