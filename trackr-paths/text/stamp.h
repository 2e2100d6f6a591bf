// Calendar arithmetic for time stamps: the proleptic Gregorian calendar, UTC, no leap seconds,
// as boards and ISO 8601 both count. Pure functions: no clock, no time zone, no locale.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace paths {

// The last moment a four-digit year names, 9999-12-31T23:59:59Z: the end of the calendar the
// stamps and ISO 8601 write.
constexpr std::int64_t kLastCalendarSecond = 253402300799;

// Seconds since 1970-01-01T00:00:00Z of a date and time, or none when there is no such moment
// (month 13, 30 February, hour 24, minute 60...).
std::optional<std::int64_t> SecondsFromCivil(int year, int month, int day, int hour, int minute,
                                             int second = 0);

// "2024-11-24T09:27:00Z"; without the final "Z" when `utc` is false (ISO 8601's local time, for
// a stamp a board wrote in its own zone).
void AppendIsoStamp(std::string& out, std::int64_t seconds, bool utc = true);
std::string IsoStamp(std::int64_t seconds, bool utc = true);

// The inverse of IsoStamp for UTC: exactly "YYYY-MM-DDTHH:MM:SSZ", else none.
std::optional<std::int64_t> ReadIsoStamp(std::string_view text);

}  // namespace paths
