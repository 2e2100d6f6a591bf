// TEMPORARY: a minimal reading of "R:" lines so the store and the ingest can be built and tested
// before the parser lands; the parser's own route_line.h replaces this file whole. It knows two
// forms only: "R:yymmdd/hhmmZ @:CALL.HADDR ... $:BID" and "R:yymmdd/hhmmZ num@CALL.HADDR sw".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "trackr-paths/model.h"

namespace paths {

namespace temporary {

inline bool TwoDigits(std::string_view text, std::size_t at, int& value) {
  if (at + 2 > text.size()) return false;
  if (text[at] < '0' || text[at] > '9' || text[at + 1] < '0' || text[at + 1] > '9') return false;
  value = (text[at] - '0') * 10 + (text[at + 1] - '0');
  return true;
}

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar.
inline std::int64_t DaysFromCivil(int year, int month, int day) {
  year -= month <= 2;
  const int era = (year >= 0 ? year : year - 399) / 400;
  const int year_of_era = year - era * 400;
  const int day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return static_cast<std::int64_t>(era) * 146097 + day_of_era - 719468;
}

inline std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

}  // namespace temporary

// The line read, or nothing when it is no "R:" line this reading knows.
inline std::optional<RouteLine> ParseRouteLine(std::string_view line) {
  using namespace temporary;
  if (!line.starts_with("R:")) return std::nullopt;
  int yy, mm, dd, hh, mi;
  if (!TwoDigits(line, 2, yy) || !TwoDigits(line, 4, mm) || !TwoDigits(line, 6, dd) ||
      line.size() < 9 || line[8] != '/' || !TwoDigits(line, 9, hh) || !TwoDigits(line, 11, mi)) {
    return std::nullopt;
  }
  RouteLine route;
  std::size_t at = 13;
  if (at < line.size() && (line[at] == 'Z' || line[at] == 'z')) {
    route.zone = Zone::kUtc;
    ++at;
  }
  if (mm >= 1 && mm <= 12 && dd >= 1 && dd <= 31 && hh < 24 && mi < 60) {
    const int year = yy < 70 ? 2000 + yy : 1900 + yy;
    route.stamp = DaysFromCivil(year, mm, dd) * 86400 + hh * 3600 + mi * 60;
  }
  std::string_view rest = line.substr(at);
  std::size_t station_at = std::string_view::npos;
  std::size_t field = 0;
  while (field < rest.size()) {
    while (field < rest.size() && rest[field] == ' ') ++field;
    std::size_t end = rest.find(' ', field);
    if (end == std::string_view::npos) end = rest.size();
    std::string_view word = rest.substr(field, end - field);
    if (word.starts_with("@:")) {
      station_at = field + 2;
    } else if (word.starts_with("$:")) {
      route.bid = word.substr(2);
    } else if (word.starts_with("#:")) {
      route.number = word.substr(2);
    } else if (station_at == std::string_view::npos && word.find('@') != std::string_view::npos) {
      route.number = word.substr(0, word.find('@'));
      station_at = field + word.find('@') + 1;
    } else if (!word.empty() && station_at != std::string_view::npos && route.software.empty() &&
               word[0] != '[') {
      route.software = word;
    }
    field = end;
  }
  if (station_at == std::string_view::npos) return std::nullopt;
  std::size_t end = rest.find(' ', station_at);
  std::string_view full =
      rest.substr(station_at, end == std::string_view::npos ? end : end - station_at);
  std::size_t dot = full.find('.');
  route.station = Upper(full.substr(0, dot));
  if (dot != std::string_view::npos) route.address = Upper(full.substr(dot + 1));
  if (route.station.empty()) return std::nullopt;
  return route;
}

}  // namespace paths
