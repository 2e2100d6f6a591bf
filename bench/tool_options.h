// What the measuring tools' command lines share: a wrong command line is a UsageError, and a
// count is a whole decimal number.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace trackr::bench {

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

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
