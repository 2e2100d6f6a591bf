// The line that ends a message in a board's export and in Trackr's input, as every reader of
// them takes it: Trackr's scanner and trackr-paths' export reader split one file alike.
#pragma once

#include <string_view>

#include "base/ascii.h"

namespace trackr {

inline constexpr std::string_view kEndLine = "/EX";

// Whether `line` ends a message: after leading blanks (spaces only), its first three
// characters are "/EX" in any letter case. What follows them does not count, so "/EXIT" and
// "/ex now" end one too: Trackr has always read its input so, and boards write "/EX" alone.
constexpr bool IsEndLine(std::string_view line) {
  const std::size_t first = line.find_first_not_of(' ');
  if (first == std::string_view::npos || line.size() - first < kEndLine.size()) return false;
  for (std::size_t i = 0; i < kEndLine.size(); ++i) {
    if (AsciiUpper(line[first + i]) != kEndLine[i]) return false;
  }
  return true;
}

}  // namespace trackr
