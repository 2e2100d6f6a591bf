/*
 * Checks the helpers that name and fill the board's files, with tables of inputs and expected
 * results and, for fresh names, a fake file system. The tests share no state. A table row that
 * fails is reported and the rows after it still run.
 */
#include "board/board_files.h"

#include <gtest/gtest.h>

#include "board/archive.h"
#include "fakes/fake_files.h"

namespace trackr {
namespace {

// Just the last extension of the last path part is replaced: "/a/b.c.d" gives "/a/b.c.lck". The
// dot in the directory "/x.y" does not count, so "noext" gets ".lck" added.
TEST(BoardFiles, TheBoardsLockIsTheFileWithTheExtensionLck) {
  const struct {
    const char* file;
    const char* lock;
  } kCases[] = {
      {"/fbb/out/echo.out", "/fbb/out/echo.lck"},
      {"mail.in", "mail.lck"},
      {"/x.y/noext", "/x.y/noext.lck"},
      {"/a/b.c.d", "/a/b.c.lck"},
  };
  for (const auto& row : kCases) EXPECT_EQ(BoardLockOf(row.file), row.lock) << row.file;
}

// A body line the board would take as the end of the message is indented; every line ends with
// CR LF whatever ended it, and NUL and Ctrl-Z are dropped.
TEST(BoardFiles, TextBecomesTheLinesOfAMessageBody) {
  // The row with a NUL is built with a length, as a plain literal would end there. Once the NUL
  // between CR and LF is dropped, the two count as one line end.
  const struct {
    std::string text, body;
  } kCases[] = {
      {"", ""},
      {"a\nb", "a\r\nb\r\n"},
      {"a\r\nb\r\n", "a\r\nb\r\n"},
      {"a\rb\r\rc", "a\r\nb\r\n\r\nc\r\n"},
      {"/EX\n/ex now\n /EX\nx/EX\n", " /EX\r\n /ex now\r\n /EX\r\nx/EX\r\n"},
      {std::string("a\r\0\nb\x1a", 7), "a\r\nb\r\n"},
  };
  for (const auto& row : kCases) EXPECT_EQ(AsMessageBody(row.text), row.body) << row.text;
}

TEST(BoardFiles, FreshNamesPassOverTakenOnes) {
  FakeFileSystem files;
  // Single digits show the padding and the field order: 6, 5, 4 must become 060504.
  const LocalTime now{2026, 12, 31, 6, 5, 4, 0};
  EXPECT_EQ(FreshName(files, "ECHO.IN.FAILED", now), "ECHO.IN.FAILED-20261231-060504-1");
  files.AddFile("ECHO.IN.FAILED-20261231-060504-1", "");
  files.AddDirectory("ECHO.IN.FAILED-20261231-060504-2");
  EXPECT_EQ(FreshName(files, "ECHO.IN.FAILED", now), "ECHO.IN.FAILED-20261231-060504-3");
}

// Day 0 is 1 January 1970 and earlier days are negative. For 1 March 2000, 10957 days lead up to
// that January and 60 more to March, as 2000 is a leap year: 11017.
TEST(BoardFiles, TheArchivesCalendarCountsWholeDays) {
  const struct {
    int year, month, day;
    long long days;
  } kCases[] = {{1970, 1, 1, 0}, {2000, 3, 1, 11017}, {1996, 2, 29, 9555}, {1969, 12, 31, -1}};
  for (const auto& row : kCases) {
    EXPECT_EQ(DaysFromCivil(row.year, row.month, row.day), row.days) << row.year;
    // The date of the second argument is replaced, while its time of day must come through.
    LocalTime back = CivilFromDays(row.days, LocalTime{1, 1, 1, 6, 7, 8, 0});
    EXPECT_EQ(back.year, row.year);
    EXPECT_EQ(back.month, row.month);
    EXPECT_EQ(back.day, row.day);
    EXPECT_EQ(back.hour, 6);
  }
}

}  // namespace
}  // namespace trackr
