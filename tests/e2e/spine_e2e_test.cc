// The built program on real files, in a real terminal and behind a pipe.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>

#include "e2e/e2e_support.h"

namespace trackr::testing {
namespace {

std::vector<std::string> RowsOf(const std::string& capture) {
  std::vector<std::string> rows;
  std::istringstream in(capture);
  for (std::string row; std::getline(in, row);) rows.push_back(row);
  return rows;
}

TEST(EndToEnd, StatusLinesOnRow24OfARealTerminal) {
  ScratchDir dir;
  CopyExampleBoard(dir.path());
  TmuxPane pane(dir.path());
  // Start with the cursor on row 24, column 5.
  ASSERT_TRUE(pane.RunAndWait("clear; printf '\\033[24;5H'; " + std::string(TRACKR_BINARY) +
                              "; echo $? > .status"));
  auto rows = RowsOf(pane.Capture());
  ASSERT_GE(rows.size(), 24u);
  EXPECT_TRUE(std::regex_match(rows[23], std::regex("SRV>:Trackr   V2\\.13A processing ended, "
                                                    "Mem = [0-9]+ *")))
      << rows[23];
  EXPECT_EQ(rows[23].find("Mem = "), 39u);  // the figure's sign position is column 45
  EXPECT_EQ(ReadFileBytes(dir.File(".status")), "0\n");
  EXPECT_FALSE(FileExists(dir.File("ECHO.IN")));
  // The run ends with the cursor moved from row 24 to 25, in its column.
  auto [row, column] = pane.Cursor();
  EXPECT_EQ(row, 25);
  EXPECT_EQ(column, 5);
}

// An error on a terminal: the screen's own report stands alone at row 12, column 12 of a cleared
// screen. The line that says the same on standard error goes only where standard error is not
// that terminal (here a file), so nothing lands across the report.
TEST(EndToEnd, AnErrorReportOnARealTerminalIsTheScreensAlone) {
  ScratchDir dir;
  WriteFileBytes(dir.File("PARMS.QX"), "QX_SIGN=N0HOST\r\n");
  const std::string input = "SP ECHO < N0CALL\r\ntitle\r\n";  // ends inside the message: 62
  for (const char* to : {"", " 2>.stderr"}) {
    SCOPED_TRACE(*to == '\0' ? "standard error on the terminal" : "standard error to a file");
    WriteFileBytes(dir.File("ECHO.IN"), input);
    TmuxPane pane(dir.path());
    ASSERT_TRUE(
        pane.RunAndWait("clear; " + std::string(TRACKR_BINARY) + to + "; echo $? > .status"));
    auto rows = RowsOf(pane.Capture());
    ASSERT_GE(rows.size(), 14u);
    EXPECT_EQ(rows[11], std::string(11, ' ') + "Execution Error # 62  Input past end of file");
    for (std::size_t row = 0; row < rows.size(); ++row) {
      if (row == 11 || row == 23) continue;  // the report, the status row
      EXPECT_EQ(rows[row].find("trackr:"), std::string::npos)
          << "row " << row + 1 << ": " << rows[row];
    }
    EXPECT_EQ(ReadFileBytes(dir.File(".status")), "0\n");
    EXPECT_EQ(ReadFileBytes(dir.File("ECHO.IN")), input);
  }
  EXPECT_TRUE(ReadFileBytes(dir.File(".stderr")).starts_with("trackr: ECHO.IN: line 3: "))
      << ReadFileBytes(dir.File(".stderr"));
}

// trackr started by mistake where there is no board leaves the directory as it was: not even
// the board directory's lock file is made.
TEST(EndToEnd, NothingToAnswerLeavesTheDirectoryEmpty) {
  ScratchDir dir;
  CommandResult result = RunTrackrIn(dir.path());
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output, "");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// A job in the background may not take the terminal's modes or its answers: the run goes on
// without asking where the cursor stands, instead of being stopped by the shell. With "stty
// tostop" the terminal stops a background job at its first write; the run holds the board
// directory's lock by then, so it must not stop there either: its lines go to the screen all the
// same.
TEST(EndToEnd, StartedInTheBackgroundOfAnInteractiveShell) {
  for (const char* modes : {"", "stty tostop; "}) {
    SCOPED_TRACE(modes);
    ScratchDir dir;
    CopyExampleBoard(dir.path());
    TmuxPane pane(dir.path());
    // "set -m": job control, so "&" puts the run in a process group of its own, as at a prompt.
    // A stopped job ends the wait (status 128 + SIGTTOU) and is killed, not left behind.
    ASSERT_TRUE(pane.RunAndWait("set -m; " + std::string(modes) + TRACKR_BINARY +
                                    " & wait $!; s=$?; echo $s > .status; "
                                    "[ $s = 0 ] || kill -KILL $!",
                                /*timeout_seconds=*/15));
    EXPECT_EQ(ReadFileBytes(dir.File(".status")), "0\n");
    ASSERT_FALSE(FileExists(dir.File("ECHO.IN")));
    ExpectMatchesGolden(SourcePath("tests/e2e/golden/ECHO.OUT"),
                        Masked(ReadFileBytes(dir.File("ECHO.OUT"))));
    EXPECT_NE(pane.Capture().find("processing ended"), std::string::npos) << pane.Capture();
  }
}

// Nobody reads the screen: the lines are dropped, and every message is still answered.
TEST(EndToEnd, ClosedStandardOutput) {
  ScratchDir dir;
  CopyExampleBoard(dir.path());
  EXPECT_EQ(RunTrackrIntoClosedPipe(dir.path()), 0);
  EXPECT_FALSE(FileExists(dir.File("ECHO.IN")));
  EXPECT_EQ(CountOf(ReadFileBytes(dir.File("ECHO.OUT")), "\r\n/EX\r\n"), 5u);
}

TEST(EndToEnd, PlainLinesBehindAPipe) {
  ScratchDir dir;
  WriteFileBytes(dir.File("PARMS.QX"), "QX_SIGN=N0HOST\r\n");
  WriteFileBytes(dir.File("ECHO.IN"), "");
  CommandResult result = RunTrackrIn(dir.path(), "", "");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output.find('\x1b'), std::string::npos);
  auto lines = RowsOf(result.output);
  ASSERT_EQ(lines.size(), 2u) << result.output;
  EXPECT_TRUE(std::regex_match(
      lines[0],
      std::regex("SRV>:Trackr   V2\\.13A processing begun, Mem = [0-9]+ by the Trackr project "
                 "team")))
      << lines[0];
  EXPECT_TRUE(std::regex_match(
      lines[1], std::regex("SRV>:Trackr   V2\\.13A processing ended, Mem = [0-9]+ *")));
  EXPECT_FALSE(FileExists(dir.File("ECHO.IN")));
  EXPECT_FALSE(FileExists(dir.File("TRACKR.LOG")));  // header only: dropped
}

TEST(EndToEnd, QuietEndAndUsage) {
  ScratchDir dir;
  CommandResult quiet = RunTrackrIn(dir.path());
  EXPECT_EQ(quiet.exit_status, 0);
  EXPECT_EQ(quiet.output, "");
  CommandResult usage = RunTrackrIn(dir.path(), "--help");
  EXPECT_EQ(usage.exit_status, 0);
  EXPECT_NE(usage.output.find("usage: trackr"), std::string::npos);
  CommandResult slash = RunTrackrIn(dir.path(), "/");
  EXPECT_EQ(slash.exit_status, 2);
  EXPECT_NE(slash.output.find("ends with \"/\""), std::string::npos);
}

// A typo tried by hand in a board's directory answers nothing: the mailbox, the logs and the
// lock file stay as they were.
TEST(EndToEnd, AnUnknownOptionTouchesNothing) {
  for (const char* arguments : {"--verison", "--help --version"}) {
    SCOPED_TRACE(arguments);
    ScratchDir dir;
    CopyExampleBoard(dir.path());
    const std::string input = ReadFileBytes(dir.File("ECHO.IN"));
    CommandResult result = RunTrackrIn(dir.path(), arguments);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.output, std::string(arguments) == "--verison"
                                 ? "trackr: unknown option --verison (trackr --help tells the "
                                   "options)\n"
                                 : "trackr: wrong use of --help: --help --version (trackr --help "
                                   "tells the options)\n");
    EXPECT_EQ(ReadFileBytes(dir.File("ECHO.IN")), input);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"ECHO.IN", "PARMS.QX"}));
  }
}

