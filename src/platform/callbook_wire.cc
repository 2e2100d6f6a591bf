/*
 * Builds and reads the frames exchanged with the callbook service, and names the socket for a
 * multiplex number. A frame is a fixed header of little-endian numbers followed by raw bytes: a
 * request carries word, block length, reply-area size and block, an answer carries word, area
 * length and area. The parsers read the header alone, which tells the caller how many bytes
 * follow.
 */
#include "platform/callbook_wire.h"

#include <cstdio>

namespace trackr::wire {

namespace {

// Lowest byte first on any host: 0x1234 in two bytes goes out as 34 12.
void PutNumber(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint64_t GetNumber(std::string_view in, std::size_t at, int bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) {
    // Without the unsigned char step, a byte of 80h or more could turn negative and fill the
    // higher bits with ones.
    value |= static_cast<std::uint64_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
  }
  return value;
}

}  // namespace

std::string EncodeRequest(std::uint16_t function_word, std::string_view block,
                          std::uint32_t reply_area_size) {
  std::string frame;
  frame.reserve(kRequestHeaderSize + block.size());
  PutNumber(frame, function_word, 2);
  PutNumber(frame, block.size(), 4);
  PutNumber(frame, reply_area_size, 4);
  frame.append(block);
  return frame;
}

std::string EncodeAnswer(std::uint16_t word, std::string_view area) {
  std::string frame;
  frame.reserve(kAnswerHeaderSize + area.size());
  PutNumber(frame, word, 2);
  PutNumber(frame, area.size(), 4);
  frame.append(area);
  return frame;
}

std::optional<RequestHeader> ParseRequestHeader(std::string_view header) {
  if (header.size() < kRequestHeaderSize) return std::nullopt;
  RequestHeader parsed{static_cast<std::uint16_t>(GetNumber(header, 0, 2)),
                       static_cast<std::uint32_t>(GetNumber(header, 2, 4)),
                       static_cast<std::uint32_t>(GetNumber(header, 6, 4))};
  // Both lengths come from the sender, so an oversized one is refused before the caller can act on
  // it.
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

std::string SocketDirectory(const std::optional<std::string>& xdg_runtime_dir, unsigned uid) {
  if (xdg_runtime_dir && !xdg_runtime_dir->empty()) return *xdg_runtime_dir + "/trackr";
  return "/tmp/trackr-" + std::to_string(uid);
}

std::string SocketPath(const std::string& directory, std::uint8_t multiplex_id) {
  char name[32];
  // Padded to two digits: 5 gives "/mux-05.sock" and 0xC9 gives "/mux-c9.sock".
  std::snprintf(name, sizeof name, "/mux-%02x.sock", multiplex_id);
  return directory + name;
}

}  // namespace trackr::wire
