#include "platform/terminal_console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "base/unique_fd.h"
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

// A pseudo-terminal for a child to take as its controlling terminal. The test keeps the master
// side, which never answers, and a descriptor of its own on the slave side to look at the modes.
class PseudoTerminal {
 public:
  PseudoTerminal() : master_(::posix_openpt(O_RDWR | O_NOCTTY)) {
    if (!master_.valid() || ::grantpt(master_.get()) != 0 || ::unlockpt(master_.get()) != 0) return;
    name_ = ::ptsname(master_.get());
    slave_ = UniqueFd(::open(name_.c_str(), O_RDWR | O_NOCTTY));
  }
  bool valid() const { return slave_.valid(); }
  int slave() const { return slave_.get(); }
  termios Modes() const {
    termios modes{};
    ::tcgetattr(slave_.get(), &modes);
    return modes;
  }
  // What the terminal was sent so far.
  std::string Sent() const {
    std::string sent;
    char buffer[64];
    pollfd ready{master_.get(), POLLIN, 0};
    while (::poll(&ready, 1, 0) > 0) {
      ssize_t count = ::read(master_.get(), buffer, sizeof buffer);
      if (count <= 0) break;
      sent.append(buffer, static_cast<std::size_t>(count));
    }
    return sent;
  }
  // What the terminal sent that nobody has read: what the next reader (the shell) would get.
  int Unread() const {
    int count = 0;
    return ::ioctl(slave_.get(), FIONREAD, &count) == 0 ? count : -1;
  }
  // The terminal's side answers, as it does a cursor query.
  bool Answer(std::string_view bytes) const {
    return ::write(master_.get(), bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  // In a child: a session of its own with this terminal as its controlling one; the descriptor,
  // invalid when the terminal was refused.
  UniqueFd TakeAsControllingTerminal() const {
    ::setsid();
    UniqueFd fd(::open(name_.c_str(), O_RDWR));
    if (fd.valid() && ::ioctl(fd.get(), TIOCSCTTY, 0) != 0) fd.Close();
    return fd;
  }

 private:
  UniqueFd master_;
  std::string name_;
  UniqueFd slave_;
};

// Ctrl-C while the query waits on a terminal that never answers: the terminal gets its modes
// back, and the signal still ends the process (or stays ignored where it was, as under nohup).
// The terminal's output is held, as after Ctrl-S, so the question cannot even go out: the child
// stands in the query with the modes changed until the signal comes, however slow the machine.
// An answer already waiting when the signal ends the process is not left for the shell.
TEST(TerminalConsole, ASignalDuringTheQueryGivesTheTerminalItsModesBack) {
  const struct {
    const char* situation;
    void (*disposition)(int);
    bool dies;
  } cases[] = {
      {"SIGINT at its default", SIG_DFL, true},
      {"SIGINT ignored", SIG_IGN, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.situation);
    PseudoTerminal pty;
    if (!pty.valid()) GTEST_SKIP() << "no pseudo-terminals here";
    const termios before = pty.Modes();
    ASSERT_EQ(before.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));
    ASSERT_EQ(::tcflow(pty.slave(), TCOOFF), 0);
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    UniqueFd report_in(report[0]), report_out(report[1]);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      report_in.Close();
      ::signal(SIGINT, c.disposition);
      UniqueFd terminal = pty.TakeAsControllingTerminal();
      if (!terminal.valid()) ::_exit(2);
      TerminalConsole console(terminal.get(), false);
      std::string result = testing::StartTwice(console);
      struct sigaction handling {};
      ::sigaction(SIGINT, nullptr, &handling);
      if (handling.sa_handler != c.disposition) result += " SIGINT handling changed";
      if (::write(report_out.get(), result.data(), result.size()) < 0) ::_exit(3);
      ::_exit(0);
    }
    report_out.Close();
    // Wait until the child has changed the modes, then press Ctrl-C.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((pty.Modes().c_lflag & ICANON) != 0 && std::chrono::steady_clock::now() < deadline) {
      ::usleep(1000);
    }
    EXPECT_EQ(pty.Modes().c_lflag & (ICANON | ECHO), 0u) << "the query never started";
    if (c.dies) {
      EXPECT_TRUE(pty.Answer("\x1b[7;12R"));
    }
    ::kill(child, SIGINT);
    // An ignored signal leaves the child waiting for its question to go out.
    if (!c.dies) ::tcflow(pty.slave(), TCOON);
    int status = 0;
    ::waitpid(child, &status, 0);
    const termios after = pty.Modes();
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
    EXPECT_EQ(after.c_cc[VTIME], before.c_cc[VTIME]);
    EXPECT_EQ(pty.Unread(), 0);
    std::string result;
    char buffer[64];
    for (ssize_t count; (count = ::read(report_in.get(), buffer, sizeof buffer)) > 0;) {
      result.append(buffer, static_cast<std::size_t>(count));
    }
    if (c.dies) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
      EXPECT_EQ(result, "25,1 25,1");  // no answer: the bottom of the screen
    }
  }
}

// The answer comes after the query gave up: while the question was held (Ctrl-S) past the
// time-out, the terminal answered. It is not left for the next reader, where it would land in
// the shell's next line.
TEST(TerminalConsole, AnAnswerAfterTheTimeOutIsNotLeftForTheNextReader) {
  PseudoTerminal pty;
  if (!pty.valid()) GTEST_SKIP() << "no pseudo-terminals here";
  ASSERT_EQ(::tcflow(pty.slave(), TCOOFF), 0);
  std::string result = testing::InChild(
      [&] {
        UniqueFd terminal = pty.TakeAsControllingTerminal();
        if (!terminal.valid()) return std::string("no terminal");
        TerminalConsole console(terminal.get(), false);
        return testing::StartTwice(console);
      },
      [&] {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while ((pty.Modes().c_lflag & ICANON) != 0 && std::chrono::steady_clock::now() < deadline) {
          ::usleep(1000);
        }
        EXPECT_EQ(pty.Modes().c_lflag & ICANON, 0u) << "the query never started";
        ::usleep(600000);  // well past the query's 250 ms
        EXPECT_TRUE(pty.Answer("\x1b[7;12R"));
        ::tcflow(pty.slave(), TCOON);
      });
  EXPECT_EQ(result, "25,1 25,1");  // given up: the bottom of the screen
  EXPECT_EQ(pty.Unread(), 0);
  EXPECT_EQ(pty.Modes().c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));
}

// With SIGTTOU ignored, as a run has it, nothing stops a background job that changes the
// terminal's modes: the query itself must see that another job has the terminal and not ask.
TEST(TerminalConsole, DoesNotAskFromTheBackground) {
  PseudoTerminal pty;
  if (!pty.valid()) GTEST_SKIP() << "no pseudo-terminals here";
  std::string result = testing::InChild([&] {
    UniqueFd terminal = pty.TakeAsControllingTerminal();
    if (!terminal.valid()) return std::string("no terminal");
    // The session's leader keeps the foreground; the query runs in a job of its own.
    return testing::InChild([&] {
      ::setpgid(0, 0);
      ::signal(SIGTTOU, SIG_IGN);
      TerminalConsole console(terminal.get(), false);
      return testing::StartTwice(console);
    });
  });
  EXPECT_EQ(result, "25,1 25,1");
  EXPECT_EQ(pty.Sent(), "");
}

}  // namespace
}  // namespace trackr
