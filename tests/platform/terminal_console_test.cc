#include "platform/terminal_console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "in_child.h"
#include "platform/console_capture.h"

namespace trackr {
namespace {

using testing::Capture;
using testing::StartTwice;

TEST(TerminalConsole, SendsPlacedTextAndControlSequences) {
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
      // A move with nothing written after it is replaced by the next one; one with text stays.
      {[](ConsoleFace& f) {
         f.PlaceCursor({24, 1});
         f.Put(24, 1, "SRV>:x");
         f.PlaceCursor({24, 7});
       },
       "\x1b[24;1HSRV>:x\x1b[24;7H"},
      {[](ConsoleFace& f) {
         f.Put(2, 1, "a");
         f.PlaceCursor({5, 5});
         f.Scroll();
       },
       "\x1b[2;1Ha\x1b[25;1H\n"},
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
    console.Put(1, 1, "a\x07\x1b");
    console.Bell();
    EXPECT_EQ(out.Take(), "");
    console.Flush();
    EXPECT_EQ(out.Take(), "\x1b[1;1Ha??\a");
    console.PlaceCursor({2, 5});
  }
  EXPECT_EQ(out.Take(), "\x1b[2;5H");
}

TEST(TerminalConsole, ParsesTheCursorReport) {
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
  EXPECT_EQ(result, "25,1 25,1");
}

// The child's controlling terminal is a pseudo-terminal whose other side answers the query once;
// the second StartCursor must not ask again (it would get no answer).
TEST(TerminalConsole, AsksTheTerminalWhereTheCursorStandsOnce) {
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
        if (slave < 0 || ::ioctl(slave, TIOCSCTTY, 0) != 0) return std::string("no terminal");
        TerminalConsole console(slave, false);
        return StartTwice(console);
      },
      [&] {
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
          std::string answer = "\x1b[7;12R";
          EXPECT_EQ(::write(master, answer.data(), answer.size()),
                    static_cast<ssize_t>(answer.size()));
        }
      });
  ::close(master);
  EXPECT_EQ(asked, "\x1b[6n");
  EXPECT_EQ(result, "7,12 7,12");
}

}  // namespace
}  // namespace trackr
