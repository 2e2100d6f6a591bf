// System calls of the built program failing one at a time, through strace's fault injection:
// failures that a full disk or a refused file cannot make, and failures during the handling of
// another. Whatever fails, the run says so, keeps its input and leaves only whole files, and the
// next run carries on cleanly from them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "e2e/fault_board.h"

namespace trackr::testing {
namespace {

// The board's shell limits a file to 64 KiB; SIGXFSZ at its default action, which the run
// ignores itself, so a write past the limit fails part way as on a full disk.
constexpr char kFileSizeLimit[] = "trap - XFSZ; ulimit -f 128; ";

class InjectedFaults : public FaultBoardTest {
 protected:
  void SetUp() override {
#ifdef TRACKR_SANITIZED
    // The sanitizers' runtime makes system calls of its own, which the injection would hit.
    GTEST_SKIP() << "fault injection runs on the plain build";
#endif
    CommandResult probe =
        RunShell("strace -f -o /dev/null -e trace=chdir -e inject=chdir:error=EIO:when=1 true");
    if (probe.exit_status != 0) GTEST_SKIP() << "strace cannot trace here: " << probe.output;
  }

  // A file's bytes, or "<none>" when there is no such file.
  std::string BytesOf(const std::string& name) {
    return FileExists(dir_.File(name)) ? ReadFileBytes(dir_.File(name)) : "<none>";
  }

  // Empties the board's directory, for a board made afresh.
  void Clear() {
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      std::filesystem::remove_all(entry.path());
    }
  }

  // The numbers that strace's when= gives the calls to `syscall` of a run on the board as it
  // stands (counted from 1) whose trace lines hold `marker`; a descriptor stands in them with
  // its path, as in "5</tmp/board/ECHO.OUT>". The run changes the board.
  std::vector<int> CallsTo(const std::string& syscall, const std::string& marker) {
    const std::string trace = trace_dir_.File("trace");
    RunTrackrIn(dir_.path(), "", "strace -f -y -o " + trace + " -e trace=" + syscall);
    std::ifstream lines(trace);
    std::vector<int> found;
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
      if (line.find(" " + syscall + "(") == std::string::npos) continue;
      ++number;
      if (line.find(marker) != std::string::npos) found.push_back(number);
    }
    return found;
  }

  // The program with the calls to `syscall` numbered by `when` (strace's when=: "3", or "1+"
  // for every one) failing with `error`.
  CommandResult RunFailing(const std::string& syscall, const std::string& error,
                           const std::string& when, const std::string& shell_prefix = "") {
    return RunTrackrIn(dir_.path(), "",
                       shell_prefix + "strace -f -o /dev/null -e trace=" + syscall +
                           " -e inject=" + syscall + ":error=" + error + ":when=" + when);
  }

  ScratchDir trace_dir_;
};

// A file made by an open that then failed, or whose first write failed, goes again: left empty,
// the next run would take an empty log for one with its header, and never write one.
TEST_F(InjectedFaults, AFileMadeForAFailedOpenOrWriteGoesAgain) {
  const struct {
    const char* situation;
    const char* syscall;
    const char* file;
    int answered;  // by the failing run
  } cases[] = {
      {"the header of a new log", "pwrite64", "TRACKR.LOG", 0},
      {"the fstat after making the log", "newfstatat", "TRACKR.LOG", 0},
      {"the first reply of a new reply file", "pwrite64", "ECHO.OUT", 0},
      {"the fstat after making the reply file", "newfstatat", "ECHO.OUT", 0},
      {"the fstat after making the error log", "newfstatat", "ERROR.LOG", 2},
  };
  // The input ends in 62 after two messages, so every run makes an error record too.
  const auto board = [&] {
    Clear();
    Board(2);
    WriteFileBytes(dir_.File("ECHO.IN"), Message(0) + Message(1) + "SP ECHO < N0LATE\r\n");
  };
  const std::string late_record = ErrorRecord(62, Entry(1) + std::string(40, ' '));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.situation);
    board();
    std::vector<int> calls = CallsTo(c.syscall, std::string("/") + c.file + ">");
    if (calls.empty()) GTEST_SKIP() << "this C library calls no " << c.syscall;
    board();
    CommandResult result = RunFailing(c.syscall, "EIO", std::to_string(calls.front()));
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_FALSE(FileExists(dir_.File(c.file)));
    if (std::string(c.file) == "ERROR.LOG") {
      EXPECT_NE(result.output.find("trackr: cannot write ERROR.LOG: Device I/O error"),
                std::string::npos)
          << result.output;
    } else {
      EXPECT_NE(result.output.find("Execution Error # 57"), std::string::npos) << result.output;
      EXPECT_EQ(Read("ERROR.LOG"), ErrorRecord(57, ""));
    }
    // The next run makes the file as it makes a missing one: the log with its header.
    EXPECT_EQ(RunTrackrIn(dir_.path()).exit_status, 0);
    EXPECT_EQ(Read("TRACKR.LOG"), kHeader + Entries(0, c.answered) + Entries(0, 2));
    EXPECT_EQ(Read("ECHO.OUT"), Replies(0, c.answered) + Replies(0, 2));
    EXPECT_TRUE(Read("ERROR.LOG").ends_with(late_record));
  }
}

