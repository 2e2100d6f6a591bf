// What the measuring tools' command lines share beside base/command_line.h: a count is a whole
// decimal number.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/command_line.h"

namespace trackr::bench {

using trackr::UsageError;

inline std::uint64_t Number(const char* option, const char* text) {
  std::uint64_t value = 0;
  const char* end = text + std::strlen(text);
  auto [stop, error] = std::from_chars(text, end, value);
  if (error != std::errc() || stop != end || stop == text) {
    throw UsageError(std::string(option) + " " + text + ": not a number");
  }
  return value;
}

}  // namespace trackr::bench
