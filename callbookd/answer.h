#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "callbookd/name_source.h"

namespace callbookd {

inline constexpr std::string_view kVersionText = "callbookd 1.0";

struct Answer {
  std::uint16_t word = 0;
  std::string area;  // never longer than the reply area the request named
};

// What the resident callbook answers to one request: the presence test, the preliminary query
// (the version, padded with blanks to the area) and the name query (callbook_protocol's name
// record, the call and the name upper case). Anything else, or a request for another multiplex
// number, gets its function word back and no area, as an interrupt nobody handles. Raises what
// the name source raises.
Answer AnswerFor(NameSource& names, std::uint8_t multiplex_id, std::uint16_t function_word,
                 std::string_view block, std::uint32_t reply_area_size);

}  // namespace callbookd