// The disk fills up in the middle of a reply, and then cutting the file back fails too: once,
// and then every time. A cut-back that failed once is tried again; a part left behind by one
// that always failed is cut by the next run before its first reply, so no reply of it runs on
// from part of another ("YouSP N0C3...").
TEST_F(InjectedFaults, PartOfAReplyLeftByAFailedCutBackNeverStartsAnother) {
  for (const char* when : {"1", "1+"}) {
    SCOPED_TRACE(std::string("ftruncate failing at when=") + when);
    Clear();
    std::string input = Board(600);
    CommandResult result = RunFailing("ftruncate", "EIO", when, kFileSizeLimit);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_NE(result.output.find("Execution Error # 61  Disk full"), std::string::npos);
    EXPECT_EQ(BytesOf("ECHO.IN"), input);
    std::string log = Read("TRACKR.LOG");
    int answered = static_cast<int>(CountOf(log, " ** OK **\r\n"));
    ASSERT_GT(answered, 10);
    ASSERT_LT(answered, 600);
    std::string replies = Read("ECHO.OUT");
    if (std::string(when) == "1") {
      EXPECT_EQ(replies, Replies(0, answered));
    } else {
      // What the full disk took of the next reply is still there.
      ASSERT_TRUE(replies.starts_with(Replies(0, answered)));
      ASSERT_GT(replies.size(), Replies(0, answered).size());
    }
    EXPECT_EQ(RunTrackrIn(dir_.path()).exit_status, 0);
    EXPECT_EQ(Read("ECHO.OUT"), Replies(0, answered) + Replies(0, 600));
    EXPECT_EQ(Read("TRACKR.LOG"), kHeader + Entries(0, answered) + Entries(0, 600));
    EXPECT_FALSE(FileExists(dir_.File("ECHO.IN")));
  }
}

// A stat or a removal that fails for want of memory or through the device is no missing file:
// the run reports the cause, not 53 "File NOT found", and keeps its input.
TEST_F(InjectedFaults, AFailedStatOrRemovalOfTheInputIsNoMissingFile) {
  const struct {
    const char* situation;
    const char* syscall;
    const char* error;
    int code;
  } cases[] = {
      {"the last stat of the input, at its deletion", "newfstatat", "ENOMEM", 14},
      {"the removal of the input", "unlink", "ENOMEM", 14},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.situation) + " failing with " + c.error);
    Clear();
    Board(3);
    std::vector<int> calls = CallsTo(c.syscall, "\"ECHO.IN\"");
    if (calls.empty()) GTEST_SKIP() << "this C library calls no " << c.syscall;
    Clear();
    std::string input = Board(3);
    CommandResult result = RunFailing(c.syscall, c.error, std::to_string(calls.back()));
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_NE(result.output.find("Execution Error # " + std::to_string(c.code)), std::string::npos)
        << result.output;
    EXPECT_EQ(BytesOf("ECHO.IN"), input);
    EXPECT_EQ(Read("ERROR.LOG"), ErrorRecord(c.code, Entry(2) + std::string(40, ' ')));
    EXPECT_EQ(Read("ECHO.OUT"), Replies(0, 3));
  }
}

// A close that fails after a write (as NFS reports a write that never reached the file) is a
// failed write: the run does not end as if all went well and delete its input. A failed close of
// a file that was only read loses nothing, and the run goes on.
TEST_F(InjectedFaults, AFailedCloseOfAFileWrittenKeepsTheInput) {
  const std::string earlier = DosLines({"SP N0Z < N0HOST", "earlier", "/EX"});
  const struct {
    const char* situation;
    const char* file;
    std::size_t close;  // which of the file's closes fails, from 0
    bool fails;
  } cases[] = {
      {"the reply file, after the first reply (after its mark)", "ECHO.OUT", 1, true},
      {"the log, after the first entry (after its probe and its mark)", "TRACKR.LOG", 2, true},
      {"the input, after its probe", "ECHO.IN", 0, false},
  };
  const auto board = [&] {
    Clear();
    std::string input = Board(3);
    WriteFileBytes(dir_.File("ECHO.OUT"), earlier);
    WriteFileBytes(dir_.File("TRACKR.LOG"), kHeader);
    return input;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.situation);
    board();
    std::vector<int> calls = CallsTo("close", std::string("/") + c.file + ">");
    ASSERT_GT(calls.size(), c.close);
    std::string input = board();
    CommandResult result = RunFailing("close", "EIO", std::to_string(calls[c.close]));
    EXPECT_EQ(result.exit_status, 0);
    if (c.fails) {
      EXPECT_NE(result.output.find("Execution Error # 57"), std::string::npos) << result.output;
      EXPECT_EQ(BytesOf("ECHO.IN"), input);
      EXPECT_TRUE(Read("ERROR.LOG").starts_with("*** Trackr *** Execution error # 57\r\n"));
      // Only the closing failed: what was written stays, whole.
      EXPECT_EQ(Read("ECHO.OUT"), earlier + Reply(0));
    } else {
      EXPECT_EQ(result.output.find("Execution Error"), std::string::npos) << result.output;
      EXPECT_FALSE(FileExists(dir_.File("ECHO.IN")));
      EXPECT_FALSE(FileExists(dir_.File("ERROR.LOG")));
      EXPECT_EQ(Read("ECHO.OUT"), earlier + Replies(0, 3));
    }
  }
}

}  // namespace
}  // namespace trackr::testing
