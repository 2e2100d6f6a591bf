/*
 * Checks the bytes that the console faces send and the choice between them. Most tests let a face
 * write into the pipe of a Capture and compare what Take returns, often once more after the face
 * is destroyed, since the destructor writes too. Tests that need another session, controlling
 * terminal or standard output run in a child through InChild, which hands back a string to
 * compare, so the test process keeps its own.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include "in_child.h"
#include "platform/plain_console.h"
#include "platform/real_console.h"
#include "platform/terminal_console.h"

namespace trackr {
namespace {

// The read end of a pipe a face writes into; Take() returns what has arrived so far.
class Capture {
 public:
  // Only the read end is non-blocking. The write end stays open here, so a blocking read of an
  // empty pipe would wait for ever instead of ending Take.
  Capture() {
    if (::pipe(fds_) != 0) throw std::runtime_error("pipe failed");
    ::fcntl(fds_[0], F_SETFL, O_NONBLOCK);
  }
  ~Capture() {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  // Still owned by the Capture. Declare the Capture before the face that writes to it, so that the
  // face's last flush finds the descriptor open.
  int fd() const { return fds_[1]; }
  std::string Take() {
    std::string bytes;
    char buffer[4096];
    ssize_t count;
    while ((count = ::read(fds_[0], buffer, sizeof buffer)) > 0) bytes.append(buffer, count);
    return bytes;
  }

 private:
  int fds_[2];
};

// Where the face says the cursor started, asked twice in order: "row,column row,column".
std::string StartTwice(ConsoleFace& console) {
  // Two statements, because the operands of + may be evaluated in either order and the answers
  // could change places.
  CursorPosition first = console.StartCursor();
  CursorPosition second = console.StartCursor();
  return std::to_string(first.row) + "," + std::to_string(first.column) + " " +
         std::to_string(second.row) + "," + std::to_string(second.column);
}

TEST(TerminalConsole, SendsPlacedTextAndControlSequences) {
  // Control bytes inside text come out as visible glyphs: the escape of "\x1b[2J" is shown as an
  // arrow, so text cannot clear the screen. Column 81 is held to 80, a scroll is a line feed sent
  // from row 25, and EndLine sends nothing because each Put names its place.
  const struct {
    std::function<void(ConsoleFace&)> act;
    std::string bytes;
  } cases[] = {
      {[](ConsoleFace& f) { f.Put(3, 7, "ab\x01"); }, "\x1b[3;7Hab☺"},
      {[](ConsoleFace& f) { f.Put(24, 1, "\x1b[2J"); }, "\x1b[24;1H←[2J"},
      {[](ConsoleFace& f) { f.Clear(); }, "\x1b[2J\x1b[H"},
      {[](ConsoleFace& f) { f.Scroll(); }, "\x1b[25;1H\n"},
      {[](ConsoleFace& f) {
         f.PlaceCursor({4, 81});
       },
       "\x1b[4;80H"},
      {[](ConsoleFace& f) {
         f.PlaceCursor({12, 80});
       },
       "\x1b[12;80H"},
      {[](ConsoleFace& f) { f.Bell(); }, "\a"},
      {[](ConsoleFace& f) { f.EndLine(); }, ""},
  };
  for (const auto& c : cases) {
    Capture out;
    TerminalConsole console(out.fd(), true);
    c.act(console);
    console.Flush();
    EXPECT_EQ(out.Take(), c.bytes);
  }
}

TEST(TerminalConsole, HoldsBytesUntilFlushAndFlushesWhenDestroyed) {
  Capture out;
  {
    TerminalConsole console(out.fd(), false);
    // Without UTF-8 each control byte in the text becomes a question mark, while Bell still sends
    // a real one.
    console.Put(1, 1, "a\x07\x1b");
    console.Bell();
    EXPECT_EQ(out.Take(), "");
    console.Flush();
    EXPECT_EQ(out.Take(), "\x1b[1;1Ha??\a");
    // Left unflushed on purpose: only the destructor can send it.
    console.PlaceCursor({2, 5});
  }
  EXPECT_EQ(out.Take(), "\x1b[2;5H");
}

TEST(TerminalConsole, ParsesTheCursorReport) {
  // A report needs both numbers and the closing R. Values are held to the 25 by 80 screen, so
  // 99;200 gives 25,80 and 0;0 gives 1,1, and a number too big for an int still ends at 25. A
  // report broken off at its start does not hide the whole one after it.
  const struct {
    std::string reply;
    std::optional<std::pair<int, int>> position;
  } cases[] = {
      {"\x1b[12;40R", std::pair{12, 40}},
      {"typed\x1b[3;5R", std::pair{3, 5}},  // keys pressed before the answer
      {"\x1b[\x1b[2;3R", std::pair{2, 3}},
      {"\x1b[99;200R", std::pair{25, 80}},
      {"\x1b[0;0R", std::pair{1, 1}},
      {"\x1b[99999999999;1R", std::pair{25, 1}},
      {"\x1b[12;R", std::nullopt},
      {"\x1b[12;40", std::nullopt},
      {"\x1b[;4R", std::nullopt},
      {"12;40R", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto position = ParseCursorReport(c.reply);
    // Stops the test on a mismatch, because the comparison below reads c.position, which must not
    // be empty.
    ASSERT_EQ(position.has_value(), c.position.has_value()) << c.reply;
    if (position) {
      EXPECT_EQ(std::pair(position->row, position->column), *c.position) << c.reply;
    }
  }
}

TEST(TerminalConsole, StartsAtTheBottomWithoutATerminal) {
  std::string result = testing::InChild([] {
    ::setsid();  // a new session has no controlling terminal, so /dev/tty cannot be opened
    int null_fd = ::open("/dev/null", O_WRONLY);
    TerminalConsole console(null_fd, false);
    return StartTwice(console);
  });
  // With nobody to ask, the face takes the bottom row, first column.
  EXPECT_EQ(result, "25,1 25,1");
}

// The child's controlling terminal is a pseudo-terminal whose other side answers the query once;
// the second StartCursor must not ask again (it would get no answer).
TEST(TerminalConsole, AsksTheTerminalWhereTheCursorStandsOnce) {
  // O_NOCTTY keeps the pseudo-terminal from becoming the test process's own controlling terminal.
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    GTEST_SKIP() << "no pseudo-terminals here";
  }
  std::string slave_name = ::ptsname(master);
  std::string asked;
  std::string result = testing::InChild(
      [&] {
        ::close(master);
        ::setsid();
        int slave = ::open(slave_name.c_str(), O_RDWR);
        // Only a session leader without a controlling terminal can take one, so setsid has to come
        // before this.
        if (slave < 0 || ::ioctl(slave, TIOCSCTTY, 0) != 0) return std::string("no terminal");
        TerminalConsole console(slave, false);
        return StartTwice(console);
      },
      [&] {
        // The wait has an end, so a face that never asks fails the test instead of hanging it.
        // Each poll lasts at most 100 ms, after which the deadline is looked at again.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (asked.find("\x1b[6n") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
          pollfd ready{master, POLLIN, 0};
          if (::poll(&ready, 1, 100) <= 0) continue;
          char buffer[64];
          ssize_t count = ::read(master, buffer, sizeof buffer);
          if (count <= 0) break;
          asked.append(buffer, count);
        }
        if (asked.find("\x1b[6n") != std::string::npos) {
          // The answer has no line end, so it reaches the face only if the terminal is not handing
          // input over line by line.
          std::string answer = "\x1b[7;12R";
          EXPECT_EQ(::write(master, answer.data(), answer.size()),
                    static_cast<ssize_t>(answer.size()));
        }
      });
  ::close(master);
  EXPECT_EQ(asked, "\x1b[6n");
  // Both answers are the reported place. A second question would have gone unanswered, as the loop
  // above stops after the first.
  EXPECT_EQ(result, "7,12 7,12");
}

TEST(MakeRealConsole, ChoosesTheFaceByWhatStandardOutputIs) {
  std::string result = testing::InChild([] {
    int pipe_fds[2];
    // Replaces standard output in the child only; the test's own output is untouched.
    if (::pipe(pipe_fds) != 0 || ::dup2(pipe_fds[1], 1) < 0) return std::string("no pipe");
    auto console = MakeRealConsole(false, "xterm");
    return std::string(dynamic_cast<PlainConsole*>(console.get()) ? "plain" : "other");
  });
  EXPECT_EQ(result, "plain");

  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  // Returns instead of skipping, since the pipe half has already been checked.
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
  std::string slave_name = ::ptsname(master);
  // A dumb terminal takes no cursor sequences: it gets plain lines.
  for (const char* term : {"xterm", static_cast<const char*>(nullptr), "dumb"}) {
    result = testing::InChild([&] {
      int slave = ::open(slave_name.c_str(), O_RDWR | O_NOCTTY);
      if (slave < 0 || ::dup2(slave, 1) < 0) return std::string("no terminal");
      auto console = MakeRealConsole(false, term);
      if (dynamic_cast<TerminalConsole*>(console.get())) return std::string("terminal");
      return std::string(dynamic_cast<PlainConsole*>(console.get()) ? "plain" : "other");
    });
    EXPECT_EQ(result, term != nullptr && std::string(term) == "dumb" ? "plain" : "terminal");
  }
  ::close(master);
}

TEST(PlainConsole, EachPositionedWriteStartsALine) {
  Capture out;
  {
    PlainConsole console(out.fd(), false);
    EXPECT_EQ(StartTwice(console), "1,1 1,1");
    console.Put(24, 1, "Trackr 2.13  status");
    console.Put(24, 1, "> N0CALL de N0HOST");  // the same place again: a new line
    console.Put(24, 1, "");                    // shows nothing, breaks nothing
    // "> N0CALL de N0HOST" is 18 characters from column 1, so column 19 is exactly where the
    // output stands and no line break is due.
    console.Put(24, 19, " 73");                // where the output stands: appended
    console.Put(10, 5, "elsewhere");
    console.Flush();
    EXPECT_EQ(out.Take(), "Trackr 2.13  status\n> N0CALL de N0HOST 73\nelsewhere");
  }
  EXPECT_EQ(out.Take(), "\n");  // the open line is ended for the shell prompt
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
    // Fills the row to its last column. The scroll after it ends that line once, so "y" follows
    // directly without an empty line between.
    console.Put(25, 1, std::string(80, 'x'));
    console.Scroll();  // a full row wraps onto the bottom row again
    console.Put(25, 1, "y");
    console.EndLine();
    // The line has been ended already, so this scroll adds nothing.
    console.Scroll();
    console.Put(25, 1, "z");
    // Ends the open line "z"; the second Clear finds no open line and writes nothing.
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
      // The length is given because the text holds a zero byte, at which a plain literal would
      // stop.
      console.Put(5, 3, std::string("a\x1b[2J\x07\r\0b", 9));
      console.PlaceCursor({5, 81});
      console.Bell();
      console.Scroll();
      // 0x7F and 0x9B lie outside the range below 0x20 but act as controls on some terminals, so
      // they must be replaced as well.
      console.Put(6, 1, "\x7f\x1b\x9b");
      console.EndLine();
    }
    std::string bytes = out.Take();
    EXPECT_EQ(bytes, utf8 ? "a←[2J•♪␀b\n⌂←¢\n" : "a?[2J???b\n???\n");
    for (char c : bytes) {
      // Where char is signed, the bytes of a UTF-8 glyph are negative and would wrongly count as
      // below 0x20.
      auto byte = static_cast<unsigned char>(c);
      EXPECT_FALSE((byte < 0x20 && c != '\n') || byte == 0x7F) << static_cast<int>(byte);
    }
  }
}

}  // namespace
}  // namespace trackr
