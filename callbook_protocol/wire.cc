/*
 * Builds the byte frames for requests and answers and reads their fixed-size headers back. The
 * Append functions do the writing, and the Encode functions call them on a fresh string with its
 * space reserved. The Parse functions take a header only, so the block or area that follows is
 * left to the caller, who learns its length from the parsed result.
 */
#include "callbook_protocol/wire.h"

namespace callbook_protocol {

namespace {

// Written into a header in place: a frame is appended in two pieces, its header and its bytes.
void PutNumber(char* out, std::uint64_t value, int bytes) {
  // Lowest byte first, whatever the machine's own order: 0x1234 in 2 bytes becomes 34 12. Bits
  // above `bytes` bytes are dropped.
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The caller checks beforehand that `at + bytes` lies within `in`. The step through unsigned char
// matters: a byte such as 0x99 in a signed char would extend its sign over the higher bytes.
std::uint64_t GetNumber(std::string_view in, std::size_t at, int bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) {
    value |= static_cast<std::uint64_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
  }
  return value;
}

}  // namespace

void AppendRequest(std::string& frames, std::uint16_t function_word, std::string_view block,
                   std::uint32_t reply_area_size) {
  char header[kRequestHeaderSize];
  PutNumber(header, function_word, 2);
  PutNumber(header + 2, block.size(), 4);
  PutNumber(header + 6, reply_area_size, 4);
  frames.append(header, sizeof header);
  frames.append(block);
}

void AppendAnswer(std::string& frames, std::uint16_t word, std::string_view area) {
  char header[kAnswerHeaderSize];
  PutNumber(header, word, 2);
  PutNumber(header + 2, area.size(), 4);
  frames.append(header, sizeof header);
  frames.append(area);
}

std::string EncodeRequest(std::uint16_t function_word, std::string_view block,
                          std::uint32_t reply_area_size) {
  std::string frame;
  frame.reserve(kRequestHeaderSize + block.size());
  AppendRequest(frame, function_word, block, reply_area_size);
  return frame;
}

std::string EncodeAnswer(std::uint16_t word, std::string_view area) {
  std::string frame;
  frame.reserve(kAnswerHeaderSize + area.size());
  AppendAnswer(frame, word, area);
  return frame;
}

std::optional<RequestHeader> ParseRequestHeader(std::string_view header) {
  if (header.size() < kRequestHeaderSize) return std::nullopt;
  RequestHeader parsed{static_cast<std::uint16_t>(GetNumber(header, 0, 2)),
                       static_cast<std::uint32_t>(GetNumber(header, 2, 4)),
                       static_cast<std::uint32_t>(GetNumber(header, 6, 4))};
  // A length of exactly 65536 passes and 65537 does not, so a caller can size its buffer from a
  // parsed header.
  if (parsed.block_length > kMaxBlock || parsed.reply_area_size > kMaxReplyArea) {
    return std::nullopt;
  }
  return parsed;
}

std::optional<AnswerHeader> ParseAnswerHeader(std::string_view header) {
  if (header.size() < kAnswerHeaderSize) return std::nullopt;
  AnswerHeader parsed{static_cast<std::uint16_t>(GetNumber(header, 0, 2)),
                      static_cast<std::uint32_t>(GetNumber(header, 2, 4))};
  if (parsed.area_length > kMaxReplyArea) return std::nullopt;
  return parsed;
}

}  // namespace callbook_protocol
