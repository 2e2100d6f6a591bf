#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace callbook_protocol {

inline constexpr std::uint8_t kDefaultMultiplexId = 0x99;

// The number a text reads as, the way BASIC's VAL reads it: "&H" hexadecimal, "&O" or "&"
// octal (both as signed 16-bit values), else a decimal number with optional sign, fraction and
// E or D exponent; blanks, tabs and line ends inside are ignored, reading stops at the first
// character that cannot continue the number, and a text that begins with none is 0. Held in
// single precision. Nothing for a hexadecimal or octal value beyond 16 bits.
std::optional<float> NumberFromText(std::string_view text);

// Whether that reading takes the whole text: a number, and after it nothing but blanks and line
// ends. "0x9A" is not (it reads as 0, stopping at the "x"); "&H10000" is, though it overflows.
bool ReadsWhole(std::string_view text);

// The callbook's multiplex number for a value of SAMAPI: the nearest integer to a positive
// number (halves to even), else 0x99. Nothing when that integer is 256 or more, or the reading
// overflows: the caller decides what that means.
std::optional<std::uint8_t> MultiplexIdFrom(std::string_view samapi);

}  // namespace callbook_protocol
