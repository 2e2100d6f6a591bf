#include "text/screen.h"

#include <gtest/gtest.h>

#include "fakes/fake_console.h"
#include "platform/run_error.h"

namespace trackr {
namespace {

std::string Padded(const std::string& text) { return text + std::string(80 - text.size(), ' '); }

TEST(Screen, TextStaysOnItsRowAndTheCursorFollows) {
  MemoryConsole console({3, 5});
  Screen screen(console);
  EXPECT_EQ(screen.CursorRow(), 3);
  EXPECT_EQ(screen.CursorColumn(), 5);
  screen.ScreenText("abc");
  EXPECT_EQ(console.Row(3), Padded("    abc"));
  EXPECT_EQ(screen.CursorColumn(), 8);
  screen.ScreenLine("d");
  EXPECT_EQ(screen.CursorRow(), 4);
  EXPECT_EQ(screen.CursorColumn(), 1);
}

// A text cut at a given length: the screen shows the part and moves the cursor for it alone;
// the rest goes to the face as standing beyond the edge.
TEST(Screen, ACutTextShowsItsPartAndHandsOnTheRest) {
  MemoryConsole console({24, 1});
  Screen screen(console);
  const std::string line = std::string(78, 's') + "team" + std::string(35, ' ');
  screen.ScreenTextCut(line, 80);
  EXPECT_EQ(console.Row(24), std::string(78, 's') + "te");
  EXPECT_EQ(console.placed().size(), 1u);
  EXPECT_EQ(console.beyond_edge(), std::vector<std::string>{"am" + std::string(35, ' ')});
  EXPECT_EQ(screen.CursorRow(), 24);
  EXPECT_EQ(console.cursor().column, 81);
  screen.MoveCursor(24, 1);
  screen.ScreenTextCut("short", 80);  // nothing to cut: nothing beyond the edge
  EXPECT_EQ(console.beyond_edge().size(), 1u);
  EXPECT_EQ(screen.CursorColumn(), 6);
}

// A prefix and a text cut as one: the same rows, cursor and rest as the joined text, whether
// the cut falls in the prefix, in the text or past both.
TEST(Screen, APrefixedCutTextIsCutAsTheJoinedOne) {
  const std::string prefix = "> ";
  const std::string text = std::string(76, 'e') + "ntry" + std::string(40, ' ');
  for (std::size_t shown : {std::size_t{1}, prefix.size(), std::size_t{80}, std::size_t{500}}) {
    SCOPED_TRACE(shown);
    MemoryConsole joined_console({24, 1});
    Screen joined(joined_console);
    joined.ScreenTextCut(prefix + text, shown);
    MemoryConsole console({24, 1});
    Screen screen(console);
    screen.ScreenTextCut(prefix, text, shown);
    EXPECT_EQ(console.Row(24), joined_console.Row(24));
    EXPECT_EQ(console.beyond_edge(), joined_console.beyond_edge());
    EXPECT_EQ(screen.CursorRow(), joined.CursorRow());
    EXPECT_EQ(console.cursor().column, joined_console.cursor().column);
  }
}

TEST(Screen, RoomRuleStartsANewLineUnlessInColumnOne) {
  MemoryConsole console({1, 75});
  Screen screen(console);
  screen.ScreenText("1234567");  // 6 columns left: too long for them
  EXPECT_EQ(console.Row(1), Padded(""));
  EXPECT_EQ(console.Row(2), Padded("1234567"));
  screen.MoveCursor(5, 1);
  std::string long_text(100, 'x');
  screen.ScreenText(long_text);  // from column 1 it wraps instead
  EXPECT_EQ(console.Row(5), std::string(80, 'x'));
  EXPECT_EQ(console.Row(6), Padded(std::string(20, 'x')));
}

TEST(Screen, AFullRowLeavesTheCursorBeyondTheLastColumn) {
  MemoryConsole console;
  Screen screen(console);
  screen.MoveCursor(24, 1);
  screen.ScreenText(std::string(80, 's'));
  EXPECT_EQ(screen.CursorRow(), 24);
  EXPECT_EQ(screen.CursorColumn(), 1);  // reported as column 1
  EXPECT_EQ(console.Row(25), Padded(""));
  screen.ScreenText("x");  // not in column 1: a new line first
  EXPECT_EQ(console.Row(25), Padded("x"));
}

TEST(Screen, ALineEndOnTheLastRowScrolls) {
  MemoryConsole console({25, 1});
  Screen screen(console);
  screen.ScreenText("bottom");
  screen.ScreenLine("");
  EXPECT_EQ(console.Row(24), Padded("bottom"));
  EXPECT_EQ(console.Row(25), Padded(""));
  EXPECT_EQ(screen.CursorRow(), 25);
}

TEST(Screen, NumbersClearingBellAndBadPlaces) {
  MemoryConsole console({7, 7});
  Screen screen(console);
  screen.ClearScreen();
  EXPECT_EQ(screen.CursorRow(), 1);
  screen.ScreenNumber(53);
  screen.ScreenText("|");
  EXPECT_EQ(console.Row(1), Padded(" 53 |"));
  screen.SoundBell();
  EXPECT_EQ(console.bells(), 1);
  EXPECT_THROW(screen.MoveCursor(26, 1), RunError);
  EXPECT_THROW(screen.MoveCursor(1, 81), RunError);
}

}  // namespace
}  // namespace trackr
