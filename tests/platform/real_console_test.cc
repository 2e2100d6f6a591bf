/*
 * Checks which console MakeRealConsole builds for the current standard output, and when its output
 * is written. Each scenario runs in a forked child that puts a pipe, pseudo-terminal or file in
 * place of descriptor 1, so the test runner keeps its own output. The child returns a short text,
 * which the parent compares.
 */
#include "platform/real_console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "in_child.h"
#include "platform/plain_console.h"
#include "platform/terminal_console.h"

namespace trackr {
namespace {

TEST(MakeRealConsole, ChoosesTheFaceByWhatStandardOutputIs) {
  std::string result = testing::InChild([] {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0 || ::dup2(pipe_fds[1], 1) < 0) return std::string("no pipe");
    auto console = MakeRealConsole(false, "xterm");
    return std::string(dynamic_cast<PlainConsole*>(console.get()) ? "plain" : "other");
  });
  EXPECT_EQ(result, "plain");

  // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test runner.
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
  // Copied at once, since ptsname may return a static buffer that a later call overwrites.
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
    // A null term must be ruled out before a std::string is built from it; it expects a terminal,
    // as "xterm" does.
    EXPECT_EQ(result, term != nullptr && std::string(term) == "dumb" ? "plain" : "terminal");
  }
  ::close(master);
}

// Into a file a status line waits for its batch; into a pipe it goes at once.
TEST(MakeRealConsole, PacesOutputIntoAFileOnly) {
  std::string result = testing::InChild([] {
    char path[] = "/tmp/trackr-console-XXXXXX";
    int file = ::mkstemp(path);
    if (file < 0 || ::dup2(file, 1) < 0) return std::string("no file");
    ::unlink(path);
    auto console = MakeRealConsole(false, "xterm");
    console->Put(24, 1, "SRV>:one");
    console->Flush();
    // Seeking to the end returns the file's size, here 0 because the flushed text is still
    // waiting.
    std::string seen = std::to_string(::lseek(file, 0, SEEK_END)) + " ";
    console->WriteOut();
    return seen + std::to_string(::lseek(file, 0, SEEK_END));
  });
  // "SRV>:one" has 8 bytes, and the line end added by WriteOut makes 9.
  EXPECT_EQ(result, "0 9");  // the line, ended for what another stream says next

  result = testing::InChild([] {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0 || ::dup2(pipe_fds[1], 1) < 0) return std::string("no pipe");
    auto console = MakeRealConsole(false, "xterm");
    console->Put(24, 1, "SRV>:one");
    console->Flush();
    char bytes[16];
    // The read would block if Flush had written nothing, as this process still holds the write
    // end. It returns 8: the line stays open, without a newline.
    return std::to_string(::read(pipe_fds[0], bytes, sizeof bytes));
  });
  EXPECT_EQ(result, "8");
}

}  // namespace
}  // namespace trackr
