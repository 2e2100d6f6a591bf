#include "run/lifecycle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "run_fixture.h"

namespace trackr {
namespace {

using testing::DosLines;

class RunEnds : public testing::RunFixture {};

constexpr char kHeader[] = "SP N0HOST < N0HOST\r\nTRACKR log >03-15-1996 14:25:59\r\n\r\n";
const std::string kSeparator(66, '-');

std::string Padded(const std::string& text) { return text + std::string(80 - text.size(), ' '); }

TEST_F(RunEnds, QuietEndWithoutInputTouchesNothing) {
  files_.AddFile("PARMS.QX", DosLines({"QX_SIGN=N0HOST"}));
  int status = RunWith("", {24, 7});
  EXPECT_EQ(status, 0);
  EXPECT_EQ(files_.Paths(), std::vector<std::string>{"PARMS.QX"});
  EXPECT_TRUE(files_.lock_path().empty());  // not even the board directory's lock file is made
  EXPECT_TRUE(console().placed().empty());
  EXPECT_EQ(console().bells(), 0);
  // The cursor moves off row 24, and stays put anywhere else.
  EXPECT_EQ(console().cursor().row, 25);
  EXPECT_EQ(console().cursor().column, 7);
  RunWith("", {12, 3});
  EXPECT_EQ(console().cursor().row, 12);
  EXPECT_EQ(console().cursor().column, 3);
}

TEST_F(RunEnds, QuietEndDoesNotEvenLookForTheParameterFile) {
  // Without input a missing parameter file is no failure.
  EXPECT_EQ(RunWith(""), 0);
  EXPECT_TRUE(console().placed().empty());
  EXPECT_TRUE(files_.Paths().empty());
}

TEST_F(RunEnds, ShortOneCharacterServiceOpensDotIn) {
  files_.AddFile("PARMS.QX", DosLines({"QX_SIGN=N0HOST"}));
  EXPECT_EQ(RunWith("/X"), 0);
  EXPECT_TRUE(console().placed().empty());
  files_.AddFile(".IN", "");
  EXPECT_EQ(RunWith("/X"), 0);
  EXPECT_FALSE(files_.Exists(".IN"));  // answered and deleted
}

TEST_F(RunEnds, NormalFinishOnAnEmptyInput) {
  Board("");
  EXPECT_EQ(RunWith("", {24, 1}), 0);
  EXPECT_FALSE(files_.Exists("ECHO.IN"));
  EXPECT_FALSE(files_.Exists("TRACKR.LOG"));  // header only: dropped
  EXPECT_FALSE(files_.Exists("ECHO.OUT"));
  auto row24 = console().WritesOnRow(24);
  ASSERT_EQ(row24.size(), 2u);
  EXPECT_EQ(row24[0],
            "SRV>:Trackr   V2.13A processing begun, Mem = 524288 by the Trackr project team  ");
  EXPECT_EQ(row24[1], Padded("SRV>:Trackr   V2.13A processing ended, Mem = 524288"));
  EXPECT_EQ(console().Row(24), row24[1]);
  EXPECT_EQ(console().cursor().row, 25);
  EXPECT_EQ(console().cursor().column, 1);
}

TEST_F(RunEnds, PlainServiceFileIsTakenWhenDotInIsMissing) {
  files_.AddFile("PARMS.QX", DosLines({"QX_SIGN=N0HOST"}));
  files_.AddFile("ECHO", "");
  EXPECT_EQ(RunWith(""), 0);
  EXPECT_FALSE(files_.Exists("ECHO"));
  EXPECT_EQ(console().WritesOnRow(24).size(), 2u);
}

TEST_F(RunEnds, ServiceInADirectoryKeepsTheLogHere) {
  files_.AddFile("PARMS.QX", DosLines({"QX_SIGN=N0HOST"}));
  files_.AddDirectory("bbs");
  files_.AddFile("bbs/sysop.in", "");
  files_.AddFile("TRACKR.LOG", std::string(kHeader) + "earlier entry\r\n" + kSeparator + "\r\n");
  EXPECT_EQ(RunWith("/:bbs/sysop"), 0);
  EXPECT_FALSE(files_.Exists("bbs/sysop.in"));
  EXPECT_TRUE(files_.Exists("TRACKR.LOG"));
  EXPECT_FALSE(files_.Exists("bbs/TRACKR.LOG"));
}

TEST_F(RunEnds, HeaderOnlyLogIsKeptForALongSign) {
  Board("", "N0HOST.NJ");  // 9 characters: the header alone is 61 bytes
  RunWith("");
  EXPECT_EQ(File("TRACKR.LOG"),
            "SP N0HOST.NJ < N0HOST.NJ\r\nTRACKR log >03-15-1996 14:25:59\r\n\r\n");
}

TEST_F(RunEnds, ExistingLogIsLeftAsItWas) {
  Board("");
  std::string log = std::string(kHeader) + "entry\r\n" + kSeparator + "\r\n";
  files_.AddFile("trackr.log", log);
  RunWith("");
  EXPECT_EQ(File("trackr.log"), log);
}

TEST_F(RunEnds, ParameterFileAbort) {
  files_.AddFile("ECHO.IN", "SP ECHO < N0CALL\r\n");
  EXPECT_EQ(RunWith("", {10, 4}), 0);
  EXPECT_EQ(console().bells(), 1);
  EXPECT_EQ(console().Row(10),
            Padded("   *** TRACKR ERROR *** Can't find TRACKR.CFG Program aborting"));
  EXPECT_EQ(console().Row(11), Padded(""));
  EXPECT_EQ(console().cursor().row, 10);
  EXPECT_EQ(console().cursor().column, 4);
  // From row 24 the empty line scrolls the message up; the cursor still ends on row 25.
  RunWith("", {24, 4});
  EXPECT_EQ(console().Row(23),
            Padded("   *** TRACKR ERROR *** Can't find TRACKR.CFG Program aborting"));
  EXPECT_EQ(console().cursor().row, 25);
  EXPECT_EQ(console().cursor().column, 4);
  EXPECT_EQ(files_.Paths(), std::vector<std::string>{"ECHO.IN"});
  // The screen names the last file looked for; standard error names both, and where.
  EXPECT_EQ(system_.diagnostics,
            std::vector<std::string>(
                2,
                "trackr: found neither PARMS.QX nor TRACKR.CFG in /board, so nothing was "
                "answered and ECHO.IN is kept (the screen's \"Can't find\" names the last "
                "file looked for)"));
}

TEST_F(RunEnds, ParameterFileAbortNamesTheChosenFileWhateverTheFailure) {
  files_.AddFile("ECHO.IN", "");
  files_.AddFile("PARMS.QX", "QX_SIGN=N0HOST\r\n");
  files_.FailOpen("PARMS.QX", 70);
  RunWith("");
  EXPECT_EQ(console().Row(10), Padded("*** TRACKR ERROR *** Can't find PARMS.QX Program aborting"));
  EXPECT_EQ(system_.diagnostics,
            std::vector<std::string>{
                "trackr: cannot read the parameter file in /board (PARMS.QX: cannot open for "
                "reading: "
                "Permission denied (error 70)), so nothing was answered and ECHO.IN is kept (the "
                "screen's \"Can't find\" names the last file looked for)"});
  EXPECT_TRUE(files_.Exists("ECHO.IN"));
  EXPECT_FALSE(files_.Exists("TRACKR.LOG"));
}

TEST_F(RunEnds, MemoryShortageAbortKeepsTheInput) {
  Board("SP ECHO < N0CALL\r\n");
  system_.free_memory = 9999;
  EXPECT_EQ(RunWith("", {24, 2}), 0);
  EXPECT_EQ(console().bells(), 1);
  EXPECT_TRUE(files_.Exists("ECHO.IN"));
  std::string entry = "*** TRACKR aborted, not enough memory available try re-booting system";
  EXPECT_EQ(File("TRACKR.LOG"), kHeader + entry + "\r\n" + kSeparator + "\r\n");
  // The message follows the full status line on the next row; its line end scrolls it up to
  // row 24, where the entry's echo then stands.
  ASSERT_GE(console().placed().size(), 2u);
  EXPECT_EQ(console().placed()[1].row, 25);
  EXPECT_EQ(console().placed()[1].text, " Insufficient memory available, aborting ");
  EXPECT_EQ(console().Row(23).substr(0, 37), "SRV>:Trackr   V2.13A processing begun");
  EXPECT_EQ(console().Row(24), Padded("SRV>:" + entry + std::string(5, ' ')));
  EXPECT_EQ(console().WritesOnRow(24).back(), "SRV>:" + entry + std::string(5, ' '));
  EXPECT_EQ(console().cursor().row, 25);
  EXPECT_EQ(console().cursor().column, 2);
}

TEST_F(RunEnds, TenThousandBytesAreEnough) {
  Board("");
  system_.free_memory = 10000;
  RunWith("");
  EXPECT_FALSE(files_.Exists("ECHO.IN"));
  EXPECT_EQ(console().bells(), 0);
}

TEST_F(RunEnds, CommandLineEndingInSlashFailsBeforeAnything) {
  Board("");
  EXPECT_EQ(RunWith("  /"), 2);
  ASSERT_EQ(system_.diagnostics.size(), 1u);
  EXPECT_NE(system_.diagnostics[0].find("ends with \"/\""), std::string::npos);
  EXPECT_EQ(files_.Paths(), (std::vector<std::string>{"ECHO.IN", "PARMS.QX"}));
  EXPECT_EQ(console().calls(), 0);
}

TEST_F(RunEnds, HelpAndVersionTouchNothing) {
  EXPECT_EQ(RunWith("--version"), 0);
  EXPECT_EQ(system_.printed,
            std::vector<std::string>{"trackr " TRACKR_VERSION " (Trackr   V2.13Ab)"});
  system_.printed.clear();
  EXPECT_EQ(RunWith("--help"), 0);
  EXPECT_GT(system_.printed.size(), 2u);
  for (const std::string& line : system_.printed) EXPECT_LE(line.size(), 80u) << line;
  EXPECT_EQ(console().calls(), 0);
  EXPECT_TRUE(files_.Paths().empty());
}

// A typo tried by hand in a board's directory: refused before the run, so nothing is answered,
// deleted or even locked. A "/" keeps the board's reading, whatever stands before it.
TEST_F(RunEnds, AnUnknownOptionIsRefusedBeforeTheRun) {
  const std::string input = DosLines({"SP ECHO < N0A", "t", "/EX"});
  const struct {
    std::string command_line;
    std::string diagnostic;  // "" for a run
  } cases[] = {
      {"--verison", "trackr: unknown option --verison (trackr --help tells the options)"},
      {"--bogus", "trackr: unknown option --bogus (trackr --help tells the options)"},
      {"  -x y", "trackr: unknown option -x (trackr --help tells the options)"},
      {"-", "trackr: unknown option - (trackr --help tells the options)"},
      {"--help --version",
       "trackr: wrong use of --help: --help --version (trackr --help tells the options)"},
      {"-V -h", "trackr: wrong use of -V: -V -h (trackr --help tells the options)"},
      {"--cut 0 A B C",
       "trackr: wrong use of --cut: --cut 0 A B C (trackr --help tells the options)"},
      {"-x /:echo", ""},
      {"x --bogus /:echo", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command_line);
    files_ = FakeFileSystem();
    system_.diagnostics.clear();
    Board(input);
    const bool refused = !c.diagnostic.empty();
    EXPECT_EQ(RunWith(c.command_line), refused ? 2 : 0);
    EXPECT_EQ(system_.diagnostics,
              refused ? std::vector{c.diagnostic} : std::vector<std::string>{});
    if (refused) {
      EXPECT_EQ(files_.Paths(), (std::vector<std::string>{"ECHO.IN", "PARMS.QX"}));
      EXPECT_EQ(files_.lock_path(), "");
      EXPECT_EQ(console().calls(), 0);
    } else {
      EXPECT_FALSE(files_.Exists("ECHO.IN"));
      EXPECT_TRUE(files_.Exists("ECHO.OUT"));
    }
  }
}

// Words without a "/" choose no mailbox: the run serves ECHO, as boards have it, and says once
// that the words were ignored. With a "/" anywhere the words before it are the board's own.
TEST_F(RunEnds, WordsWithoutASlashServeEchoAndAreNamed) {
  const struct {
    std::string command_line;
    std::vector<std::string> diagnostics;
  } cases[] = {
      {"ping",
       {"trackr: \"ping\" was ignored: without a \"/\" the run serves ECHO (a mailbox is chosen "
        "by /:NAME, as in trackr /:PING)"}},
      {"  ping pong",
       {"trackr: \"ping pong\" was ignored: without a \"/\" the run serves ECHO (a mailbox is "
        "chosen by /:NAME, as in trackr /:PING)"}},
      {"", {}},
      {"   ", {}},
      {"x /:echo", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command_line);
    files_ = FakeFileSystem();
    system_.diagnostics.clear();
    Board(DosLines({"SP ECHO < N0A", "t", "/EX"}));
    EXPECT_EQ(RunWith(c.command_line), 0);
    EXPECT_EQ(system_.diagnostics, c.diagnostics);
    EXPECT_FALSE(files_.Exists("ECHO.IN"));
    EXPECT_TRUE(files_.Exists("ECHO.OUT"));
  }
}

// What a new operator meets: the short forms of --help and --version, and one line on standard
// error where a run goes on (or ends) for a reason the operator would not see otherwise.
TEST_F(RunEnds, RoughEdgesAnOperatorMeets) {
  const std::string good_input = DosLines({"SP ECHO < N0A", "t", "/EX"});
  const std::string kNoSign =
      "trackr: found no QX_SIGN line in PARMS.QX in /board, so nothing was answered and ECHO.IN "
      "is kept: a reply would go out from nobody (write QX_SIGN=YOURCALL on a line of its own; "
      "write it with CR LF line ends: unix2dos PARMS.QX, from the dos2unix package)";
  std::string long_lf_input;
  while (long_lf_input.size() <= 32768) long_lf_input += "SP ECHO < N0A\nt\nHello there\n/EX\n";
  const struct {
    const char* name;
    std::string command_line;
    std::string parameters;
    std::string input;
    bool answered;                         // the input was answered and deleted
    std::string printed;                   // the start of the first line on standard output
    std::vector<std::string> diagnostics;  // the lines on standard error
  } cases[] = {
      {"-h is --help", "-h", "QX_SIGN=N0HOST\r\n", good_input, false, "usage: trackr", {}},
      {"-V is --version", "-V", "QX_SIGN=N0HOST\r\n", good_input, false, "trackr 2.13 (", {}},
      {"a line not starting with - is a run",
       "x -y",
       "QX_SIGN=N0HOST\r\n",
       good_input,
       true,
       "",
       {"trackr: \"x -y\" was ignored: without a \"/\" the run serves ECHO (a mailbox is chosen "
        "by /:NAME, as in trackr /:X)"}},
      // A reply without a sign is a broken message: nothing is answered, the input stays.
      {"no QX_SIGN line", "", "QX_ADDR=N0HOST.#NJ\r\n", good_input, false, "", {kNoSign}},
      {"LF-only input",
       "",
       "QX_SIGN=N0HOST\r\n",
       "SP ECHO < N0A\nt\n/EX\n",
       false,
       "",
       {"trackr: ECHO.IN: line 2: the data ends where a line was expected: Input past end of "
        "file (error 62)",
        "trackr: ECHO.IN has LF-only line ends (Unix text), which read as one line; the board "
        "must write CR LF"}},
      {"input cut short with CR LF",
       "",
       "QX_SIGN=N0HOST\r\n",
       "SP ECHO < N0A\r\n",
       false,
       "",
       {"trackr: ECHO.IN: line 2: the data ends where a line was expected: Input past end of "
        "file (error 62)"}},
      // Past 32 KiB the one line is too long before the data ends: the same cause, another code.
      {"LF-only input over 32 KiB",
       "",
       "QX_SIGN=N0HOST\r\n",
       long_lf_input,
       false,
       "",
       {"trackr: ECHO.IN: line 1: a line longer than 32767 bytes: Illegal function call (error "
        "5)",
        "trackr: ECHO.IN has LF-only line ends (Unix text), which read as one line; the board "
        "must write CR LF"}},
      // A parameter file written on Unix is read by its LF lines; one with a CR reads as DOS
      // reads it, where a bare LF hides the sign or runs it on.
      {"LF-only parameter file, QX_SIGN not first",
       "",
       "; board\nQX_SIGN=N0HOST\n",
       good_input,
       true,
       "",
       {}},
      {"LF-only parameter file, QX_SIGN first",
       "",
       "QX_SIGN=N0HOST\nQX_ADDR=N0HOST.#NJ\n",
       good_input,
       true,
       "",
       {}},
      {"LF-only parameter file of one line", "", "QX_SIGN=N0HOST\n", good_input, true, "", {}},
      {"LF-only parameter file without QX_SIGN",
       "",
       "; board\nQX_ADDR=X\n",
       good_input,
       false,
       "",
       {kNoSign}},
      {"a bare LF hides QX_SIGN",
       "",
       "; board\nQX_SIGN=N0HOST\r\n",
       good_input,
       false,
       "",
       {kNoSign}},
      {"a bare LF runs the sign on",
       "",
       "QX_SIGN=N0HOST\nQX_ADDR=N0HOST.#NJ\r\n",
       good_input,
       true,
       "",
       {"trackr: warning: PARMS.QX has lines ended by LF alone among its CR LF lines, so the "
        "board call sign runs on into the lines after QX_SIGN (write it with CR LF line ends: "
        "unix2dos PARMS.QX, from the dos2unix package)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    files_ = FakeFileSystem();
    system_.printed.clear();
    system_.diagnostics.clear();
    files_.AddFile("PARMS.QX", c.parameters);
    files_.AddFile("ECHO.IN", c.input);
    EXPECT_EQ(RunWith(c.command_line), 0);
    EXPECT_EQ(files_.Exists("ECHO.IN"), !c.answered);
    EXPECT_EQ(files_.Exists("ECHO.OUT"), c.answered);
    if (c.printed.empty()) {
      EXPECT_TRUE(system_.printed.empty());
    } else {
      ASSERT_FALSE(system_.printed.empty());
      EXPECT_TRUE(system_.printed[0].starts_with(c.printed)) << system_.printed[0];
    }
    EXPECT_EQ(system_.diagnostics, c.diagnostics);
  }
}

// What the callbook tells (a service given up for the run) goes to standard error while the
// run lasts, and after it to nobody.
TEST_F(RunEnds, TheCallbooksNoticeGoesToStandardErrorDuringTheRun) {
  Board(DosLines({"SP ECHO < N0A", "t", "/EX", "SP ECHO < N0B", "u", "/EX"}));
  callbook_.notice = "trackr: the callbook gave up";
  EXPECT_EQ(RunWith(""), 0);
  EXPECT_EQ(system_.diagnostics, std::vector<std::string>{"trackr: the callbook gave up"});
  EXPECT_GT(callbook_.calls.size(), 1u);
  callbook_.calls.clear();
  std::string none;
  callbook_.Call(0x9900, "", none);  // tells again, but the run is over
  EXPECT_EQ(system_.diagnostics.size(), 1u);
}

// Every fstat of the log or the reply file fails, the one right after the open that made it
// and any asked after: the file goes all the same, so no log without its header, no empty reply
// file stays.
TEST_F(RunEnds, AFileMadeByAnOpenWhoseFstatFailsGoesAgain) {
  const std::string input = DosLines({"SP ECHO < N0A", "t", "/EX"});
  for (const std::string name : {"TRACKR.LOG", "ECHO.OUT"}) {
    SCOPED_TRACE(name);
    files_ = FakeFileSystem();
    Board(input);
    files_.FailOperationOn("fstat " + name, 57);
    RunWith("");
    EXPECT_FALSE(files_.Exists(name));
    EXPECT_EQ(File("ECHO.IN"), input);
    EXPECT_TRUE(File("ERROR.LOG").starts_with("*** Trackr *** Execution error # 57\r\n"));
  }
}

TEST_F(RunEnds, UnreadableInputTakesTheQuietEnd) {
  Board("");
  files_.FailOpen("ECHO.IN", 75);
  EXPECT_EQ(RunWith(""), 0);
  EXPECT_TRUE(console().placed().empty());
  EXPECT_TRUE(files_.Exists("ECHO.IN"));
}

// Start-up has no trap: a disk failing the input's existence test ends the run before anything
// is touched, with a line that says so, and not as a wrong command line.
TEST_F(RunEnds, AFailingExistenceTestAtStartUpEndsQuietlyAndSaysWhy) {
  Board(DosLines({"SP ECHO < N0CALL", "t", "/EX"}));
  files_.FailStat("ECHO.IN", 57);
  EXPECT_EQ(RunWith("", {24, 1}), 0);
  EXPECT_EQ(files_.Paths(), (std::vector<std::string>{"ECHO.IN", "PARMS.QX"}));
  EXPECT_TRUE(console().placed().empty());
  EXPECT_EQ(console().cursor().row, 25);
  EXPECT_EQ(
      system_.diagnostics,
      std::vector<std::string>{"trackr: during start-up: Device I/O error (run-time error 57)"});
}

// The board directory's lock: the run takes it before anything else and says why when it cannot.
TEST_F(RunEnds, BoardLockTimedOutTouchesNothingAndSaysWhoHoldsIt) {
  Board(DosLines({"SP ECHO < N0CALL", "t", "/EX"}));
  files_.RefuseLock("process 4242 (trackr)");
  EXPECT_EQ(RunWith("", {24, 1}), 0);
  EXPECT_EQ(files_.lock_path(), ".trackr.lock");
  EXPECT_EQ(files_.Paths(), (std::vector<std::string>{"ECHO.IN", "PARMS.QX"}));
  EXPECT_TRUE(console().placed().empty());
  EXPECT_EQ(
      system_.diagnostics,
      std::vector<std::string>{
          "trackr: the board directory is locked (.trackr.lock) by process 4242 (trackr) for more "
          "than 60 s: nothing was answered, the input is kept for the next run"});
}

TEST_F(RunEnds, ARunWithoutTheLockSaysSoOnceThereIsInput) {
  files_.RefuseLock("", "cannot lock .trackr.lock: No locks available");
  files_.AddFile("PARMS.QX", DosLines({"QX_SIGN=N0HOST"}));
  EXPECT_EQ(RunWith(""), 0);
  EXPECT_TRUE(system_.diagnostics.empty());  // nothing to answer, nothing to say
  files_.AddFile("ECHO.IN", DosLines({"SP ECHO < N0CALL", "t", "/EX"}));
  EXPECT_EQ(RunWith(""), 0);
  EXPECT_FALSE(files_.Exists("ECHO.IN"));
  EXPECT_TRUE(files_.Exists("ECHO.OUT"));
  EXPECT_EQ(system_.diagnostics,
            std::vector<std::string>{
                "trackr: warning: cannot lock .trackr.lock: No locks available: running without "
                "the board directory's lock, so a run started meanwhile may answer the same "
                "messages again"});
}

// What a run hands back to a caller that runs it in-process, instead of leaving it to be read
// back from the files.
class Outcomes : public testing::RunFixture {
 protected:
  RunOutcome Execute(const RunOptions& options = {}) {
    console_ = std::make_unique<MemoryConsole>(CursorPosition{10, 1});
    Platform platform{files_, *console_, system_, callbook_};
    return ExecuteRun(platform, "", options);
  }
  std::string Message(const std::string& call) {
    return DosLines({"SP ECHO < " + call, "t", "/EX"});
  }
};

TEST_F(Outcomes, AFinishedRunCountsItsRepliesAndDeletesTheInput) {
  Board(Message("N0ONE") + Message("N0TWO"));
  RunOutcome outcome = Execute();
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.end, RunEnd::kFinished);
  EXPECT_EQ(outcome.answered, 2);
  EXPECT_EQ(outcome.input, InputFate::kDeleted);
  EXPECT_EQ(outcome.input_file, "ECHO.IN");
  EXPECT_FALSE(outcome.error_code);
  EXPECT_EQ(files_.lock_path(), ".trackr.lock");
}

TEST_F(Outcomes, AFailedRunSaysHowManyWereAnsweredAndWhy) {
  // The second message has no end: 62 after one reply, whatever ERROR.LOG held before (here a
  // record cut short, which the run cuts back before its own).
  Board(Message("N0ONE") + DosLines({"SP ECHO < N0TWO", "t"}));
  files_.AddFile("ERROR.LOG", "partial");
  RunOutcome outcome = Execute();
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.end, RunEnd::kMainErrorHandler);
  EXPECT_EQ(outcome.answered, 1);
  EXPECT_EQ(outcome.error_code, 62);
  EXPECT_TRUE(outcome.recorded);
  EXPECT_EQ(outcome.input, InputFate::kUntouched);
  EXPECT_TRUE(files_.Exists("ECHO.IN"));
}

TEST_F(Outcomes, EveryOtherEndIsNamed) {
  EXPECT_EQ(Execute().end, RunEnd::kQuiet);
  files_.AddFile("ECHO.IN", Message("N0ONE"));
  EXPECT_EQ(Execute().end, RunEnd::kParameterFileAbort);
  files_.AddFile("PARMS.QX", DosLines({"QX_SIGN=N0HOST"}));
  system_.free_memory = 9999;
  EXPECT_EQ(Execute().end, RunEnd::kMemoryAbort);
  system_.free_memory = 524288;
  files_.AddFile("ECHO.IN", Message("N0ONE") + "\x1a" + Message("N0TWO"));
  RunOutcome outcome = Execute();
  EXPECT_EQ(outcome.input, InputFate::kSetAside);
  EXPECT_EQ(outcome.kept_as, "ECHO.IN.KEPT-19960315-142559-1");
  files_.AddFile("ECHO.IN", Message("N0ONE"));
  files_.RefuseLock("process 4242 (trackr)");
  outcome = Execute();
  EXPECT_EQ(outcome.end, RunEnd::kLockedOut);
  EXPECT_EQ(outcome.answered, 0);
}

// Under the board's lock a run lists the directory once, however many names it looks for in
// another letter case: the log and the reply file missing, or there in lower case.
TEST_F(Outcomes, UnderTheLockTheDirectoryIsListedOnce) {
  const std::string entry = "03-15-1996 14:25:59  N0ONE T ** OK **\r\n" + kSeparator + "\r\n";
  const std::string reply =
      testing::ReplyText({.call = "N0ONE", .routes = {}, .stamp = "960315/1425"});
  for (bool lower_case : {false, true}) {
    SCOPED_TRACE(lower_case ? "echo.out and trackr.log there" : "neither there");
    files_ = FakeFileSystem();
    Board(Message("N0ONE"));
    if (lower_case) {
      files_.AddFile("echo.out", "");
      files_.AddFile("trackr.log", kHeader);
    }
    // The second run, its own lock or its caller's, finds the files it made under their names.
    for (bool board_locked : {false, true}) {
      files_.AddFile("ECHO.IN", Message("N0ONE"));
      const int before = files_.listings();
      EXPECT_EQ(Execute({.board_locked = board_locked}).end, RunEnd::kFinished);
      EXPECT_EQ(files_.listings() - before, lower_case || !board_locked ? 1 : 0);
    }
    EXPECT_EQ(File(lower_case ? "echo.out" : "ECHO.OUT"), reply + reply);
    EXPECT_EQ(File(lower_case ? "trackr.log" : "TRACKR.LOG"), kHeader + entry + entry);
  }
}

TEST_F(Outcomes, ACallerHoldingTheLockIsNotAskedForItAgain) {
  Board(Message("N0ONE"));
  files_.RefuseLock("process 4242 (trackr)");  // would time out
  RunOutcome outcome = Execute({.board_locked = true});
  EXPECT_EQ(outcome.end, RunEnd::kFinished);
  EXPECT_TRUE(files_.lock_path().empty());
}

TEST_F(Outcomes, OnTheScreensTerminalTheFailureLineIsLeftToTheScreen) {
  Board(DosLines({"SP ECHO < N0TWO", "t"}));
  system_.standard_error_is_the_screen = true;
  EXPECT_EQ(Execute().error_code, 62);
  EXPECT_TRUE(system_.diagnostics.empty());
  system_.standard_error_is_the_screen = false;
  EXPECT_EQ(Execute().error_code, 62);
  ASSERT_EQ(system_.diagnostics.size(), 1u);
  EXPECT_TRUE(system_.diagnostics[0].starts_with("trackr: ECHO.IN: line 3: "))
      << system_.diagnostics[0];
}

// Only the input that was read is deleted; what holds more is kept under a new name.
class InputDisposal : public testing::RunFixture {
 protected:
  const std::string kMessage = DosLines({"SP ECHO < N0CALL", "t", "/EX"});
  const std::string kReply =
      testing::ReplyText({.call = "N0CALL", .routes = {}, .stamp = "960315/1425"});
  const std::string kKept = "ECHO.IN.KEPT-19960315-142559-1";
};

TEST_F(InputDisposal, CtrlZPaddingAndLineEndsAfterTheDataAreNoData) {
  Board(kMessage + "\x1a\x1a\r\n\x1a\n");
  EXPECT_EQ(RunWith(""), 0);
  EXPECT_FALSE(files_.Exists("ECHO.IN"));
  EXPECT_EQ(File("ECHO.OUT"), kReply);
  EXPECT_TRUE(system_.diagnostics.empty());
}

TEST_F(InputDisposal, MessagesAfterACtrlZAreKeptUnderANameOfTheirOwn) {
  const std::string input = kMessage + "\x1a" + DosLines({"SP ECHO < N0TWO", "u", "/EX"});
  Board(input);
  files_.AddFile(kKept, "an earlier one");  // never replaced
  EXPECT_EQ(RunWith(""), 0);
  EXPECT_EQ(File("ECHO.OUT"), kReply);  // what came before the Ctrl-Z is answered
  EXPECT_FALSE(files_.Exists("ECHO.IN"));
  EXPECT_EQ(File(kKept), "an earlier one");
  EXPECT_EQ(File("ECHO.IN.KEPT-19960315-142559-2"), input);
  EXPECT_EQ(system_.diagnostics,
            std::vector<std::string>{
                "trackr: ECHO.IN holds data after the Ctrl-Z at offset 26 that ended what was "
                "answered: it is kept as ECHO.IN.KEPT-19960315-142559-2, not deleted"});
}

// Another program at work on the input between the end of the reading and the deletion: the
// end status line reads the memory figure in between.
TEST_F(InputDisposal, AnInputThatGrewOrWasReplacedIsNotDeleted) {
  struct Case {
    const char* name;
    bool replace;
    std::vector<std::string> paths;
    std::string diagnostic;
  };
  const Case cases[] = {
      {"grown",
       false,
       {"ECHO.IN.KEPT-19960315-142559-1", "ECHO.OUT", "PARMS.QX", "TRACKR.LOG"},
       "trackr: ECHO.IN grew while it was read: it is kept as ECHO.IN.KEPT-19960315-142559-1, "
       "not deleted"},
      {"replaced",
       true,
       {"ECHO.IN", "ECHO.OUT", "PARMS.QX", "TRACKR.LOG"},
       "trackr: ECHO.IN was replaced while it was read: the new file is left for the next run"},
  };
  const std::string later = DosLines({"SP ECHO < N0TWO", "u", "/EX"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    files_ = FakeFileSystem();
    system_.diagnostics.clear();
    Board(kMessage);
    system_.on_memory_reading = [&] {
      if (!files_.Exists("ECHO.OUT") || File("ECHO.IN").size() != kMessage.size()) return;
      if (c.replace) {
        files_.AddFile("ECHO.IN", later);
      } else {
        files_.Overwrite("ECHO.IN", kMessage + later);
      }
    };
    EXPECT_EQ(RunWith(""), 0);
    system_.on_memory_reading = nullptr;
    EXPECT_EQ(files_.Paths(), c.paths);
    EXPECT_EQ(File("ECHO.OUT"), kReply);
    EXPECT_EQ(File(c.replace ? "ECHO.IN" : "ECHO.IN.KEPT-19960315-142559-1"),
              c.replace ? later : kMessage + later);
    EXPECT_EQ(system_.diagnostics, std::vector<std::string>{c.diagnostic});
  }
}

// Before the input goes, the replies and entries are on the disk: one sync of each file a run,
// however many messages; none when nothing was answered. A failing sync keeps the input.
TEST_F(InputDisposal, RepliesAndLogReachTheDiskOnceBeforeTheInputGoes) {
  auto syncs_and_removal = [&] {
    std::vector<std::string> seen;
    for (const auto& operation : files_.journal()) {
      if (operation.starts_with("sync ") || operation.starts_with("remove ")) {
        seen.push_back(operation);
      }
    }
    return seen;
  };
  Board(kMessage + kMessage + kMessage);
  files_.FailOperation(0, 0);  // start the journal
  EXPECT_EQ(RunWith(""), 0);
  EXPECT_EQ(syncs_and_removal(),
            (std::vector<std::string>{"sync ECHO.OUT", "sync TRACKR.LOG", "remove ECHO.IN"}));

  files_ = FakeFileSystem();
  Board("");
  files_.FailOperation(0, 0);
  EXPECT_EQ(RunWith(""), 0);
  EXPECT_EQ(syncs_and_removal(), (std::vector<std::string>{"remove ECHO.IN", "remove TRACKR.LOG"}));

  files_ = FakeFileSystem();
  Board(kMessage);
  files_.FailOperation(0, 0);
  EXPECT_EQ(RunWith(""), 0);
  const auto& journal = files_.journal();
  const int sync_at =
      static_cast<int>(std::find(journal.begin(), journal.end(), "sync TRACKR.LOG") -
                       journal.begin()) +
      1;
  files_ = FakeFileSystem();
  Board(kMessage);
  files_.FailOperation(sync_at, 57);
  EXPECT_EQ(RunWith(""), 0);
  EXPECT_EQ(File("ECHO.IN"), kMessage);
  EXPECT_EQ(File("ERROR.LOG").substr(0, 35), "*** Trackr *** Execution error # 57");
}

// A sync that fails keeps the input, so what the run wrote goes again: the reply file and the
// log are as the run found them, byte for byte, and the next run answers each message once.
class FailedSync : public Outcomes {
 protected:
  const std::string kInput = Message("N0ONE") + Message("N0TWO");
  const std::string kOldReplies = DosLines({"SP N0Z < N0HOST", "earlier", "/EX"});
  const std::string kOldLog = std::string(kHeader) + "earlier entry\r\n" + kSeparator + "\r\n";

  // The board with the files as they stand before the run; nullopt: no such file.
  void Prepare(const std::optional<std::string>& replies, const std::optional<std::string>& log) {
    files_ = FakeFileSystem();
    system_.diagnostics.clear();
    Board(kInput);
    if (replies) files_.AddFile("ECHO.OUT", *replies);
    if (log) files_.AddFile("TRACKR.LOG", *log);
  }
  std::string Entry(const std::string& call) {
    return "03-15-1996 14:25:59  " + call + " T ** OK **" + std::string(40, ' ');
  }
  std::string Record(int code) {
    return DosLines({"*** Trackr *** Execution error # " + std::to_string(code), "", Entry("N0TWO"),
                     "Last file opened PARMS.QX", kSeparator});
  }
};

TEST_F(FailedSync, TheRepliesAndEntriesGoAndTheNextRunAnswersOnce) {
  const struct {
    const char* name;
    std::optional<std::string> replies, log;
    const char* failing;
  } cases[] = {
      {"both files there", kOldReplies, kOldLog, "sync ECHO.OUT"},
      {"the log's sync fails", kOldReplies, kOldLog, "sync TRACKR.LOG"},
      // The append writes over the Ctrl-Z and what follows it.
      {"a reply file ending in Ctrl-Z padding", kOldReplies + "\x1a\x1a\r\n\x1a", kOldLog,
       "sync ECHO.OUT"},
      // The append cuts the part of a reply off first.
      {"a reply file ending in part of a reply", kOldReplies + "SP N0Y < N0HO", kOldLog,
       "sync TRACKR.LOG"},
      {"neither file there: the run made both", std::nullopt, std::nullopt, "sync ECHO.OUT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Prepare(c.replies, c.log);
    ASSERT_EQ(Execute().answered, 2);
    const std::string clean_replies = File("ECHO.OUT");
    const std::string clean_log = File("TRACKR.LOG");

    Prepare(c.replies, c.log);
    files_.FailOperationOn(c.failing, 57);
    RunOutcome failed = Execute();
    EXPECT_EQ(failed.end, RunEnd::kMainErrorHandler);
    EXPECT_EQ(failed.error_code, 57);
    EXPECT_EQ(failed.answered, 0);  // nothing of it is left for a caller to cut off the input
    EXPECT_EQ(File("ECHO.OUT"), c.replies.value_or("<none>"));
    EXPECT_EQ(File("TRACKR.LOG"), c.log.value_or("<none>"));
    EXPECT_EQ(File("ECHO.IN"), kInput);
    EXPECT_EQ(File("ERROR.LOG"), Record(57));

    files_.FailOperationOn(c.failing, 0);
    EXPECT_EQ(Execute().answered, 2);
    EXPECT_EQ(File("ECHO.OUT"), clean_replies);
    EXPECT_EQ(File("TRACKR.LOG"), clean_log);
    EXPECT_FALSE(files_.Exists("ECHO.IN"));
  }
}

// When the cut back fails too, the replies stay (and so do their entries, so the log tells what
// went out); standard error and ERROR.LOG say so after the sync's failure.
TEST_F(FailedSync, ACutBackThatFailsIsToldAndRecorded) {
  Prepare(kOldReplies, kOldLog);
  Execute();
  const std::string clean_replies = File("ECHO.OUT");
  const std::string clean_log = File("TRACKR.LOG");

  Prepare(kOldReplies, kOldLog);
  files_.FailOperationOn("sync ECHO.OUT", 57);
  files_.FailOperationOn("truncate ECHO.OUT", 61);
  RunOutcome failed = Execute();
  EXPECT_EQ(failed.error_code, 57);
  EXPECT_EQ(failed.answered, 2);
  EXPECT_TRUE(failed.recorded);
  EXPECT_EQ(File("ECHO.OUT"), clean_replies);
  EXPECT_EQ(File("TRACKR.LOG"), clean_log);
  EXPECT_EQ(File("ECHO.IN"), kInput);
  EXPECT_EQ(File("ERROR.LOG"), Record(57) + Record(61));
  EXPECT_EQ(system_.diagnostics,
            (std::vector<std::string>{
                "trackr: ECHO.OUT: cannot put on the disk (sync): Device I/O error (error 57)",
                "trackr: ECHO.OUT: cannot cut back to where the run began (what it wrote stays): "
                "Disk full (error 61)"}));
}

}  // namespace
}  // namespace trackr
