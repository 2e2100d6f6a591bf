/*
 * Checks the fixed columns of the begun and ended status lines. ComposeIdentLine supplies the
 * version text, and ComposeStatusLine joins it to a prefix, a phrase for the kind of line and the
 * memory figure.
 */
#include "run/status_line.h"

#include <gtest/gtest.h>

namespace trackr {
namespace {

TEST(IdentLine, VersionThenABlankThenTheAttribution) {
  Text ident = ComposeIdentLine();
  EXPECT_EQ(ident.substr(0, 17), "Trackr   V2.13Ab ");
  EXPECT_GT(ident.size(), 17u);
}

TEST(StatusLine, ColumnsOfTheBeginAndEndLines) {
  Text ident = ComposeIdentLine();
  // The composed line is longer than a screen row, so only its first 80 characters are compared.
  Text begun = LeftPart(ComposeStatusLine(StatusKind::kBegun, ident, 123456), 80);
  Text ended = LeftPart(ComposeStatusLine(StatusKind::kEnded, ident, 123456), 80);
  ASSERT_EQ(begun.size(), 80u);
  ASSERT_EQ(ended.size(), 80u);
  EXPECT_EQ(begun.substr(0, 5), "SRV>:");
  // Just 15 characters of the ident line are used; 5 + 15 + 24 + 7 then puts the next field at
  // offset 51.
  EXPECT_EQ(begun.substr(5, 15), "Trackr   V2.13A");
  EXPECT_EQ(begun.substr(20, 24), " processing begun, Mem =");
  EXPECT_EQ(ended.substr(20, 24), " processing ended, Mem =");
  EXPECT_EQ(begun.substr(44, 7), " 123456");
  EXPECT_EQ(ended.substr(44, 7), " 123456");
  // A 27-character notice in columns 52 to 78, then two of the 35 blanks.
  EXPECT_EQ(begun.substr(51, 27), " by the Trackr project team");
  EXPECT_EQ(begun.substr(78), "  ");
  EXPECT_EQ(ended.substr(51), std::string(29, ' '));
}

TEST(StatusLine, ANegativeFigureTakesTheSignPosition) {
  Text line = ComposeStatusLine(StatusKind::kEnded, ComposeIdentLine(), -5);
  // Offset 44 holds a blank when the figure is positive.
  EXPECT_EQ(line.substr(44, 2), "-5");
}

}  // namespace
}  // namespace trackr
