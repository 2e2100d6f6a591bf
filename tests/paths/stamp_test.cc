// The calendar arithmetic of time stamps.
#include "trackr-paths/text/stamp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace paths {
namespace {

TEST(Stamp, CountsSecondsOfTheGregorianCalendar) {
  struct Case {
    int year, month, day, hour, minute, second;
    std::optional<std::int64_t> seconds;
  };
  // Worked through for the second row: 20051 days of 86400 s, plus 9 h 27 min (34020 s), make
  // 1732440420. 2147483648 is one past the largest signed 32-bit value, so a narrower result would
  // overflow. 2000 and 2400 are leap years because 400 divides them; 1900 and 2100 are not.
  const Case kCases[] = {
      {1970, 1, 1, 0, 0, 0, 0},
      {2024, 11, 24, 9, 27, 0, 1732440420},
      {1969, 12, 31, 23, 59, 59, -1},
      {1980, 1, 1, 0, 0, 0, 315532800},
      {2000, 2, 29, 12, 0, 0, 951825600},
      {2038, 1, 19, 3, 14, 8, 2147483648},
      {2400, 2, 29, 0, 0, 0, 13574563200},
      {2024, 12, 31, 23, 59, 59, 1735689599},
      {1900, 2, 29, 0, 0, 0, std::nullopt},  // the century rule
      {2100, 2, 29, 0, 0, 0, std::nullopt},
      {2023, 2, 29, 0, 0, 0, std::nullopt},
      {2024, 4, 31, 0, 0, 0, std::nullopt},
      {2024, 0, 1, 0, 0, 0, std::nullopt},
      {2024, 13, 1, 0, 0, 0, std::nullopt},
      {2024, 1, 0, 0, 0, 0, std::nullopt},
      {2024, 1, 1, 24, 0, 0, std::nullopt},
      {2024, 1, 1, 0, 60, 0, std::nullopt},
      {2024, 1, 1, 0, 0, 60, std::nullopt},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(SecondsFromCivil(c.year, c.month, c.day, c.hour, c.minute, c.second), c.seconds)
        << c.year << "-" << c.month << "-" << c.day << " " << c.hour << ":" << c.minute << ":"
        << c.second;
  }
}

TEST(Stamp, WritesAndReadsIso8601) {
  struct Case {
    std::int64_t seconds;
    std::string_view iso;
  };
  // The last row is the final second that a four-digit year can express.
  const Case kCases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {1732440420, "2024-11-24T09:27:00Z"},
      {-1, "1969-12-31T23:59:59Z"},
      {951825600, "2000-02-29T12:00:00Z"},
      {253402300799, "9999-12-31T23:59:59Z"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(IsoStamp(c.seconds), c.iso);
    // The negative stamp is checked in writing only; nothing is asserted about reading it back.
    if (c.seconds >= 0) {
      EXPECT_EQ(ReadIsoStamp(c.iso), c.seconds) << c.iso;
    }
  }
  EXPECT_EQ(IsoStamp(1732440420, false), "2024-11-24T09:27:00");
}

TEST(Stamp, ReadsOnlyTheOneIsoForm) {
  // Some rows keep the right length of 20 characters, so length alone cannot reject them: the
  // one-digit month is made up by a trailing space, the plus sign takes a digit's place, and
  // February 30 and hour 24 have the right shape but no valid value.
  const std::string_view kNotStamps[] = {
      "",
      "2026-12-24T10:00:00",
      "2026-12-24T10:00Z",
      "2026-12-24 10:00:00Z",
      "2026-12-24t10:00:00z",
      "2026-12-24T10:00:00+00:00",
      "2026-12-24T10:00:00.5Z",
      "2026-02-30T10:00:00Z",
      "2026-12-24T24:00:00Z",
      "2026-1-24T10:00:00Z ",
      "+026-12-24T10:00:00Z",
      "1798761600",
  };
  for (std::string_view text : kNotStamps) EXPECT_EQ(ReadIsoStamp(text), std::nullopt) << text;
}

}  // namespace
}  // namespace paths
