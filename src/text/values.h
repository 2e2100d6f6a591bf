#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/system.h"

namespace trackr {

// Text is a byte string with no character set; positions count from 1. Every operation here
// raises RunError 5 where its rule refuses an argument or a result would pass kMaxTextLength.
using Text = std::string;

inline constexpr std::size_t kMaxTextLength = 32767;

// Raises 5 when a text of `length` bytes would be too long.
void CheckTextLength(std::size_t length);

// The pieces one after another: the one way texts are joined, so that none grows past
// kMaxTextLength. Raises 5, building nothing, when the result would.
Text Join(std::initializer_list<std::string_view> pieces);

// A sign position (blank or "-") and the decimal digits: 53 gives " 53".
Text NumberText(std::int64_t n);
// Upper-case hexadecimal digits of the value's 32-bit form, no sign, no leading zeros.
Text HexText(std::int64_t n);
// mm-dd-yyyy.
Text DateText(const LocalTime& time);
// hh:mm:ss to the nearest second; the last half second of a day reads 24:00:00.
Text TimeText(const LocalTime& time);

// DateText and TimeText of clock readings, each made anew only when the reading gives another
// text: a run reads the clock four times a message, and the texts change once a second.
class ClockTexts {
 public:
  const Text& Date(const LocalTime& time);
  const Text& Time(const LocalTime& time);

 private:
  LocalTime date_of_;
  LocalTime time_of_;
  Text date_;
  Text time_;
};

// Only a-z and A-Z change.
Text UpperCase(std::string_view s);
Text LowerCase(std::string_view s);
// Only blanks (20h) are trimmed.
Text TrimLeading(std::string_view s);
Text TrimTrailing(std::string_view s);

Text LeftPart(std::string_view s, std::int64_t n);
Text RightPart(std::string_view s, std::int64_t n);
Text MidPart(std::string_view s, std::int64_t start, std::int64_t n);
// Position of the first `pattern` at or after `start`, 0 when there is none.
std::int64_t FindText(std::string_view s, std::string_view pattern, std::int64_t start = 1);

Text Blanks(std::int64_t n);

// A free-memory figure as the program sees it: a non-negative signed 32-bit number.
std::int32_t FreeMemoryFigure(std::int64_t bytes);

}  // namespace trackr