#ifndef TRACKR_SANITIZED
// A real address-space limit just above what the program needs leaves it under 10000 bytes of
// headroom: the run aborts for memory, logs it and keeps its input. The limit is searched for,
// since what the program needs depends on the machine.
TEST(EndToEnd, AddressSpaceLimitDrivesTheMemoryAbort) {
  ScratchDir dir;
  const std::string input = "SP ECHO < N0CALL\r\nt\r\n/EX\r\n";
  auto run_with_limit = [&](long kib) {
    WriteFileBytes(dir.File("PARMS.QX"), "QX_SIGN=N0HOST\r\n");
    WriteFileBytes(dir.File("ECHO.IN"), input);
    std::filesystem::remove(dir.File("TRACKR.LOG"));
    std::filesystem::remove(dir.File("ECHO.OUT"));
    return RunTrackrIn(dir.path(), "", "ulimit -v " + std::to_string(kib) + " &&");
  };
  // The smallest limit under which the program still runs to an end of its own.
  long low = 1024, high = 1 << 20;
  while (low + 4 < high) {
    long middle = (low + high) / 2;
    if (run_with_limit(middle).exit_status == 0) {
      high = middle;
    } else {
      low = middle;
    }
  }
  // Just above it the parameter file cannot be read for want of memory; the first limit under
  // which it can leaves too little for the messages.
  bool aborted = false;
  for (long kib = high; kib < high + 4096; kib += 4) {
    CommandResult result = run_with_limit(kib);
    if (result.exit_status != 0 || result.output.find("Can't find") != std::string::npos) continue;
    aborted = result.output.find(" Insufficient memory available, aborting\n") != std::string::npos;
    EXPECT_TRUE(aborted) << "at " << kib << " KiB:\n" << result.output;
    if (aborted) {
      EXPECT_EQ(ReadFileBytes(dir.File("ECHO.IN")), input);
      std::string log = ReadFileBytes(dir.File("TRACKR.LOG"));
      EXPECT_NE(log.find("\r\n*** TRACKR aborted, not enough memory available try re-booting "
                         "system\r\n" +
                         std::string(66, '-') + "\r\n"),
                std::string::npos);
      EXPECT_FALSE(FileExists(dir.File("ECHO.OUT")));
    }
    break;
  }
  EXPECT_TRUE(aborted) << "no limit near " << high << " KiB gave the memory abort";
  // With room to spare the same board is answered.
  EXPECT_EQ(run_with_limit(high + 65536).exit_status, 0);
  EXPECT_TRUE(FileExists(dir.File("ECHO.OUT")));
}
#endif

}  // namespace
}  // namespace trackr::testing
