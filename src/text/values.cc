/*
 * Makes texts out of numbers, clock readings and other texts, and cuts or searches texts by
 * positions that count from 1. An argument below its allowed range, or a length found to pass
 * kMaxTextLength, ends in Refuse, which throws; a count or position past the end of a text is no
 * error and gives what is there. DateText and TimeText share AppendDigits, and ClockTexts keeps
 * their last results beside the readings they came from.
 */
#include "text/values.h"

#include <algorithm>
#include <cstdio>

#include "base/ascii.h"
#include "platform/run_error.h"

namespace trackr {

namespace {

[[noreturn]] void Refuse() { throw RunError(codes::kIllegalFunctionCall); }

// "%02d" without the formatting machinery: the clock texts are made for every message.
void AppendDigits(Text& text, int n, int width) {
  // Digits come out last first, at most ten for a 32-bit int, and are copied back in reverse.
  char digits[16];
  int length = 0;
  bool negative = n < 0;
  // Negated as unsigned, since negating the lowest int would overflow.
  unsigned value = negative ? 0u - static_cast<unsigned>(n) : static_cast<unsigned>(n);
  do {
    digits[length++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  // The sign takes one place of the width: -5 at width 3 gives "-05". A number longer than the
  // width keeps all its digits.
  if (negative) --width;
  if (negative) text += '-';
  for (int pad = length; pad < width; ++pad) text += '0';
  while (length > 0) text += digits[--length];
}

}  // namespace

void CheckTextLength(std::size_t length) {
  if (length > kMaxTextLength) Refuse();
}

Text Join(std::initializer_list<std::string_view> pieces) {
  std::size_t length = 0;
  for (std::string_view piece : pieces) length += piece.size();
  CheckTextLength(length);
  Text text;
  text.reserve(length);
  for (std::string_view piece : pieces) text.append(piece);
  return text;
}

Text NumberText(std::int64_t n) {
  Text text = n < 0 ? "-" : " ";
  // Through unsigned arithmetic, so the most negative value keeps all its digits.
  std::uint64_t magnitude =
      n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  return text + std::to_string(magnitude);
}

Text HexText(std::int64_t n) {
  char digits[16];
  // Only the low 32 bits count: -1 gives FFFFFFFF, whose eight digits and end byte fit the buffer.
  std::snprintf(digits, sizeof digits, "%X", static_cast<unsigned>(static_cast<std::uint32_t>(n)));
  return digits;
}

Text DateText(const LocalTime& time) {
  Text text;
  text.reserve(10);
  AppendDigits(text, time.month, 2);
  text += '-';
  AppendDigits(text, time.day, 2);
  text += '-';
  AppendDigits(text, time.year, 4);
  return text;
}

Text TimeText(const LocalTime& time) {
  int hour = time.hour;
  int minute = time.minute;
  // Rounding up can carry twice: 13:59:59 with 50 hundredths gives second 60, then minute 60, then
  // 14:00:00.
  int second = time.second + (time.hundredths >= 50 ? 1 : 0);
  if (second == 60) {
    second = 0;
    ++minute;
  }
  if (minute == 60) {
    minute = 0;
    ++hour;  // never wrapped into the next day: 24:00:00 is a real reading
  }
  Text text;
  text.reserve(8);
  AppendDigits(text, hour, 2);
  text += ':';
  AppendDigits(text, minute, 2);
  text += ':';
  AppendDigits(text, second, 2);
  return text;
}

const Text& ClockTexts::Date(const LocalTime& time) {
  // An empty date_ means no reading is kept yet. The reference returned is to the member, so a
  // later call with another date changes the text behind it.
  if (date_.empty() || time.year != date_of_.year || time.month != date_of_.month ||
      time.day != date_of_.day) {
    date_ = DateText(time);
    date_of_ = time;
  }
  return date_;
}

// The text rounds to the nearest second: the hundredths count only as below or above a half.
const Text& ClockTexts::Time(const LocalTime& time) {
  if (time_.empty() || time.hour != time_of_.hour || time.minute != time_of_.minute ||
      time.second != time_of_.second || (time.hundredths >= 50) != (time_of_.hundredths >= 50)) {
    time_ = TimeText(time);
    time_of_ = time;
  }
  return time_;
}

Text UpperCase(std::string_view s) { return AsciiUpperCase(s); }

Text LowerCase(std::string_view s) {
  Text text(s);
  for (char& c : text) c = AsciiLower(c);
  return text;
}

Text TrimLeading(std::string_view s) {
  std::size_t first = s.find_first_not_of(' ');
  // A text with nothing but blanks has no first position, and substr would throw on npos.
  return first == std::string_view::npos ? Text() : Text(s.substr(first));
}

Text TrimTrailing(std::string_view s) {
  std::size_t last = s.find_last_not_of(' ');
  return last == std::string_view::npos ? Text() : Text(s.substr(0, last + 1));
}

Text LeftPart(std::string_view s, std::int64_t n) {
  if (n < 0) Refuse();
  return Text(s.substr(0, static_cast<std::size_t>(std::min<std::int64_t>(n, s.size()))));
}

Text RightPart(std::string_view s, std::int64_t n) {
  if (n < 0) Refuse();
  std::size_t count = static_cast<std::size_t>(std::min<std::int64_t>(n, s.size()));
  return Text(s.substr(s.size() - count));
}

Text MidPart(std::string_view s, std::int64_t start, std::int64_t n) {
  if (n < 0 || start < 1) Refuse();
  // Also keeps the subtraction below from wrapping: "ABCDE" from 4 for 9 has from = 3 and takes
  // the 2 bytes left, "DE".
  if (start > static_cast<std::int64_t>(s.size())) return Text();
  std::size_t from = static_cast<std::size_t>(start - 1);
  return Text(s.substr(from, static_cast<std::size_t>(std::min<std::int64_t>(n, s.size() - from))));
}

std::int64_t FindText(std::string_view s, std::string_view pattern, std::int64_t start) {
  // The order of these tests matters: an empty text answers 0 even for a bad start.
  if (s.empty()) return 0;
  if (start < 1) Refuse();
  if (start > static_cast<std::int64_t>(s.size())) return 0;
  // An empty pattern matches where the search starts, but only inside the text: a start past its
  // end has already answered 0.
  if (pattern.empty()) return start;
  std::size_t found = s.find(pattern, static_cast<std::size_t>(start - 1));
  return found == std::string_view::npos ? 0 : static_cast<std::int64_t>(found) + 1;
}

Text Blanks(std::int64_t n) {
  if (n < 0) Refuse();
  CheckTextLength(static_cast<std::size_t>(n));
  return Text(static_cast<std::size_t>(n), ' ');
}

std::int32_t FreeMemoryFigure(std::int64_t bytes) {
  // Clamped while still 64 bits wide, so a figure too large gives the limit instead of wrapping to
  // a negative number.
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(bytes, 0, kLongIntegerMax));
}

}  // namespace trackr
