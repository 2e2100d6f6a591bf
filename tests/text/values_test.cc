/*
 * Checks the text helpers against literal results: number, hex, date and time forms, case mapping,
 * trimming, substrings, searching and blanks. Positions in a text count from 1, so a search
 * answers 0 for not found. Refused arguments go through CodeOf, which gives the error as a number,
 * 5 throughout. Only the ClockTexts test carries an object from one check to the next.
 */
#include "text/values.h"

#include <gtest/gtest.h>

#include <functional>

#include "core_support.h"
#include "platform/run_error.h"

namespace trackr {
namespace {

using testing::CodeOf;

TEST(NumberText, SignPositionThenDigits) {
  const struct {
    std::int64_t n;
    const char* text;
  } cases[] = {
      {53, " 53"}, {0, " 0"}, {-7, "-7"}, {-32768, "-32768"}, {2147483647, " 2147483647"},
  };
  for (const auto& c : cases) EXPECT_EQ(NumberText(c.n), c.text) << c.n;
}

TEST(HexText, ThirtyTwoBitFormWithoutSign) {
  EXPECT_EQ(HexText(0), "0");
  EXPECT_EQ(HexText(0x9901), "9901");
  EXPECT_EQ(HexText(1), "1");
  EXPECT_EQ(HexText(-1), "FFFFFFFF");
}

TEST(DateText, MonthDayYearZeroFilled) {
  EXPECT_EQ(DateText({1996, 3, 5, 0, 0, 0, 0}), "03-05-1996");
  EXPECT_EQ(DateText({2101, 12, 31, 0, 0, 0, 0}), "12-31-2101");
}

TEST(TimeText, RoundsToTheNearestSecondWithoutWrapping) {
  const struct {
    LocalTime time;
    const char* text;
  } cases[] = {
      {{1996, 3, 15, 14, 25, 59, 49}, "14:25:59"}, {{1996, 3, 15, 12, 59, 59, 60}, "13:00:00"},
      {{1996, 3, 15, 23, 59, 59, 50}, "24:00:00"}, {{1996, 3, 15, 0, 0, 0, 0}, "00:00:00"},
      {{1996, 3, 15, 9, 8, 7, 50}, "09:08:08"},
  };
  for (const auto& c : cases) EXPECT_EQ(TimeText(c.time), c.text) << c.text;
  // The date takes no part in the rounding: the reading shown as 24:00:00 keeps the day that is
  // ending.
  EXPECT_EQ(DateText({1996, 3, 15, 23, 59, 59, 50}), "03-15-1996");
}

TEST(CaseMapping, OnlyAsciiLettersChange) {
  EXPECT_EQ(UpperCase("abz AZ 09 \xe9\xe0"), "ABZ AZ 09 \xe9\xe0");
  EXPECT_EQ(LowerCase("ABZ az 09 \xc9"), "abz az 09 \xc9");
}

TEST(Trimming, OnlyBlanksAreTrimmed) {
  EXPECT_EQ(TrimLeading("  a b  "), "a b  ");
  EXPECT_EQ(TrimTrailing("  a b  "), "  a b");
  EXPECT_EQ(TrimLeading("\tA"), "\tA");
  EXPECT_EQ(TrimTrailing("A\t"), "A\t");
  EXPECT_EQ(TrimLeading("   "), "");
  EXPECT_EQ(TrimTrailing("   "), "");
}

TEST(Substrings, EdgesOfTheRules) {
  EXPECT_EQ(LeftPart("ABC", 5), "ABC");
  EXPECT_EQ(LeftPart("ABC", 0), "");
  EXPECT_EQ(RightPart("ABC", 0), "");
  EXPECT_EQ(RightPart("ABC", 2), "BC");
  EXPECT_EQ(RightPart("ABC", 9), "ABC");
  EXPECT_EQ(MidPart("ABC", 4, 2), "");
  EXPECT_EQ(MidPart("ABC", 2, 9), "BC");
  EXPECT_EQ(MidPart("ABC", 1, 0), "");
  EXPECT_EQ(CodeOf([] { MidPart("ABC", 0, 1); }), 5);
  // A negative count is refused even when the text is empty, so an early return for empty texts
  // must not come before that check.
  EXPECT_EQ(CodeOf([] { MidPart("", 1, -1); }), 5);
  EXPECT_EQ(CodeOf([] { LeftPart("", -1); }), 5);
  EXPECT_EQ(CodeOf([] { RightPart("ABC", -1); }), 5);
}

TEST(FindText, OrderOfTheRules) {
  EXPECT_EQ(FindText("ABC", "", 2), 2);
  EXPECT_EQ(FindText("ABC", "", 4), 0);
  // An empty text answers 0 before the start is looked at; in a text with content the same start
  // of 0 raises 5.
  EXPECT_EQ(FindText("", "A", 0), 0);
  EXPECT_EQ(FindText("", "", 0), 0);
  EXPECT_EQ(CodeOf([] { FindText("ABC", "A", 0); }), 5);
  EXPECT_EQ(FindText("ABCABC", "BC"), 2);
  // The answer counts from the beginning of the text, not from the start position.
  EXPECT_EQ(FindText("ABCABC", "BC", 3), 5);
  EXPECT_EQ(FindText("ABC", "abc"), 0);
  EXPECT_EQ(FindText("ABC", "BCD"), 0);
}

TEST(Blanks, CountsAndRefusals) {
  EXPECT_EQ(Blanks(3), "   ");
  EXPECT_EQ(Blanks(0), "");
  EXPECT_EQ(CodeOf([] { Blanks(-1); }), 5);
  EXPECT_EQ(CodeOf([] { Blanks(32768); }), 5);
  EXPECT_EQ(Blanks(32767).size(), 32767u);
}

// Kept from one reading to the next, the texts are those of the reading they are asked for:
// readings one after another across a half second, a minute, midnight and a year.
TEST(ClockTexts, EachReadingGetsItsOwnTexts) {
  // Neighbours differ by as little as one field: 59.49 and 59.50 share a second but read 14:25:59
  // and 14:26:00, and the last reading goes back in time.
  const LocalTime readings[] = {
      {1996, 3, 15, 14, 25, 59, 0},  {1996, 3, 15, 14, 25, 59, 0}, {1996, 3, 15, 14, 25, 59, 49},
      {1996, 3, 15, 14, 25, 59, 50}, {1996, 3, 15, 14, 26, 0, 10}, {1996, 3, 15, 14, 26, 0, 10},
      {1996, 3, 15, 23, 59, 59, 50}, {1996, 3, 16, 0, 0, 0, 0},    {1996, 3, 16, 0, 0, 0, 0},
      {1997, 3, 16, 0, 0, 0, 0},     {1997, 4, 16, 0, 0, 0, 0},    {1996, 3, 15, 14, 25, 59, 0},
  };
  ClockTexts texts;
  for (const LocalTime& reading : readings) {
    SCOPED_TRACE(DateText(reading) + " " + TimeText(reading) + " ." +
                 std::to_string(reading.hundredths));
    EXPECT_EQ(texts.Date(reading), DateText(reading));
    EXPECT_EQ(texts.Time(reading), TimeText(reading));
  }
}

TEST(FreeMemoryFigure, ClampedToASigned32BitNumber) {
  // The lower bound is 0, although a signed 32-bit number could hold -5.
  EXPECT_EQ(FreeMemoryFigure(-5), 0);
  EXPECT_EQ(FreeMemoryFigure(10000), 10000);
  EXPECT_EQ(FreeMemoryFigure(std::int64_t{1} << 40), 2147483647);
}

}  // namespace
}  // namespace trackr
