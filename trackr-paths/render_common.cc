// What the formats share: times and numbers written the one way.
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "trackr-paths/render.h"

namespace paths {

// Gives the code point and its length in bytes. `at` must be inside the text, as the lead byte is
// read unchecked. ASCII gives nullopt too, not only malformed bytes.
std::optional<std::pair<char32_t, std::size_t>> Utf8At(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length;
  char32_t code;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07;
  } else {
    return std::nullopt;
  }
  if (at + length > text.size()) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return std::nullopt;
    // Each following byte adds six bits: C3 A9 gives 3 << 6 | 0x29, which is 0xE9.
    code = code << 6 | (byte(at + i) & 0x3F);
  }
  // Indexed by length, so the first two entries are only filler. E0 80 80 decodes to 0, below
  // 0x800, and is refused as overlong.
  const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    return std::nullopt;
  }
  return std::pair{code, length};
}

std::string PlainNumber(double value) {
  char text[64];
  if (std::fabs(value) < 0.0005) return "0";  // never "-0"
  // The bound keeps the cast within long long.
  if (value == std::trunc(value) && std::fabs(value) < 1e15) {
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
    return text;
  }
  std::snprintf(text, sizeof text, "%.3f", value);
  std::string number = text;
  while (number.back() == '0') number.pop_back();
  // 2.9999 prints as "3.000", loses its zeros and then the point, and ends as "3".
  if (number.back() == '.') number.pop_back();
  return number;
}

}  // namespace paths
