#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "callbookd/store.h"

namespace callbookd {

inline constexpr std::string_view kVersionText = "callbookd 1.0";

// Layout of the name query's answer record.
inline constexpr std::size_t kNameRecordSize = 600;
inline constexpr std::size_t kNameOffset = 70;
inline constexpr std::size_t kNameMaxLength = 11;

struct Answer {
  std::uint16_t word = 0;
  std::string area;  // never longer than the reply area the request named
};

// What the resident callbook answers to one request: the presence test (function 0x00), the
// preliminary query (0x01, block "\x03"), the name query (0x01, block "\x04....?CALL  ...").
// Anything else, or a request for another multiplex number, gets its function word back and
// no area, as an interrupt nobody handles. Raises what the store's lookup raises.
Answer AnswerFor(const Store& store, std::uint8_t multiplex_id, std::uint16_t function_word,
                 std::string_view block, std::uint32_t reply_area_size);

}  // namespace callbookd
