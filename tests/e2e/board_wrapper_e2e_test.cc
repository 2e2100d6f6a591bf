// The wrapper a board runs every minute: the board's export file in, Trackr's replies out to the
// board's import file, the activity log to the operator; nothing lost when a step fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/e2e_support.h"

namespace trackr::testing {
namespace {

// A message as the board exports it.
std::string Exported(const std::string& from, const std::string& title) {
  return DosLines({"SP ECHO @ SVCOUT < " + from + " $104_N0BBS", title,
                   "R:261222/2013Z @:N0BBS.#LOC.NJ.USA.NOAM #:104 $:104_N0BBS", "", "hello",
                   "/EX"});
}

std::string Answer(const std::string& from, const std::string& service = "ECHO") {
  return ReplyText({.call = from + "@N0BBS.#LOC.NJ.USA.NOAM",
                    .routes = {"261222/2013Z @:N0BBS.#LOC.NJ.USA.NOAM #:104 $:104_N0BBS"},
                    .service = service,
                    .sign = "N0BBS"});
}

class BoardWrapper : public ::testing::Test {
 protected:
  BoardWrapper() {
    std::filesystem::create_directories(dir_.File("trackr"));
    std::filesystem::create_directories(dir_.File("fbb"));
    WriteFileBytes(dir_.File("trackr/PARMS.QX"), "QX_SIGN=N0BBS\r\n");
  }

  CommandResult Wrap(const std::string& arguments) {
    return RunShell("XDG_RUNTIME_DIR=/nonexistent " + std::string(TRACKR_SOURCE_DIR) +
                    "/board/trackr-board --trackr " + TRACKR_BINARY + " --dir " +
                    dir_.File("trackr") + " --import " + dir_.File("fbb/mail.in") + " " +
                    arguments + " </dev/null");
  }
  std::string Export(const std::string& service = "echo") {
    return "--export " + dir_.File("fbb/" + service + ".out");
  }
  std::string Read(const std::string& name) { return Masked(ReadFileBytes(dir_.File(name))); }
  bool Exists(const std::string& name) { return FileExists(dir_.File(name)); }

  ScratchDir dir_;
};

TEST_F(BoardWrapper, MessagesInRepliesOut) {
  WriteFileBytes(dir_.File("fbb/echo.out"), Exported("N0USR", "hi") + Exported("N0TWO", "t"));
  CommandResult result = Wrap(Export());
  EXPECT_EQ(result.exit_status, 0) << result.output;
  EXPECT_EQ(Read("fbb/mail.in"), Answer("N0USR") + Answer("N0TWO"));
  EXPECT_FALSE(Exists("fbb/echo.out"));
  EXPECT_FALSE(Exists("trackr/ECHO.IN"));
  EXPECT_FALSE(Exists("trackr/ECHO.OUT"));
  // With nothing exported, a run does nothing and says nothing.
  std::filesystem::remove(dir_.File("fbb/mail.in"));
  result = Wrap(Export());
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output, "");
  EXPECT_FALSE(Exists("fbb/mail.in"));
}

// The board has not taken the last import yet: the replies wait for the next run, and a second
// mailbox's replies join them in the order they were written.
TEST_F(BoardWrapper, RepliesWaitWhileTheBoardHasNotTakenTheLastImport) {
  WriteFileBytes(dir_.File("fbb/mail.in"), "not yet taken\r\n");
  WriteFileBytes(dir_.File("fbb/echo.out"), Exported("N0USR", "hi"));
  WriteFileBytes(dir_.File("fbb/ping.out"), Exported("N0TWO", "t"));
  CommandResult echo = Wrap(Export());
  CommandResult ping = Wrap(Export("ping") + " --service PING");
  EXPECT_EQ(echo.exit_status, 0);
  EXPECT_NE(echo.output.find("has not taken"), std::string::npos) << echo.output;
  EXPECT_EQ(ping.exit_status, 0);
  EXPECT_EQ(ReadFileBytes(dir_.File("fbb/mail.in")), "not yet taken\r\n");
  EXPECT_EQ(Read("trackr/ECHO.OUT"), Answer("N0USR"));
  EXPECT_EQ(Read("trackr/PING.OUT"), Answer("N0TWO", "PING"));

  std::filesystem::remove(dir_.File("fbb/mail.in"));  // the board took it
  EXPECT_EQ(Wrap(Export()).exit_status, 0);
  EXPECT_EQ(Read("fbb/mail.in"), Answer("N0USR"));
  std::filesystem::remove(dir_.File("fbb/mail.in"));
  EXPECT_EQ(Wrap(Export("ping") + " --service PING").exit_status, 0);
  EXPECT_EQ(Read("fbb/mail.in"), Answer("N0TWO", "PING"));
  EXPECT_FALSE(Exists("trackr/PING.OUT"));
}

// A run that fails keeps its input; the wrapper sets it aside under a dated name, so the next
// minute does not answer its messages again, and still hands on the replies written.
TEST_F(BoardWrapper, AFailedRunsInputIsSetAside) {
  std::string input = Exported("N0USR", "hi") + "SP ECHO @ SVCOUT < N0CUT $105_N0BBS\r\n";
  WriteFileBytes(dir_.File("fbb/echo.out"), input);
  CommandResult result = Wrap(Export());
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_NE(result.output.find("was not answered to its end"), std::string::npos) << result.output;
  EXPECT_EQ(Read("fbb/mail.in"), Answer("N0USR"));
  EXPECT_FALSE(Exists("trackr/ECHO.IN"));
  int aside = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.File("trackr"))) {
    if (entry.path().filename().string().starts_with("ECHO.IN.FAILED-")) {
      ++aside;
      EXPECT_EQ(ReadFileBytes(entry.path()), input);
    }
  }
  EXPECT_EQ(aside, 1);
  EXPECT_TRUE(Exists("trackr/ERROR.LOG"));
}

