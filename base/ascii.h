#pragma once

#include <string>
#include <string_view>

namespace trackr {

// Letter case as every part of the system means it: only the ASCII letters change, whatever
// the locale; every other byte stays as it is.
constexpr char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string AsciiUpperCase(std::string_view s) {
  std::string upper(s);
  for (char& c : upper) c = AsciiUpper(c);
  return upper;
}

inline std::string AsciiLowerCase(std::string_view s) {
  std::string lower(s);
  for (char& c : lower) c = AsciiLower(c);
  return lower;
}

}  // namespace trackr
