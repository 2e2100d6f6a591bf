/*
 * Converts between calendar fields, seconds since 1970 and ISO 8601 text, with day counts as the
 * middle step. Writing splits the seconds into a day and a time of day, then turns the day into a
 * date. Reading checks the text's shape, extracts its digits and leaves the range checks to
 * SecondsFromCivil. Nothing is shared between calls.
 */
#include "trackr-paths/text/stamp.h"

namespace paths {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

bool IsLeap(std::int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(std::int64_t year, int month) {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Howard Hinnant's days_from_civil and civil_from_days: exact for every year, no tables, no
// time zone database.
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
  // Years are counted from March, so a leap day falls last and shifts no later month: 2024-02-29
  // becomes year 2023, day 365 counting from 0.
  y -= m <= 2;
  // Subtracting 399 makes the division round down for negative years, which keeps yoe within 0 to
  // 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

struct Civil {
  std::int64_t year;
  int month, day;
};

Civil CivilFromDays(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // The corrections remove leap days before dividing by 365. On an era's last day, 146096, they
  // give 145999 / 365 = 399; without the final term it would be 400.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (m <= 2), m, d};
}

// `value` must not be negative, and `width` is only a minimum: longer numbers are written whole.
void AppendDigits(std::string& out, std::int64_t value, int width) {
  char digits[20];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0 && n < 20);
  for (int i = n; i < width; ++i) out += '0';
  while (n > 0) out += digits[--n];
}

// The value of `count` digits at `text[at]`, or -1 when one of them is not a digit.
int Digits(std::string_view text, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

std::optional<std::int64_t> SecondsFromCivil(int year, int month, int day, int hour, int minute,
                                             int second) {
  // The month is tested first because DaysInMonth uses it as an array index.
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return std::nullopt;
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
    return std::nullopt;
  }
  return DaysFromCivil(year, month, day) * kSecondsPerDay + hour * 3600 + minute * 60 + second;
}

void AppendIsoStamp(std::string& out, std::int64_t seconds, bool utc) {
  std::int64_t days = seconds / kSecondsPerDay;
  std::int64_t rest = seconds % kSecondsPerDay;
  // Division truncates toward zero, so times before 1970 need a borrow: -1 becomes day -1, second
  // 86399, or 1969-12-31T23:59:59.
  if (rest < 0) {
    rest += kSecondsPerDay;
    --days;
  }
  const Civil date = CivilFromDays(days);
  if (date.year < 0) {
    out += '-';
    AppendDigits(out, -date.year, 4);
  } else {
    AppendDigits(out, date.year, 4);
  }
  out += '-';
  AppendDigits(out, date.month, 2);
  out += '-';
  AppendDigits(out, date.day, 2);
  out += 'T';
  AppendDigits(out, rest / 3600, 2);
  out += ':';
  AppendDigits(out, rest / 60 % 60, 2);
  out += ':';
  AppendDigits(out, rest % 60, 2);
  if (utc) out += 'Z';
}

std::string IsoStamp(std::int64_t seconds, bool utc) {
  std::string out;
  AppendIsoStamp(out, seconds, utc);
  return out;
}

std::optional<std::int64_t> ReadIsoStamp(std::string_view text) {
  // 2026-12-24T10:00:00Z
  // 0123456789012345678 9
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != 'Z') {
    return std::nullopt;
  }
  const int year = Digits(text, 0, 4), month = Digits(text, 5, 2), day = Digits(text, 8, 2);
  const int hour = Digits(text, 11, 2), minute = Digits(text, 14, 2), second = Digits(text, 17, 2);
  if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0) {
    return std::nullopt;
  }
  return SecondsFromCivil(year, month, day, hour, minute, second);
}

}  // namespace paths
