// Real faults under the built program: a full disk, refused files, files vanishing under a
// running program, a kill. Each must be reported, recorded and survived, losing nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "e2e/e2e_support.h"
#include "e2e/fault_board.h"

namespace trackr::testing {
namespace {

using Faults = FaultBoardTest;

TEST_F(Faults, DiskFullWhileWritingTheReplies) {
  std::string input = Board(600);
  // A file-size limit as a board's shell may set it (64 KiB); SIGXFSZ at its default action,
  // which the run ignores itself so that the write fails as on a full disk.
  CommandResult result = RunTrackrIn(dir_.path(), "", "trap - XFSZ; ulimit -f 128;");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_NE(result.output.find("Execution Error # 61  Disk full"), std::string::npos);
  // After the screen, standard error says which file and why, in the system's words.
  EXPECT_TRUE(result.output.ends_with(
      "Execution Error # 61  Disk full\ntrackr: ECHO.OUT: cannot write: File too large (error "
      "61)\n"))
      << result.output;
  EXPECT_EQ(ReadFileBytes(dir_.File("ECHO.IN")), input);
  std::string log = Read("TRACKR.LOG");
  int answered = static_cast<int>(CountOf(log, " ** OK **\r\n"));
  ASSERT_GT(answered, 10);
  ASSERT_LT(answered, 600);
  EXPECT_EQ(log, kHeader + Entries(0, answered));
  // The reply that did not fit is taken back whole: the board never imports part of one.
  EXPECT_EQ(Read("ECHO.OUT"), Replies(0, answered));
  EXPECT_EQ(Read("ERROR.LOG"), ErrorRecord(61, Entry(answered - 1) + std::string(40, ' ')));
}

// A file system that is really full, not a size limit: a 256 KiB tmpfs. Every file the run
// leaves is whole, and the next run (after the board made room) carries on from there.
TEST_F(Faults, ReallyFullFileSystem) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  std::string input = Board(800);
  std::filesystem::create_directories(dir_.File("full"));
  std::filesystem::create_directories(dir_.File("after"));
  // A mount namespace of its own: the tmpfs goes with the shell, whatever becomes of the test.
  std::string script =
      "mount -t tmpfs -o size=256k tmpfs full || exit 99; cp ECHO.IN PARMS.QX full/"
      " && cd full && " TRACKR_BINARY
      " >/dev/null; cp ECHO.OUT TRACKR.LOG ERROR.LOG ../after/;"
      " rm -f ECHO.OUT && " TRACKR_BINARY " >/dev/null; cp ECHO.OUT ../after/SECOND.OUT";
  CommandResult result = RunShell("cd " + dir_.path() +
                                  " && export XDG_RUNTIME_DIR=/nonexistent;"
                                  " unshare -m sh -c '" +
                                  script + "'");
  if (result.exit_status == 99 || result.output.find("unshare") != std::string::npos) {
    GTEST_SKIP() << "no private tmpfs here: " << result.output;
  }
  std::string log = Masked(ReadFileBytes(dir_.File("after/TRACKR.LOG")));
  int answered = static_cast<int>(CountOf(log, " ** OK **\r\n"));
  ASSERT_GT(answered, 10);
  ASSERT_LT(answered, 800);
  std::string replies = Masked(ReadFileBytes(dir_.File("after/ECHO.OUT")));
  int replied = static_cast<int>(CountOf(replies, "\r\n/EX\r\n"));
  // The log entry may be the write that failed; then its reply stands without one.
  ASSERT_TRUE(replied == answered || replied == answered + 1) << replied << " " << answered;
  EXPECT_EQ(replies, Replies(0, replied));
  EXPECT_EQ(log, kHeader + Entries(0, answered));
  // The record did not fit either: there is none (not even an empty file), or a whole one.
  if (FileExists(dir_.File("after/ERROR.LOG"))) {
    EXPECT_EQ(Masked(ReadFileBytes(dir_.File("after/ERROR.LOG"))),
              ErrorRecord(61, Entry(answered - 1) + std::string(40, ' ')));
  }
  // With the replies taken away there is room for more, and they start on a line of their own.
  std::string second = Masked(ReadFileBytes(dir_.File("after/SECOND.OUT")));
  ASSERT_FALSE(second.empty());
  EXPECT_TRUE(Replies(0, 800).starts_with(second)) << second.substr(0, 200);
  EXPECT_TRUE(second.ends_with("\r\n/EX\r\n"));
}

TEST_F(Faults, DiskFullWhileWritingTheLog) {
  std::string input = Board(5);
  std::string old_log = "SP N0HOST < N0HOST\r\nTRACKR log >MM-DD-YYYY HH:MM:SS\r\n\r\n" +
                        std::string(65536 - 300, '.') + "\r\n";
  WriteFileBytes(dir_.File("TRACKR.LOG"), old_log);
  CommandResult result = RunTrackrIn(dir_.path(), "", "trap - XFSZ; ulimit -f 128;");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_NE(result.output.find("Execution Error # 61  Disk full"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(dir_.File("ECHO.IN")), input);
  std::string log = Read("TRACKR.LOG");
  ASSERT_TRUE(log.starts_with(old_log));
  int logged = static_cast<int>(CountOf(log, " ** OK **\r\n"));
  // The entry that did not fit is the one in the record, as built: no echo padded it.
  EXPECT_EQ(Read("ECHO.OUT"), Replies(0, logged + 1));
  EXPECT_EQ(Read("ERROR.LOG"), ErrorRecord(61, Entry(logged)));
}

TEST_F(Faults, ReadOnlyReplyFile) {
  std::string input = Board(3);
  WriteFileBytes(dir_.File("ECHO.OUT"), "waiting for the board\r\n");
  ASSERT_EQ(chmod(dir_.File("ECHO.OUT").c_str(), 0444), 0);
  CommandResult result = RunTrackrIn(dir_.path());
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_NE(result.output.find("Execution Error # 75  Path/File access error"), std::string::npos);
  // The record names the parameter file as the last one opened; standard error names the file
  // that failed.
  EXPECT_TRUE(result.output.ends_with(
      "\ntrackr: ECHO.OUT: cannot open for appending: the file is read-only (error 75)\n"))
      << result.output;
  EXPECT_EQ(ReadFileBytes(dir_.File("ECHO.OUT")), "waiting for the board\r\n");
  EXPECT_EQ(ReadFileBytes(dir_.File("ECHO.IN")), input);
  EXPECT_EQ(Read("ERROR.LOG"), ErrorRecord(75, ""));
  EXPECT_EQ(Read("TRACKR.LOG"), kHeader);  // not dropped after a failure
}

TEST_F(Faults, InputEndingAfterAHeaderOrATitle) {
  for (const char* tail : {"SP ECHO < N0LATE\r\n", "SP ECHO < N0LATE\r\ntitle\r\n"}) {
    SCOPED_TRACE(tail);
    std::string input = Board(2);
    input += tail;
    WriteFileBytes(dir_.File("ECHO.IN"), input);
    std::filesystem::remove(dir_.File("ECHO.OUT"));
    std::filesystem::remove(dir_.File("TRACKR.LOG"));
    std::filesystem::remove(dir_.File("ERROR.LOG"));
    CommandResult result = RunTrackrIn(dir_.path());
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_NE(result.output.find("Execution Error # 62  Input past end of file"),
              std::string::npos);
    EXPECT_EQ(ReadFileBytes(dir_.File("ECHO.IN")), input);
    EXPECT_EQ(Read("ECHO.OUT"), Replies(0, 2));
    EXPECT_EQ(Read("TRACKR.LOG"), kHeader + Entries(0, 2));
    EXPECT_EQ(Read("ERROR.LOG"), ErrorRecord(62, Entry(1) + std::string(40, ' ')));
  }
}

TEST_F(Faults, ReadOnlyErrorLog) {
  std::string input = Board(1) + "SP ECHO < N0LATE\r\n";
  WriteFileBytes(dir_.File("ECHO.IN"), input);
  WriteFileBytes(dir_.File("ERROR.LOG"), "earlier record\r\n");
  ASSERT_EQ(chmod(dir_.File("ERROR.LOG").c_str(), 0444), 0);
  CommandResult result = RunTrackrIn(dir_.path());
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_NE(result.output.find("Execution Error # 62  Input past end of file"), std::string::npos);
  EXPECT_NE(result.output.find(
                "trackr: cannot write ERROR.LOG: Path/File access error (run-time error 75)"),
            std::string::npos);
  EXPECT_EQ(ReadFileBytes(dir_.File("ERROR.LOG")), "earlier record\r\n");
  EXPECT_EQ(ReadFileBytes(dir_.File("ECHO.IN")), input);
  EXPECT_EQ(Read("ECHO.OUT"), Replies(0, 1));
}

TEST_F(Faults, InputRemovedBetweenTheProbeAndTheOpen) {
  Board(3);
  PausedRun run(dir_.path(), "", /*fill_pipe=*/true);
  ASSERT_TRUE(run.WaitUntilStopped());  // at the begin status line: probed, not yet opened
  std::filesystem::remove(dir_.File("ECHO.IN"));
  EXPECT_EQ(run.Finish(), 0);
  EXPECT_NE(run.output().find("Execution Error # 53  File NOT found"), std::string::npos);
  EXPECT_EQ(Read("ERROR.LOG"), ErrorRecord(53, ""));
  EXPECT_FALSE(FileExists(dir_.File("ECHO.OUT")));
  EXPECT_EQ(Read("TRACKR.LOG"), kHeader);
}

// A mailbox directory that disappears while its messages are being answered.
TEST_F(Faults, ServiceDirectoryGoneBetweenMessages) {
  std::string input = Board(300, "MAIL");
  PausedRun run(dir_.path(), "/:MAIL/ECHO", /*fill_pipe=*/true);
  run.ReadLines(4);
  ASSERT_TRUE(run.WaitUntilStopped());
  std::filesystem::rename(dir_.File("MAIL"), dir_.File("MOVED"));
  EXPECT_EQ(run.Finish(), 0);
  EXPECT_NE(run.output().find("Execution Error # 76  Path not found"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(dir_.File("MOVED/ECHO.IN")), input);
  std::string log = Read("TRACKR.LOG");
  int answered = static_cast<int>(CountOf(log, " ** OK **\r\n"));
  ASSERT_GE(answered, 3);
  ASSERT_LT(answered, 300);
  EXPECT_EQ(log, kHeader + Entries(0, answered));
  EXPECT_EQ(Masked(ReadFileBytes(dir_.File("MOVED/ECHO.OUT"))), Replies(0, answered, "MAIL/ECHO"));
  EXPECT_EQ(Read("ERROR.LOG"), ErrorRecord(76, Entry(answered - 1) + std::string(40, ' ')));
}

TEST_F(Faults, ActivityLogRemovedBetweenMessages) {
  Board(300);
  PausedRun run(dir_.path(), "", /*fill_pipe=*/true);
  run.ReadLines(4);
  ASSERT_TRUE(run.WaitUntilStopped());
  std::string before = Read("TRACKR.LOG");
  std::filesystem::remove(dir_.File("TRACKR.LOG"));
  EXPECT_EQ(run.Finish(), 0);
  int logged_before = static_cast<int>(CountOf(before, " ** OK **\r\n"));
  ASSERT_EQ(before, kHeader + Entries(0, logged_before));
  // The entries after the removal start a log of their own, without a header.
  EXPECT_EQ(Read("TRACKR.LOG"), Entries(logged_before, 300));
  EXPECT_EQ(Read("ECHO.OUT"), Replies(0, 300));
  EXPECT_FALSE(FileExists(dir_.File("ECHO.IN")));
  EXPECT_FALSE(FileExists(dir_.File("ERROR.LOG")));
}

// Two runs started together: the second waits for the first and finds its input gone. Two
// mailboxes of one board share the log: their runs take turns.
TEST_F(Faults, TwoRunsAtOnce) {
  constexpr int kCount = 2000;
  Board(kCount);
  CommandResult result = RunTrackrIn(dir_.path(), "& " TRACKR_BINARY " </dev/null & wait");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(Read("ECHO.OUT"), Replies(0, kCount));
  EXPECT_EQ(Read("TRACKR.LOG"), kHeader + Entries(0, kCount));
  EXPECT_FALSE(FileExists(dir_.File("ECHO.IN")));
  EXPECT_FALSE(FileExists(dir_.File("ERROR.LOG")));

  std::filesystem::remove(dir_.File("ECHO.OUT"));
  std::filesystem::remove(dir_.File("TRACKR.LOG"));
  Board(kCount);
  std::filesystem::copy_file(dir_.File("ECHO.IN"), dir_.File("PING.IN"));
  result = RunTrackrIn(dir_.path(), "& " TRACKR_BINARY " /:PING </dev/null & wait");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(Read("ECHO.OUT"), Replies(0, kCount));
  EXPECT_EQ(Read("PING.OUT"), Replies(0, kCount, "PING"));
  std::string log = Read("TRACKR.LOG");
  EXPECT_TRUE(log == kHeader + Entries(0, kCount) + Entries(0, kCount)) << log.substr(0, 300);
  EXPECT_FALSE(FileExists(dir_.File("ECHO.IN")));
  EXPECT_FALSE(FileExists(dir_.File("PING.IN")));
  EXPECT_FALSE(FileExists(dir_.File("ERROR.LOG")));
}

TEST_F(Faults, KilledMidRunLosesNothingAndStartsOverNextTime) {
  std::string input = Board(300);
  {
    PausedRun run(dir_.path(), "", /*fill_pipe=*/true);
    run.ReadLines(4);
    ASSERT_TRUE(run.WaitUntilStopped());
    run.Kill();
  }
  std::string log = Read("TRACKR.LOG");
  int answered = static_cast<int>(CountOf(log, " ** OK **\r\n"));
  ASSERT_GE(answered, 3);
  EXPECT_EQ(log, kHeader + Entries(0, answered));
  EXPECT_EQ(Read("ECHO.OUT"), Replies(0, answered));
  EXPECT_EQ(ReadFileBytes(dir_.File("ECHO.IN")), input);
  // The next run answers the input again from its start.
  EXPECT_EQ(RunTrackrIn(dir_.path()).exit_status, 0);
  EXPECT_EQ(Read("ECHO.OUT"), Replies(0, answered) + Replies(0, 300));
  EXPECT_EQ(Read("TRACKR.LOG"), kHeader + Entries(0, answered) + Entries(0, 300));
  EXPECT_FALSE(FileExists(dir_.File("ECHO.IN")));
}

// Anyone may flock a directory they can read; the board directory's lock is a file only its user
// can open. A parent that holds that file's lock (the board's wrapper) hands it to the run it
// starts.
TEST_F(Faults, TheBoardLockIsNeitherTheDirectoryNorLostOnTheWrapper) {
  Board(3);
  // The odd length names the holder for its removal.
  RunShell("cd " + dir_.path() + " && (flock . sleep 29.37 >/dev/null 2>&1 &) && sleep 0.2");
  CommandResult result = RunTrackrIn(dir_.path(), "", "timeout 20");
  RunShell("pkill -f 'sleep 29.37'");
  EXPECT_EQ(result.exit_status, 0) << result.output;
  EXPECT_EQ(Read("ECHO.OUT"), Replies(0, 3));
  struct stat info;
  ASSERT_EQ(::stat(dir_.File(".trackr.lock").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  std::filesystem::remove(dir_.File("ECHO.OUT"));
  Board(3);
  result = RunTrackrIn(dir_.path(), "", "timeout 20 flock .trackr.lock ");
  EXPECT_EQ(result.exit_status, 0) << result.output;
  EXPECT_EQ(Read("ECHO.OUT"), Replies(0, 3));
  EXPECT_FALSE(FileExists(dir_.File("ECHO.IN")));
}

}  // namespace
}  // namespace trackr::testing