// The activity log goes to the operator as a message, closed with its end line; the next run
// begins a new log.
TEST_F(BoardWrapper, TheActivityLogIsHandedToTheOperator) {
  WriteFileBytes(dir_.File("fbb/echo.out"), Exported("N0USR", "hi"));
  ASSERT_EQ(Wrap(Export()).exit_status, 0);
  std::string log = ReadFileBytes(dir_.File("trackr/TRACKR.LOG"));
  std::filesystem::remove(dir_.File("fbb/mail.in"));
  CommandResult result = Wrap("--log");
  EXPECT_EQ(result.exit_status, 0) << result.output;
  EXPECT_EQ(ReadFileBytes(dir_.File("fbb/mail.in")), log + "/EX\r\n");
  EXPECT_FALSE(Exists("trackr/TRACKR.LOG"));
  EXPECT_FALSE(Exists("trackr/TRACKR.LOG.HANDED"));

  std::filesystem::remove(dir_.File("fbb/mail.in"));
  WriteFileBytes(dir_.File("fbb/echo.out"), Exported("N0TWO", "t"));
  ASSERT_EQ(Wrap(Export()).exit_status, 0);
  EXPECT_TRUE(Read("trackr/TRACKR.LOG").starts_with("SP N0BBS < N0BBS\r\nTRACKR log >"));
}

// The wrapper's own failures: a clear message, status 1, and every message still somewhere.
TEST_F(BoardWrapper, ItsOwnFailuresLoseNothing) {
  WriteFileBytes(dir_.File("fbb/echo.out"), Exported("N0USR", "hi"));
  CommandResult result = RunShell(std::string(TRACKR_SOURCE_DIR) + "/board/trackr-board --dir " +
                                  dir_.File("trackr") + " --import " +
                                  dir_.File("nowhere/mail.in") + " " + Export() + " --trackr " +
                                  TRACKR_BINARY + " </dev/null");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_NE(result.output.find("keeps the replies"), std::string::npos) << result.output;
  EXPECT_EQ(Read("trackr/ECHO.OUT"), Answer("N0USR"));

  WriteFileBytes(dir_.File("fbb/echo.out"), Exported("N0TWO", "t"));
  result = RunShell(std::string(TRACKR_SOURCE_DIR) + "/board/trackr-board --dir " +
                    dir_.File("trackr") + " --import " + dir_.File("fbb/mail.in") + " " +
                    Export() + " --trackr /nonexistent/trackr </dev/null");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_NE(result.output.find("could not be run; the messages are in"), std::string::npos)
      << result.output;
  EXPECT_EQ(ReadFileBytes(dir_.File("trackr/ECHO.IN")), Exported("N0TWO", "t"));

  for (const char* arguments : {"", "--dir /nonexistent --import x --log", "--service TOO_LONG_"}) {
    result = RunShell(std::string(TRACKR_SOURCE_DIR) + "/board/trackr-board " + arguments);
    EXPECT_NE(result.exit_status, 0) << arguments;
    EXPECT_NE(result.output.find("trackr-board"), std::string::npos) << result.output;
  }
}

}  // namespace
}  // namespace trackr::testing
