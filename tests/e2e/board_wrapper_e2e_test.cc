// The built trackr-board as a board runs it: the real export and import files, a real writer
// holding the export open, and a real Trackr run started by hand holding the board directory's
// lock. Every other case of the wrapper runs on the in-memory platform (tests/board).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_support.h"
#include "run/status_line.h"

namespace trackr::testing {
namespace {

constexpr char kRoute[] = "261222/2013Z @:N0BBS.#LOC.NJ.USA.NOAM #:104 $:104_N0BBS";

// A message as the board exports it.
std::string Exported(const std::string& from, const std::string& title,
                     const std::string& body = "hello") {
  return DosLines({"SP ECHO @ SVCOUT < " + from + " $104_N0BBS", title, std::string("R:") + kRoute,
                   "", body, "/EX"});
}

std::string Answer(const std::string& from, const std::string& service = "ECHO") {
  return ReplyText({.call = from + "@N0BBS.#LOC.NJ.USA.NOAM",
                    .routes = {kRoute},
                    .service = service,
                    .sign = "N0BBS"});
}

// Messages from N0U<first> to N0U<end - 1>, and their replies.
std::string ExportedRange(int first, int end) {
  std::string text;
  for (int i = first; i < end; ++i) text += Exported("N0U" + std::to_string(i), "t");
  return text;
}
std::string Answers(int first, int end) {
  std::string text;
  for (int i = first; i < end; ++i) text += Answer("N0U" + std::to_string(i));
  return text;
}

// A process that writes the export as a board may: the first part, then, holding the file open,
// the rest when told to.
class BoardWriter {
 public:
  BoardWriter(const std::string& path, const std::string& first, const std::string& rest) {
    int ready[2], go[2];
    if (::pipe(ready) != 0 || ::pipe(go) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ == 0) {
      int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
      bool wrote = fd >= 0 && ::write(fd, first.data(), first.size()) == ssize_t(first.size());
      char byte = wrote ? 'r' : 'x';
      if (::write(ready[1], &byte, 1) != 1 || ::read(go[0], &byte, 1) != 1) ::_exit(1);
      ::_exit(::write(fd, rest.data(), rest.size()) == ssize_t(rest.size()) ? 0 : 1);
    }
    ::close(ready[1]);
    ::close(go[0]);
    go_ = go[1];
    char byte = 0;
    ready_ = ::read(ready[0], &byte, 1) == 1 && byte == 'r';
    ::close(ready[0]);
  }
  ~BoardWriter() {
    if (pid_ > 0) Finish();
  }
  bool ready() const { return ready_; }
  // Writes the rest, closes the file and ends; true when all of it was written.
  bool Finish() {
    char byte = 'g';
    bool told = ::write(go_, &byte, 1) == 1;
    ::close(go_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return told && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  pid_t pid_ = -1;
  int go_ = -1;
  bool ready_ = false;
};

class BoardWrapper : public ::testing::Test {
 protected:
  BoardWrapper() {
    std::filesystem::create_directories(dir_.File("trackr"));
    std::filesystem::create_directories(dir_.File("fbb"));
    WriteFileBytes(dir_.File("trackr/PARMS.QX"), "QX_SIGN=N0BBS\r\n");
  }

  std::string WrapCommand(const std::string& arguments) {
    return "env XDG_RUNTIME_DIR=/nonexistent " + std::string(TRACKR_BOARD_BINARY) +
           " --dir=" + dir_.File("trackr") + " --import " + dir_.File("fbb/mail.in") + " " +
           arguments + " </dev/null";
  }
  CommandResult Wrap(const std::string& arguments) { return RunShell(WrapCommand(arguments)); }
  std::future<CommandResult> WrapInBackground(const std::string& arguments) {
    std::string command = WrapCommand(arguments);
    return std::async(std::launch::async, [command] { return RunShell(command); });
  }
  std::string Export() { return "--export " + dir_.File("fbb/echo.out"); }

  std::string Read(const std::string& name) { return Masked(ReadFileBytes(dir_.File(name))); }
  bool Exists(const std::string& name) { return FileExists(dir_.File(name)); }
  // The names in a directory of the scratch tree, sorted.
  std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.File(folder))) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  ScratchDir dir_;
};

TEST_F(BoardWrapper, MessagesInRepliesOut) {
  WriteFileBytes(dir_.File("fbb/echo.out"), Exported("N0USR", "hi") + Exported("N0TWO", "t"));
  CommandResult result = Wrap(Export());
  EXPECT_EQ(result.exit_status, 0) << result.output;
  EXPECT_EQ(Read("fbb/mail.in"), Answer("N0USR") + Answer("N0TWO"));
  EXPECT_EQ(Names("fbb"), std::vector<std::string>{"mail.in"});
  EXPECT_EQ(Names("trackr"), (std::vector<std::string>{".trackr.lock", "PARMS.QX", "TRACKR.LOG"}));
  // With nothing exported, a run does nothing and says nothing.
  std::filesystem::remove(dir_.File("fbb/mail.in"));
  result = Wrap(Export());
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output, "");
  EXPECT_FALSE(Exists("fbb/mail.in"));
}

// A trackr started by hand holds the board directory's lock: a wrapper with a short wait gives up,
// names it and touches nothing; one that waits takes the export after that run, and both inputs are
// answered whole. A parent that holds the lock and starts the wrapper hands it down.
TEST_F(BoardWrapper, ItWaitsForARunStartedByHand) {
  WriteFileBytes(dir_.File("trackr/ECHO.IN"), ExportedRange(0, 3));
  WriteFileBytes(dir_.File("fbb/echo.out"), ExportedRange(3, 5));
  PausedRun by_hand(dir_.File("trackr"), "", true);
  ASSERT_TRUE(by_hand.WaitUntilStopped());

  CommandResult gave_up = Wrap(Export() + " --wait 1");
  EXPECT_EQ(gave_up.exit_status, 1);
  EXPECT_TRUE(std::regex_search(gave_up.output, std::regex("held by process [0-9]+ \\(trackr\\)")))
      << gave_up.output;
  EXPECT_EQ(ReadFileBytes(dir_.File("fbb/echo.out")), ExportedRange(3, 5));
  EXPECT_EQ(ReadFileBytes(dir_.File("trackr/ECHO.IN")), ExportedRange(0, 3));
  EXPECT_FALSE(Exists("fbb/mail.in"));

  std::future<CommandResult> waiting = WrapInBackground(Export());
  ASSERT_TRUE(WaitForProcessWithOpen(dir_.File("trackr/.trackr.lock"), "trackr-board"));
  EXPECT_EQ(ReadFileBytes(dir_.File("fbb/echo.out")), ExportedRange(3, 5));
  EXPECT_EQ(by_hand.Finish(), 0);
  CommandResult result = waiting.get();
  EXPECT_EQ(result.exit_status, 0) << result.output;
  EXPECT_EQ(Read("fbb/mail.in"), Answers(0, 5));

  std::filesystem::remove(dir_.File("fbb/mail.in"));
  WriteFileBytes(dir_.File("fbb/echo.out"), ExportedRange(5, 6));
  result = RunShell("flock " + dir_.File("trackr/.trackr.lock") + " " +
                    WrapCommand(Export() + " --wait 1"));
  EXPECT_EQ(result.exit_status, 0) << result.output;
  EXPECT_EQ(Read("fbb/mail.in"), Answers(5, 6));
}

// The board is still writing its export: a process holds it open for writing, as /proc shows.
// It stays where it is until the board is done.
TEST_F(BoardWrapper, AnExportIsTakenOnlyWhenTheBoardIsDone) {
  {
    BoardWriter writer(dir_.File("fbb/echo.out"), ExportedRange(0, 3), ExportedRange(3, 5));
    ASSERT_TRUE(writer.ready());
    CommandResult result = Wrap(Export());
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_TRUE(std::regex_search(result.output,
                                  std::regex("is still being written by process [0-9]+ \\(")))
        << result.output;
    EXPECT_EQ(ReadFileBytes(dir_.File("fbb/echo.out")), ExportedRange(0, 3));
    EXPECT_EQ(Names("fbb"), (std::vector<std::string>{"echo.out"}));
    EXPECT_FALSE(Exists("trackr/ECHO.IN"));
    EXPECT_TRUE(writer.Finish());
  }
  CommandResult result = Wrap(Export());
  EXPECT_EQ(result.exit_status, 0) << result.output;
  EXPECT_EQ(Read("fbb/mail.in"), Answers(0, 5));
}

// A wrong command line: what is wrong, then the usage, status 2, nothing touched; --help on
// standard output, --version Trackr's.
TEST_F(BoardWrapper, CommandLineHelpAndVersion) {
  WriteFileBytes(dir_.File("fbb/echo.out"), Exported("N0USR", "hi"));
  CommandResult wrong = Wrap(Export() + " --service=P.NG");
  EXPECT_EQ(wrong.exit_status, 2);
  EXPECT_TRUE(wrong.output.starts_with(
      "trackr-board: --service P.NG: a mailbox name is 1 to 8 letters A to Z (either case), "
      "digits, _ or -\nusage: trackr-board --dir DIR"))
      << wrong.output;
  EXPECT_EQ(Names("fbb"), std::vector<std::string>{"echo.out"});
  EXPECT_EQ(Names("trackr"), std::vector<std::string>{"PARMS.QX"});

  const std::string wrapper = TRACKR_BOARD_BINARY;
  CommandResult help = RunShell("{ " + wrapper + " --help 2>/dev/null; }");
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_TRUE(help.output.starts_with("usage: trackr-board --dir DIR")) << help.output;
  EXPECT_NE(help.output.find("See trackr-board(1)."), std::string::npos) << help.output;
  CommandResult version = RunShell(wrapper + " -V");
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_EQ(version.output, "trackr-board " TRACKR_VERSION " (Trackr   V2.13Ab)\n");
  CommandResult missing =
      RunShell(wrapper + " --dir " + dir_.File("nowhere") + " --import x --log");
  EXPECT_EQ(missing.exit_status, 1);
  EXPECT_EQ(missing.output, "trackr-board: " + dir_.File("nowhere") + " is not a directory\n");
}

}  // namespace
}  // namespace trackr::testing
