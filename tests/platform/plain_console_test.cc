#include "platform/plain_console.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/console_capture.h"

namespace trackr {
namespace {

using testing::Capture;
using testing::StartTwice;

TEST(PlainConsole, EachPositionedWriteStartsALine) {
  Capture out;
  {
    PlainConsole console(out.fd(), false);
    EXPECT_EQ(StartTwice(console), "1,1 1,1");
    console.Put(24, 1, "Trackr 2.13  status");
    console.Put(24, 1, "> N0CALL de N0HOST");  // the same place again: a new line
    console.Put(24, 1, "");                    // shows nothing, breaks nothing
    console.Put(24, 19, " 73");                // where the output stands: appended
    console.Put(10, 5, "elsewhere");
    console.Flush();
    EXPECT_EQ(out.Take(), "Trackr 2.13  status\n> N0CALL de N0HOST 73\nelsewhere");
  }
  EXPECT_EQ(out.Take(), "\n");  // the open line is ended for the shell prompt
}

// The status lines fill row 24 with blanks; a log file wants none at the ends of its lines.
// Blanks inside a line stay, even when they end one write and the next continues the line.
TEST(PlainConsole, NoTrailingBlanks) {
  Capture out;
  {
    PlainConsole console(out.fd(), false);
    console.Put(24, 1, "SRV>:Trackr" + std::string(35, ' '));
    console.Put(24, 1, "abc   ");
    console.Put(24, 7, "d  ");
    console.Put(24, 10, "   ");
    console.Put(24, 13, "e");
    console.EndLine();
    console.Put(25, 1, "   ");
    console.EndLine();
    console.Put(3, 1, "last  ");
  }
  EXPECT_EQ(out.Take(), "SRV>:Trackr\nabc   d     e\n\nlast\n");
}

// Only a terminal has 80 columns: what the screen cut off at its edge is part of the line. The
// next text starts a line of its own, wherever it is put, as it would stand elsewhere on screen.
TEST(PlainConsole, TextBeyondTheEdgeIsWrittenWhole) {
  Capture out;
  {
    PlainConsole console(out.fd(), false);
    const std::string shown = "SRV>:Trackr" + std::string(66, 'x') + " te";
    console.Put(24, 1, shown);
    console.PutBeyondEdge("am" + std::string(35, ' '));
    console.Put(24, 81, "next");
    console.PutBeyondEdge("");
    console.Put(24, 1, "entry with");
    console.PutBeyondEdge(" its end ");
    console.PutBeyondEdge("and more  ");
    console.EndLine();
    console.PutBeyondEdge("no line to continue");
    console.Flush();
    EXPECT_EQ(out.Take(), shown + "am\nnext\nentry with its end and more\n");
  }
  EXPECT_EQ(out.Take(), "");
}

TEST(PlainConsole, LineEndsScrollingAndClearing) {
  Capture out;
  {
    PlainConsole console(out.fd(), true);
    console.Put(23, 1, "one");
    console.EndLine();
    console.Put(24, 1, "two");  // the next row after a line end: no blank line
    console.EndLine();
    console.EndLine();  // an empty line
    console.Put(25, 1, std::string(80, 'x'));
    console.Scroll();  // a full row wraps onto the bottom row again
    console.Put(25, 1, "y");
    console.EndLine();
    console.Scroll();
    console.Put(25, 1, "z");
    console.Clear();
    console.Clear();
    console.Put(1, 1, "top");
    console.EndLine();
  }
  EXPECT_EQ(out.Take(), "one\ntwo\n\n" + std::string(80, 'x') + "\ny\nz\ntop\n");
}

TEST(PlainConsole, NeverWritesEscapesBellsOrControlBytes) {
  for (bool utf8 : {false, true}) {
    Capture out;
    {
      PlainConsole console(out.fd(), utf8);
      console.Clear();
      console.Put(5, 3, std::string("a\x1b[2J\x07\r\0b", 9));
      console.PlaceCursor({5, 81});
      console.Bell();
      console.Scroll();
      console.Put(6, 1, "\x7f\x1b\x9b");
      console.EndLine();
    }
    std::string bytes = out.Take();
    EXPECT_EQ(bytes, utf8 ? "a←[2J•♪␀b\n⌂←¢\n" : "a?[2J???b\n???\n");
    for (char c : bytes) {
      auto byte = static_cast<unsigned char>(c);
      EXPECT_FALSE((byte < 0x20 && c != '\n') || byte == 0x7F) << static_cast<int>(byte);
    }
  }
}

// A clock the test moves by hand.
PlainConsole::Clock::time_point test_now;
PlainConsole::Clock::time_point TestNow() { return test_now; }

// Paced, a flush writes once 4 KiB are waiting or 100 ms have passed since the last write;
// asking to write out, and the end, write whatever waits, the open line ended.
TEST(PlainConsole, PacedOutputWaitsForABatchOrAMoment) {
  using std::chrono::milliseconds;
  Capture out;
  test_now = PlainConsole::Clock::time_point();
  {
    PlainConsole console(out.fd(), false, PlainConsole::Pacing::kPaced, &TestNow);
    console.Put(24, 1, "one");
    console.Flush();
    test_now += milliseconds(99);
    console.Flush();
    EXPECT_EQ(out.Take(), "");
    test_now += milliseconds(1);
    console.Flush();
    EXPECT_EQ(out.Take(), "one");

    const std::string row(79, 'x');
    std::string batch;
    while (batch.size() < PlainConsole::kPacedBytes) {
      console.Put(24, 1, row);
      console.Flush();
      batch += "\n" + row;
    }
    EXPECT_EQ(out.Take(), batch);  // at 4 KiB, with no time passed

    console.Put(24, 1, "two");
    console.Flush();
    EXPECT_EQ(out.Take(), "");
    console.WriteOut();  // before another stream speaks: the line is ended too
    EXPECT_EQ(out.Take(), "\ntwo\n");
    console.Put(24, 4, "three");  // where "two" ended, but after the other stream
    console.Flush();
  }
  EXPECT_EQ(out.Take(), "three\n");
}

}  // namespace
}  // namespace trackr
