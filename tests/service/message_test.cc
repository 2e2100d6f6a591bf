#include "service/message.h"

#include <gtest/gtest.h>

#include "end_line_cases.h"

namespace trackr {
namespace {

// The table every reader of boards' files runs (tests/end_line_cases.h).
TEST(Message, EndLines) {
  for (const auto& c : testing::kEndLineCases) {
    EXPECT_EQ(IsEndLine(c.line), c.ends) << '"' << c.line << '"';
  }
}

TEST(Message, OutsideTextStaysInsideItsLine) {
  const struct {
    // A std::string carries its length, which the row with a NUL byte needs.
    std::string text;
    std::string kept;
  } cases[] = {
      {"N0CALL", "N0CALL"},
      {"a\r\nb", "ab"},
      {"\n/EX\r\nSP X", "/EXSP X"},
      {"Jo\x1ahn", "John"},
      {std::string("\0\t\xe9", 3), std::string("\0\t\xe9", 3)},  // other bytes pass
  };
  for (const auto& c : cases) {
    EXPECT_EQ(InLineText(c.text), c.kept) << ::testing::PrintToString(c.text);
  }
}

// Without "R:", unless the rest would read as an end line: then whole.
TEST(Message, RoutingLinesAsTheReplyListsThem) {
  // Line breaks go before the end line check: "R:1\n/EX" becomes "R:1/EX", whose rest "1/EX" is no
  // end line, so "R:" is removed.
  const struct {
    const char* line;
    const char* listed;
  } cases[] = {
      {"R:961204/1234Z @:N0HOST.#NJ", "961204/1234Z @:N0HOST.#NJ"},
      {"R:", ""},
      {"R:/EX", "R:/EX"},
      {"R:  /ex more", "R:  /ex more"},
      {"R:1\n/EX", "1/EX"},
  };
  for (const auto& c : cases) EXPECT_EQ(RouteLineText(c.line), c.listed) << c.line;
}

}  // namespace
}  // namespace trackr
