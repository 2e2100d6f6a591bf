// The wrapper a board runs every minute, on the in-memory platform: the board's export in,
// Trackr's replies out to the board's import file; nothing lost or answered twice when a step
// fails, when a message fails, or when the board is still writing.
#include "board/wrapper.h"

#include <gtest/gtest.h>

#include <regex>

#include "board/board_fixture.h"

namespace trackr::testing {
namespace {

using Lines = std::vector<std::string>;

class Wrapper : public BoardFixture {};

TEST_F(Wrapper, MessagesInRepliesOut) {
  files_.AddFile("fbb/echo.out", ExportedRange(0, 2));
  EXPECT_EQ(WrapExport(), 0) << Diagnostics();
  EXPECT_EQ(File("fbb/mail.in"), Answers(0, 2));
  EXPECT_EQ(Names("fbb"), Lines{"mail.in"});
  EXPECT_EQ(Names(), (Lines{"PARMS.QX", "TRACKR.LOG", "fbb"}));
  EXPECT_EQ(files_.lock_path(), ".trackr.lock");
  EXPECT_EQ(host_.sleeps.size(), 1u);  // the export stood still for a second
  EXPECT_TRUE(system_.diagnostics.empty()) << Diagnostics();

  // With nothing exported a run does nothing, says nothing and waits for nothing.
  files_.RemoveFile("fbb/mail.in");
  EXPECT_EQ(WrapExport(), 0);
  EXPECT_TRUE(system_.diagnostics.empty()) << Diagnostics();
  EXPECT_EQ(Names("fbb"), Lines{});
  EXPECT_EQ(host_.sleeps.size(), 1u);
}

// A record that an earlier failure left cut short at the end of ERROR.LOG is cut back before
// the run's own record: what the run answered is known from the run, not read back from the
// files, so each message is answered once.
TEST_F(Wrapper, APartialErrorLogCostsNoMessageASecondReply) {
  files_.AddFile("ERROR.LOG", "partial");
  const std::string too_long = Exported("N0LONG", std::string(33000, 'x'));
  files_.AddFile("fbb/echo.out", ExportedRange(0, 1) + too_long + ExportedRange(1, 2));
  EXPECT_EQ(WrapExport(), 1);
  EXPECT_EQ(File("fbb/mail.in"), Answers(0, 2));
  ASSERT_EQ(NamesStartingWith("ECHO.IN.FAILED-").size(), 1u) << Diagnostics();
  EXPECT_EQ(File(NamesStartingWith("ECHO.IN.FAILED-")[0]), too_long);
  EXPECT_FALSE(files_.Exists("ECHO.IN"));
  // The next minute has nothing more to say to anyone.
  files_.RemoveFile("fbb/mail.in");
  EXPECT_EQ(WrapExport(), 0) << Diagnostics();
  EXPECT_FALSE(files_.Exists("fbb/mail.in"));
}

// The board has not taken the last import yet: the replies wait, and a second mailbox's replies
// wait beside them, each handed on its own once the board has taken the last.
TEST_F(Wrapper, RepliesWaitWhileTheBoardHasNotTakenTheLastImport) {
  files_.AddFile("fbb/mail.in", "not yet taken\r\n");
  files_.AddFile("fbb/echo.out", Exported("N0USR"));
  files_.AddFile("fbb/ping.out", Exported("N0TWO"));
  EXPECT_EQ(WrapExport(), 0);
  EXPECT_EQ(system_.diagnostics, Lines{"trackr-board: the board has not taken fbb/mail.in yet, so "
                                       "/board/ECHO.OUT keeps the replies for the next run"});
  EXPECT_EQ(WrapExport({"--service", "ping"}, "ping"), 0);
  EXPECT_EQ(File("fbb/mail.in"), "not yet taken\r\n");
  EXPECT_EQ(File("ECHO.OUT"), Answer("N0USR"));
  EXPECT_EQ(File("PING.OUT"), Answer("N0TWO", "PING"));

  files_.RemoveFile("fbb/mail.in");  // the board took it
  EXPECT_EQ(WrapExport(), 0);
  EXPECT_EQ(File("fbb/mail.in"), Answer("N0USR"));
  files_.RemoveFile("fbb/mail.in");
  EXPECT_EQ(WrapExport({"--service=PING"}, "ping"), 0);
  EXPECT_EQ(File("fbb/mail.in"), Answer("N0TWO", "PING"));
  EXPECT_FALSE(files_.Exists("PING.OUT"));
}

// An input an earlier run left (a wrapper stopped, a failed run) is answered first, then the
// export.
TEST_F(Wrapper, ALeftoverInputIsAnsweredFirst) {
  files_.AddFile("ECHO.IN", ExportedRange(0, 2));
  files_.AddFile("fbb/echo.out", ExportedRange(2, 4));
  EXPECT_EQ(WrapExport(), 0);
  EXPECT_EQ(system_.diagnostics,
            Lines{"trackr-board: /board/ECHO.IN was left by an earlier run; it is answered first"});
  EXPECT_EQ(File("fbb/mail.in"), Answers(0, 4));
  EXPECT_EQ(Names(), (Lines{"PARMS.QX", "TRACKR.LOG", "fbb"}));
}

const std::regex kSetAsideName("ECHO\\.IN\\.FAILED-19960315-142559-[0-9]+");

// A message that fails by itself (a line past the text limit: error 5; the file ending inside
// it: error 62) is set aside alone, under a name of its own, and the others are answered in the
// same wrapper run.
TEST_F(Wrapper, OneMessageCostsOnlyItself) {
  const std::string too_long = Exported("N0LONG", std::string(40000, 'x'));
  const std::string cut_short = "SP ECHO @ SVCOUT < N0CUT $105_N0BBS\r\ntitle\r\n";
  files_.AddFile("fbb/echo.out", ExportedRange(0, 1) + too_long + ExportedRange(1, 2) + cut_short);
  EXPECT_EQ(WrapExport(), 1);
  EXPECT_EQ(File("fbb/mail.in"), Answers(0, 2));
  Lines aside = NamesStartingWith("ECHO.IN.FAILED-");
  ASSERT_EQ(aside, (Lines{"ECHO.IN.FAILED-19960315-142559-1", "ECHO.IN.FAILED-19960315-142559-2"}))
      << Diagnostics();
  EXPECT_EQ(File(aside[0]), too_long);
  EXPECT_EQ(File(aside[1]), cut_short);
  EXPECT_EQ(system_.diagnostics,
            (Lines{"trackr: ECHO.IN: line 11: a line longer than 32767 bytes: Illegal function "
                   "call (error 5)",
                   "trackr-board: message 2 of /board/ECHO.IN failed with error 5 (see "
                   "/board/ERROR.LOG); it is kept as /board/" +
                       aside[0] + ", and the messages after it are answered now",
                   "trackr: ECHO.IN: line 9: the data ends where a line was expected: Input past "
                   "end of file (error 62)",
                   "trackr-board: message 4 of /board/ECHO.IN failed with error 62 (see "
                   "/board/ERROR.LOG); it is kept as /board/" +
                       aside[1] + ", and the messages after it are answered now"}));
  EXPECT_EQ(Names(), (Lines{aside[0], aside[1], "ERROR.LOG", "PARMS.QX", "TRACKR.LOG", "fbb"}));
}

// A batch of nothing but failing messages does not hold the board directory for long: at most
// 100 are set aside in one run, and the rest waits for the next.
TEST_F(Wrapper, AtMostAHundredMessagesAreSetAsideInOneRun) {
  const std::string poison = Exported("N0BAD", std::string(32768, 'x'));
  std::string input;
  for (int i = 0; i < 101; ++i) input += poison;
  files_.AddFile("fbb/echo.out", input + ExportedRange(0, 1));
  EXPECT_EQ(WrapExport(), 1);
  EXPECT_EQ(NamesStartingWith("ECHO.IN.FAILED-").size(), 100u);
  EXPECT_EQ(File("ECHO.IN"), poison + ExportedRange(0, 1));
  EXPECT_TRUE(
      Said("100 messages of /board/ECHO.IN were set aside in one run; the rest waits in "
           "it for the next run"))
      << Diagnostics();
  EXPECT_FALSE(files_.Exists("fbb/mail.in"));
}

// A run the machine stopped (a file-size limit, no parameter file) is not the messages' fault:
// the messages it answered are cut off, the others stay in ECHO.IN, the export stays at the
// board, and the next run answers each message that is left, once.
TEST_F(Wrapper, WhatTheMachineStopsWaitsForTheNextRun) {
  struct Case {
    const char* situation;
    bool limited;        // no file grows past 1,200 bytes: 3 replies
    bool board_behind;   // the board has not taken the last import, and its replies are big
    bool no_parameters;  // PARMS.QX is missing
    int answered;
    const char* said;
  };
  const Case kCases[] = {
      {"a full disk part way", true, false, false, 3,
       "trackr-board: error 61 (see /board/ERROR.LOG) after 3 replies; the messages not "
       "answered are kept in /board/ECHO.IN for the next run"},
      {"a full disk at the first reply", true, true, false, 0,
       "trackr-board: error 61 (see /board/ERROR.LOG) before the first reply; /board/ECHO.IN is "
       "kept for the next run"},
      {"no parameter file", false, false, true, 0,
       "trackr-board: Trackr found neither PARMS.QX nor TRACKR.CFG in /board; /board/ECHO.IN "
       "is kept as it is for the next run"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.situation);
    for (const std::string& path : files_.Paths()) files_.RemoveFile(path);
    files_.AddDirectory("fbb");
    if (!c.no_parameters) files_.AddFile("PARMS.QX", "QX_SIGN=N0BBS\r\n");
    const std::string waiting = c.board_behind ? Answers(1000, 1004) : "";  // past the limit
    if (c.board_behind) {
      files_.AddFile("ECHO.OUT", waiting);
      files_.AddFile("fbb/mail.in", "not yet taken\r\n");
    }
    files_.AddFile("fbb/echo.out", ExportedRange(0, 6));
    files_.LimitFileSize(c.limited ? 1200 : -1);
    EXPECT_EQ(WrapExport(), 1);
    EXPECT_TRUE(Said(c.said)) << Diagnostics();
    const std::string handed = c.board_behind ? "<none>" : File("fbb/mail.in");
    EXPECT_EQ(handed, c.answered > 0 ? Answers(0, c.answered) : "<none>");
    EXPECT_EQ(File("ECHO.IN"), ExportedRange(c.answered, 6));
    EXPECT_TRUE(NamesStartingWith("ECHO.IN.").empty());
    EXPECT_TRUE(NamesStartingWith(".ECHO").empty());

    // The board took its import, the machine is mended, and the board exported more.
    files_.LimitFileSize(-1);
    files_.RemoveFile("fbb/mail.in");
    if (c.no_parameters) files_.AddFile("PARMS.QX", "QX_SIGN=N0BBS\r\n");
    files_.AddFile("fbb/echo.out", ExportedRange(6, 8));
    EXPECT_EQ(WrapExport(), 0) << Diagnostics();
    EXPECT_EQ(File("fbb/mail.in"), waiting + Answers(c.answered, 8));
    EXPECT_FALSE(files_.Exists("ECHO.IN"));
  }
}

// A parameter file without a call sign would send replies from nobody: nothing is answered, the
// input waits for the next run, and the line says why; mended, the next run answers it.
TEST_F(Wrapper, NoCallSignKeepsTheInputForTheNextRun) {
  files_.Overwrite("PARMS.QX", "QX_ADDR=N0BBS.#LOC\r\n");
  files_.AddFile("fbb/echo.out", ExportedRange(0, 2));
  EXPECT_EQ(WrapExport(), 1);
  EXPECT_TRUE(
      Said("trackr-board: Trackr found no QX_SIGN line in PARMS.QX in /board; /board/ECHO.IN is "
           "kept as it is for the next run"))
      << Diagnostics();
  EXPECT_EQ(File("ECHO.IN"), ExportedRange(0, 2));
  EXPECT_EQ(Names(), (Lines{"ECHO.IN", "PARMS.QX", "fbb"}));
  files_.Overwrite("PARMS.QX", "; the board\nQX_SIGN=N0BBS\n");  // written on Unix
  EXPECT_EQ(WrapExport(), 0) << Diagnostics();
  EXPECT_EQ(File("fbb/mail.in"), Answers(0, 2));
}

// What Trackr keeps itself (data after the Ctrl-Z that ended the input) is reported, not
// answered again.
TEST_F(Wrapper, AnInputTrackrKeptIsReported) {
  const std::string input = ExportedRange(0, 1) + "\x1a" + ExportedRange(1, 2);
  files_.AddFile("fbb/echo.out", input);
  EXPECT_EQ(WrapExport(), 1);
  EXPECT_EQ(File("fbb/mail.in"), Answers(0, 1));
  EXPECT_EQ(File("ECHO.IN.KEPT-19960315-142559-1"), input);
  EXPECT_TRUE(
      Said("trackr-board: Trackr kept its input as /board/ECHO.IN.KEPT-19960315-142559-1 "
           "(its standard error said why); it is not answered again"))
      << Diagnostics();
  EXPECT_FALSE(files_.Exists("ECHO.IN"));
}

// The board is still writing its export: a writer holds it open, it grows during the steady
// second, or the board's own lock file (FBB: echo.out -> echo.lck) is there. It stays where it
// is until the board is done.
TEST_F(Wrapper, AnExportIsTakenOnlyWhenTheBoardIsDone) {
  files_.AddFile("fbb/echo.out", ExportedRange(0, 1));
  host_.writers["fbb/echo.out"] = {"process 42 (xfbbd)", "process 43 (xfbbd)"};
  EXPECT_EQ(WrapExport(), 0);
  EXPECT_EQ(system_.diagnostics,
            Lines{"trackr-board: fbb/echo.out is still being written by process 42 (xfbbd), "
                  "process 43 (xfbbd); it is taken on a later run"});
  host_.writers.clear();

  host_.during_sleep = [&] { files_.Overwrite("fbb/echo.out", ExportedRange(0, 2)); };
  EXPECT_EQ(WrapExport(), 0);
  EXPECT_EQ(system_.diagnostics,
            Lines{"trackr-board: fbb/echo.out is still growing; it is taken on a later run"});
  host_.during_sleep = nullptr;

  files_.AddFile("fbb/echo.lck", "");
  EXPECT_EQ(WrapExport(), 0);
  EXPECT_EQ(system_.diagnostics,
            Lines{"trackr-board: the board's lock fbb/echo.lck is there; fbb/echo.out is taken "
                  "on a later run"});
  EXPECT_EQ(Names("fbb"), (Lines{"echo.lck", "echo.out"}));
  EXPECT_EQ(Names(), (Lines{"PARMS.QX", "fbb"}));

  files_.RemoveFile("fbb/echo.lck");
  EXPECT_EQ(WrapExport(), 0) << Diagnostics();
  EXPECT_EQ(File("fbb/mail.in"), Answers(0, 2));
  EXPECT_EQ(Names("fbb"), Lines{"mail.in"});  // its lock is gone with it
}

// The board is reading its import file: while its lock (mail.in -> mail.lck) is there, the
// replies wait; the wrapper leaves no lock of its own behind.
TEST_F(Wrapper, RepliesWaitWhileTheBoardHoldsItsImportLock) {
  files_.AddFile("fbb/echo.out", ExportedRange(0, 2));
  files_.AddFile("fbb/mail.lck", "");
  EXPECT_EQ(WrapExport(), 0);
  EXPECT_EQ(system_.diagnostics,
            Lines{"trackr-board: the board's lock fbb/mail.lck is there, so /board/ECHO.OUT keeps "
                  "the replies for the next run"});
  EXPECT_EQ(Names("fbb"), Lines{"mail.lck"});
  EXPECT_EQ(File("ECHO.OUT"), Answers(0, 2));

  files_.RemoveFile("fbb/mail.lck");
  EXPECT_EQ(WrapExport(), 0) << Diagnostics();
  EXPECT_EQ(File("fbb/mail.in"), Answers(0, 2));
  EXPECT_EQ(Names("fbb"), Lines{"mail.in"});
  EXPECT_FALSE(files_.Exists("ECHO.OUT"));
}

// A wrapper killed at any step (kill -9, the OOM killer, a power cut) leaves nothing that
// stops the next runs, and every reply reaches the board once. Swept over every file operation
// of a run but Trackr's own: the export taken, the replies staged, copied, placed, the locks.
TEST_F(Wrapper, KilledAtAnyStepEveryReplyReachesTheBoardOnce) {
  const std::string waiting = Answers(100, 102);  // replies an earlier run could not hand yet
  auto set_up = [&] {
    for (const std::string& path : files_.Paths()) files_.RemoveFile(path);
    files_.AddDirectory("fbb");
    files_.AddFile("PARMS.QX", "QX_SIGN=N0BBS\r\n");
    files_.AddFile("ECHO.OUT", waiting);
    files_.AddFile("fbb/echo.out", ExportedRange(0, 3));
  };
  // Where Trackr's own run lies among the operations: a kill there may answer a message twice,
  // as the run's own rules say; the wrapper's steps are what is swept.
  set_up();
  files_.KillAt(1 << 30);
  ASSERT_EQ(WrapExport(), 0) << Diagnostics();
  const std::vector<std::string> journal = files_.journal();
  const auto run_begins = std::find(journal.begin(), journal.end(), "open ECHO.IN");
  const auto run_ends = std::find(journal.begin(), journal.end(), "remove ECHO.IN");
  ASSERT_NE(run_ends, journal.end());
  const int first_of_run = static_cast<int>(run_begins - journal.begin()) + 1;
  const int last_of_run = static_cast<int>(run_ends - journal.begin()) + 1;
  for (int k = 1; k <= static_cast<int>(journal.size()); ++k) {
    if (k >= first_of_run && k <= last_of_run) continue;
    SCOPED_TRACE("killed at operation " + std::to_string(k) + ": " + journal[k - 1]);
    set_up();
    files_.KillAt(k);
    try {
      WrapExport();
    } catch (const FakeFileSystem::Killed&) {
      // What the dead process did after the kill had no effect; where it stopped does not count.
    }
    ASSERT_TRUE(files_.dead());
    files_.Revive();
    host_.Restart();
    // The next minutes: the board takes each import it is handed.
    std::string delivered;
    for (int minute = 0; minute < 4; ++minute) {
      host_.wall_clock += 60'000'000'000LL * 2;
      EXPECT_EQ(WrapExport(), 0) << Diagnostics();
      delivered += files_.Contents("fbb/mail.in").value_or("");
      files_.RemoveFile("fbb/mail.in");
    }
    EXPECT_EQ(delivered, waiting + Answers(0, 3));
    EXPECT_EQ(Names("fbb"), Lines{});
    EXPECT_EQ(Names(), (Lines{"PARMS.QX", "TRACKR.LOG", "fbb"}));
  }
}

// A board's lock file the wrapper made is known as its own by the process tag inside it: one a
// wrapper that died left behind is removed by the next run; one of a running wrapper, or the
// board's own, is honoured. One that stays for minutes is reported, with status 1.
TEST_F(Wrapper, ABoardsLockLeftByADeadWrapperIsRemovedAndOneThatStaysIsReported) {
  files_.AddFile("fbb/echo.out", ExportedRange(0, 1));
  files_.AddFile("fbb/echo.lck", "trackr-board boot-1 77 4000\n");  // that process is gone
  files_.AddFile("fbb/mail.lck", "trackr-board boot-1 78 4000\n");
  EXPECT_EQ(WrapExport(), 0) << Diagnostics();
  EXPECT_EQ(File("fbb/mail.in"), Answers(0, 1));
  EXPECT_EQ(Names("fbb"), Lines{"mail.in"});

  files_.RemoveFile("fbb/mail.in");
  files_.AddFile("fbb/echo.out", ExportedRange(1, 2));
  host_.running.push_back("boot-1 77 4000");  // a wrapper at work on this board's files
  files_.AddFile("fbb/echo.lck", "trackr-board boot-1 77 4000\n");
  EXPECT_EQ(WrapExport(), 0);
  EXPECT_EQ(system_.diagnostics,
            Lines{"trackr-board: the board's lock fbb/echo.lck is there; fbb/echo.out is taken "
                  "on a later run"});
  files_.RemoveFile("fbb/echo.lck");
  files_.AddFile("fbb/echo.lck", "");  // the board's own, for 6 minutes now
  host_.wall_clock = 6 * 60 * 1'000'000'000LL;
  EXPECT_EQ(WrapExport(), 1);
  EXPECT_EQ(system_.diagnostics,
            Lines{"trackr-board: the board's lock fbb/echo.lck has been there for 6 minutes; "
                  "fbb/echo.out is taken on a later run (remove it if the board is not at work "
                  "on the file)"});
  EXPECT_EQ(File("fbb/echo.out"), ExportedRange(1, 2));
}

// The activity log goes to the operator as a message, closed with one end line; the next run
// begins a new log. A hand-over the disk refused leaves the log taken, and the next --log
// hands it.
TEST_F(Wrapper, TheActivityLogIsHandedToTheOperator) {
  files_.AddFile("fbb/echo.out", ExportedRange(0, 20));
  ASSERT_EQ(WrapExport(), 0);
  files_.RemoveFile("fbb/mail.in");
  const std::string log = File("TRACKR.LOG");
  files_.LimitGrowth(512);
  EXPECT_EQ(Wrap({"--log"}), 1);
  EXPECT_TRUE(
      Said("trackr-board: cannot write beside fbb/mail.in, so /board/TRACKR.LOG.HANDED "
           "keeps the activity log"))
      << Diagnostics();
  EXPECT_EQ(Names("fbb"), Lines{});
  EXPECT_EQ(File("TRACKR.LOG.HANDED"), log);
  files_.LimitGrowth(-1);
  EXPECT_EQ(Wrap({"--log"}), 0) << Diagnostics();
  EXPECT_EQ(File("fbb/mail.in"), log + "/EX\r\n");
  EXPECT_EQ(Names(), (Lines{"PARMS.QX", "fbb"}));

  files_.RemoveFile("fbb/mail.in");
  files_.AddFile("fbb/echo.out", ExportedRange(20, 21));
  ASSERT_EQ(WrapExport(), 0);
  EXPECT_TRUE(File("TRACKR.LOG").starts_with("SP N0BBS < N0BBS\r\nTRACKR log >"));
  // Nothing logged since: nothing to hand.
  files_.RemoveFile("TRACKR.LOG");
  files_.RemoveFile("fbb/mail.in");
  EXPECT_EQ(Wrap({"--log"}), 0);
  EXPECT_EQ(Names("fbb"), Lines{});
}

// A log or report that finds the import busy is kept, with status 1; the every-minute run hands
// it at the next chance, after its replies: one import a run, so with replies to hand it waits
// for a run whose import is free. Replies that wait for the board are the minute's usual
// course: status 0.
TEST_F(Wrapper, AKeptLogOrReportGoesWithTheNextMinute) {
  const struct {
    const char* kept;
    std::vector<std::string> words;
    const char* what;
    const char* end_line;  // what the hand-over adds
  } kCases[] = {
      {"TRACKR.LOG.HANDED", {"--log"}, "the activity log", "/EX\r\n"},
      {"PATHS.REPORT.HANDED", {"--report"}, "the paths report", ""},
      {"PATHS.SHARE.HANDED", {"--share", "WW"}, "the paths bulletin", ""},
  };
  host_.program = [](const std::vector<std::string>&) { return FakeHost::Answer{0, "report\n"}; };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    files_.AddFile("TRACKR.LOG", "the day's log\r\n");
    files_.AddFile("fbb/mail.in", "not yet taken\r\n");
    EXPECT_EQ(Wrap(c.words), 1);
    EXPECT_EQ(
        system_.diagnostics,
        Lines{std::string("trackr-board: the board has not taken fbb/mail.in yet, so /board/") +
              c.kept + " keeps " + c.what + " for the next run"});
    const std::string kept = File(c.kept);
    files_.RemoveFile("fbb/mail.in");
    files_.AddFile("fbb/mail.lck", "");
    EXPECT_EQ(Wrap(c.words), 1);
    EXPECT_EQ(
        system_.diagnostics,
        Lines{std::string("trackr-board: the board's lock fbb/mail.lck is there, so /board/") +
              c.kept + " keeps " + c.what + " for the next run"});
    files_.RemoveFile("fbb/mail.lck");

    // The board took its import; this minute has replies: they go first, the kept one waits.
    files_.AddFile("fbb/echo.out", ExportedRange(0, 1));
    EXPECT_EQ(WrapExport(), 0) << Diagnostics();
    EXPECT_EQ(File("fbb/mail.in"), Answers(0, 1));
    EXPECT_EQ(File(c.kept), kept);
    // The next minute has none: the kept one goes.
    files_.RemoveFile("fbb/mail.in");
    EXPECT_EQ(WrapExport(), 0);
    EXPECT_EQ(system_.diagnostics, Lines{std::string("trackr-board: ") + c.what +
                                         " kept by an earlier run is handed now"});
    EXPECT_EQ(File("fbb/mail.in"), kept + c.end_line);
    EXPECT_FALSE(files_.Exists(c.kept));
    files_.RemoveFile("fbb/mail.in");
    files_.RemoveFile("TRACKR.LOG");
  }
}

TEST_F(Wrapper, EveryHandOverEndsWithOneEndLine) {
  const struct {
    std::string taken, handed;
  } kEndings[] = {
      {"log\r\n/EX\r\n", "log\r\n/EX\r\n"},
      {"/EX\r\n", "/EX\r\n"},
      {"log\r\n/EX\r", "log\r\n/EX\r\n"},
      {"log\r\n/EX", "log\r\n/EX\r\n"},
      {"log\r\n", "log\r\n/EX\r\n"},
      {"log\r", "log\r\n/EX\r\n"},
      {"log\r\nlast", "log\r\nlast\r\n/EX\r\n"},
      {"my/EX\r\n", "my/EX\r\n/EX\r\n"},
  };
  for (const auto& ending : kEndings) {
    files_.AddFile("TRACKR.LOG.HANDED", ending.taken);
    EXPECT_EQ(Wrap({"--log"}), 0) << Diagnostics();
    EXPECT_EQ(File("fbb/mail.in"), ending.handed) << ending.taken;
    EXPECT_FALSE(files_.Exists("TRACKR.LOG.HANDED"));
    files_.RemoveFile("fbb/mail.in");
  }
}

// Each new input is copied into the archive byte for byte before Trackr runs, under a name of
// its own that never replaces a file there (the clock stands still, so the name another file
// holds is passed over by its counter); an input an earlier run left was copied by that run and
// is not copied again. A missing archive is made.
TEST_F(Wrapper, EachNewInputIsArchivedBeforeTrackrRuns) {
  files_.AddDirectory("archive");
  files_.AddFile("archive/ECHO.IN-19960315-142559-1", "another file\r\n");
  files_.AddFile("ECHO.IN", ExportedRange(0, 1));
  const std::string exported = ExportedRange(1, 3) + "\x1a";
  files_.AddFile("fbb/echo.out", exported);
  std::vector<Lines> seen;  // the archive as each run found it
  system_.on_memory_reading = [&] { seen.push_back(Names("archive")); };
  EXPECT_EQ(WrapExport({"--archive", "archive"}), 0) << Diagnostics();
  system_.on_memory_reading = nullptr;
  EXPECT_EQ(File("fbb/mail.in"), Answers(0, 3));
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), Lines{"ECHO.IN-19960315-142559-1"});
  EXPECT_EQ(seen.back(), (Lines{"ECHO.IN-19960315-142559-1", "ECHO.IN-19960315-142559-2"}));
  EXPECT_EQ(File("archive/ECHO.IN-19960315-142559-1"), "another file\r\n");
  EXPECT_EQ(File("archive/ECHO.IN-19960315-142559-2"), exported);

  files_.RemoveFile("fbb/mail.in");
  files_.AddFile("fbb/ping.out", ExportedRange(3, 4));
  EXPECT_EQ(WrapExport({"--service", "PING", "--archive", "new/archive"}, "ping"), 0)
      << Diagnostics();
  EXPECT_EQ(Names("new/archive"), Lines{"PING.IN-19960315-142559-1"});
  EXPECT_EQ(File("new/archive/PING.IN-19960315-142559-1"), ExportedRange(3, 4));
}

// --keep-days removes the copies older than that, by the date and time in their names, and only
// files with the names the wrapper gives them, copies still being written included; it does so
// on a run with nothing exported too.
TEST_F(Wrapper, OnlyTheArchivesOwnOldCopiesAreRemoved) {
  const std::string old = "19960311-142558", recent = "19960312-142600";  // 3 days: 0312-142559
  const Lines removed = {"ECHO.IN-" + old + "-1", "PING.IN-" + old + "-2",
                         ".ECHO.IN.PART-" + old + "-1"};
  Lines kept = {"ECHO.IN-" + recent + "-1",       "ECHO.IN-" + old,
                "echo.in-" + old + "-1",          "ECHO.IN-" + old + "-1.txt",
                "NOT.A.MAILBOX.IN-" + old + "-1", ".ECHO.IN-" + old + "-1",
                "ECHO.IN.PART-" + old + "-1",     "notes.txt"};
  files_.AddDirectory("archive");
  for (const Lines* names : {&removed, static_cast<const Lines*>(&kept)}) {
    for (const std::string& name : *names) files_.AddFile("archive/" + name, "x");
  }
  files_.AddDirectory("archive/ECHO.IN-" + old + "-3");  // the wrapper's name, but no file
  kept.push_back("ECHO.IN-" + old + "-3");
  EXPECT_EQ(WrapExport({"--archive", "archive", "--keep-days", "3"}), 0);
  EXPECT_TRUE(system_.diagnostics.empty()) << Diagnostics();
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(Names("archive"), kept);
}

// trackr-paths for --paths: each command line it gets is kept, `report` prints `report_text`,
// and it ends with `status`.
class PathsReport : public BoardFixture {
 protected:
  PathsReport() {
    host_.program = [this](const std::vector<std::string>& argv) {
      std::string line;
      for (const std::string& word : argv) line += (line.empty() ? "" : " ") + word;
      calls.push_back(line);
      const std::string command = argv.size() > 1 ? argv[1] : "";
      return FakeHost::Answer{status, command == "report"  ? report_text
                                      : command == "share" ? share_text
                                                           : ""};
    };
  }
  Lines calls;
  std::string report_text = "report\n";
  std::string share_text = "Trackr paths 1\nend 0123456789abcdef\n";
  int status = 0;
};

// The report on the network's paths reaches the import file as one whole message from the board
// to its operator, through the same hand-over as the activity log: no line in it but the last
// reads as an end line, and while the board has not taken its last import the report waits, and
// goes before a new one is made.
TEST_F(PathsReport, GoesToTheOperatorAsOneMessage) {
  report_text = std::string("Paths since 12-17\n/EX\n/exit now\n  /EX kept\na\r/Ex b\nc\r\n") +
                "Ctrl-\x1aZ and NUL-" + std::string(1, '\0') + "\nlast, without a line end";
  const std::string message =
      "SP N0BBS < N0BBS\r\nTRACKR paths >03-15-1996 14:25:59\r\n"
      "Paths since 12-17\r\n /EX\r\n /exit now\r\n  /EX kept\r\na\r\n /Ex b\r\nc\r\n"
      "Ctrl-Z and NUL-\r\nlast, without a line end\r\n/EX\r\n";
  files_.AddFile("fbb/mail.in", "not yet taken\r\n");
  EXPECT_EQ(Wrap({"--report", "--paths-db", "paths.db"}), 1);
  EXPECT_EQ(system_.diagnostics,
            Lines{"trackr-board: the board has not taken fbb/mail.in yet, so "
                  "/board/PATHS.REPORT.HANDED keeps the paths report for the next run"});
  EXPECT_EQ(calls, Lines{"trackr-paths report --db paths.db --format text"});

  files_.RemoveFile("fbb/mail.in");
  report_text = "the next day\n";
  EXPECT_EQ(Wrap({"--report", "--paths-db", "paths.db"}), 0) << Diagnostics();
  EXPECT_EQ(File("fbb/mail.in"), message);
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_EQ(Names(), (Lines{"PARMS.QX", "fbb"}));

  files_.RemoveFile("fbb/mail.in");
  EXPECT_EQ(Wrap({"--report", "--paths", "/opt/trackr-paths"}), 0) << Diagnostics();
  EXPECT_EQ(calls.back(), "/opt/trackr-paths report --format text");
  EXPECT_EQ(File("fbb/mail.in"),
            "SP N0BBS < N0BBS\r\nTRACKR paths >03-15-1996 14:25:59\r\nthe next day\r\n/EX\r\n");
  EXPECT_EQ(Names(), (Lines{"PARMS.QX", "fbb"}));
}

// The report's send line names the board's call sign as Trackr reads it from its parameter file.
TEST_F(PathsReport, GoesToTheBoardsCallSign) {
  struct Case {
    const char* file;
    const char* text;
    const char* send_line;  // nothing: no report, and status 1
  };
  const Case kCases[] = {
      {"PARMS.QX", "QX_SIGN=N0BBS\r\n", "SP N0BBS < N0BBS"},
      // Found whatever its case; only three lines with a key are read, the last sign wins.
      {"parms.qx", "QX_ADDR=x\r\n  qx_sign =  n0low  \r\nQX_ADDR=y\r\nQX_SIGN=LATE",
       "SP N0LOW < N0LOW"},
      {"TRACKR.CFG", "QX_HIER_ADDR=x\r\n\r\nQX_SIGN=N0CFG\x1a\r\nQX_SIGN=GONE\r\n",
       "SP N0CFG < N0CFG"},
      // An LF alone ends no line: the sign is inside the first line.
      {"PARMS.QX", "QX_HIER_ADDR=x\nQX_SIGN=N0BBS\r\n", ""},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.text);
    for (const std::string& path : files_.Paths()) files_.RemoveFile(path);
    files_.AddDirectory("fbb");
    files_.AddFile(row.file, row.text);
    if (*row.send_line == '\0') {
      EXPECT_EQ(Wrap({"--report"}), 1);
      EXPECT_EQ(system_.diagnostics,
                Lines{"trackr-board: no QX_SIGN line in /board/PARMS.QX or TRACKR.CFG: the report "
                      "has nobody to go to"});
      EXPECT_EQ(Names("fbb"), Lines{});
    } else {
      EXPECT_EQ(Wrap({"--report"}), 0) << Diagnostics();
      EXPECT_EQ(File("fbb/mail.in"),
                std::string(row.send_line) +
                    "\r\nTRACKR paths >03-15-1996 14:25:59\r\nreport\r\n/EX\r\n");
    }
  }
}

// This board's paths go to the other boards as a bulletin from the board's call, addressed as
// --share says, through the same hand-over as the report (kept while the board has not taken its
// import, and handed before a new one is made); a day with nothing to share hands nothing.
TEST_F(PathsReport, SharesThePathsAsABulletin) {
  const std::string bulletin =
      "SB PATHS @ WW < N0BBS\r\nTRACKR paths of N0BBS 03-15-1996 14:25:59\r\n"
      "Trackr paths 1\r\nend 0123456789abcdef\r\n/EX\r\n";
  files_.AddFile("fbb/mail.in", "not yet taken\r\n");
  EXPECT_EQ(Wrap({"--share", "ww", "--paths-db", "paths.db"}), 1);
  EXPECT_EQ(system_.diagnostics,
            Lines{"trackr-board: the board has not taken fbb/mail.in yet, so "
                  "/board/PATHS.SHARE.HANDED keeps the paths bulletin for the next run"});
  EXPECT_EQ(calls, Lines{"trackr-paths share --db paths.db --board N0BBS"});

  files_.RemoveFile("fbb/mail.in");
  EXPECT_EQ(Wrap({"--share", "ww", "--paths-db", "paths.db"}), 0) << Diagnostics();
  EXPECT_EQ(File("fbb/mail.in"), bulletin);
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_EQ(Names(), (Lines{"PARMS.QX", "fbb"}));

  // LinBPQ takes the bulletin as it is: only messages to the operator are readdressed.
  files_.RemoveFile("fbb/mail.in");
  EXPECT_EQ(Wrap({"--share", "WW", "--board", "linbpq"}), 0) << Diagnostics();
  EXPECT_EQ(calls.back(), "trackr-paths share --board N0BBS");
  EXPECT_EQ(File("fbb/mail.in"), bulletin);

  files_.RemoveFile("fbb/mail.in");
  share_text = "";
  EXPECT_EQ(Wrap({"--share", "WW"}), 0);
  EXPECT_EQ(system_.diagnostics,
            Lines{"trackr-board: no paths to share since the last share, so no bulletin was made"});
  EXPECT_EQ(Names(), (Lines{"PARMS.QX", "fbb"}));
  status = 1;
  EXPECT_EQ(Wrap({"--share", "WW"}), 1);
  EXPECT_EQ(system_.diagnostics,
            Lines{"trackr-board: trackr-paths share failed (status 1), so no bulletin was made"});
  EXPECT_EQ(Names(), (Lines{"PARMS.QX", "fbb"}));
}

// With --paths-db each copy goes to `trackr-paths ingest` after Trackr. A trackr-paths that
// fails, or an archive that cannot be written, costs only itself: the replies are handed over
// all the same, standard error says what failed, and the status is 1. A report that fails is
// not handed over at all, and leaves nothing behind.
TEST_F(PathsReport, AFailingArchiveOrTrackrPathsNeverLosesTheReplies) {
  const std::vector<std::string> ingest = {"--archive", "archive", "--paths-db", "paths.db"};
  files_.AddFile("fbb/echo.out", ExportedRange(0, 2));
  EXPECT_EQ(WrapExport(ingest), 0) << Diagnostics();
  EXPECT_EQ(File("fbb/mail.in"), Answers(0, 2));
  EXPECT_EQ(calls, Lines{"trackr-paths ingest --db paths.db archive/ECHO.IN-19960315-142559-1"});

  status = 3;
  files_.RemoveFile("fbb/mail.in");
  files_.AddFile("fbb/echo.out", ExportedRange(2, 4));
  EXPECT_EQ(WrapExport(ingest), 1);
  EXPECT_EQ(File("fbb/mail.in"), Answers(2, 4));
  EXPECT_EQ(File("archive/ECHO.IN-19960315-142559-2"), ExportedRange(2, 4));
  EXPECT_EQ(system_.diagnostics,
            Lines{"trackr-board: trackr-paths ingest --db paths.db "
                  "archive/ECHO.IN-19960315-142559-2 failed (status 3); the copy stays in the "
                  "archive, and the replies go on"});

  // The archive is a file, not a directory.
  files_.RemoveFile("fbb/mail.in");
  files_.AddFile("not-a-folder", "");
  files_.AddFile("fbb/echo.out", ExportedRange(4, 5));
  EXPECT_EQ(WrapExport({"--archive", "not-a-folder"}), 1);
  EXPECT_EQ(File("fbb/mail.in"), Answers(4, 5));
  EXPECT_EQ(system_.diagnostics,
            Lines{"trackr-board: the archive not-a-folder is not a directory, so /board/ECHO.IN "
                  "is answered without a copy in it"});
  EXPECT_EQ(File("not-a-folder"), "");

  files_.RemoveFile("fbb/mail.in");
  EXPECT_EQ(Wrap({"--report"}), 1);
  EXPECT_EQ(system_.diagnostics,
            Lines{"trackr-board: trackr-paths report failed (status 3), so no report was made"});
  host_.program = nullptr;
  EXPECT_EQ(Wrap({"--report"}), 1);
  EXPECT_EQ(system_.diagnostics,
            Lines{"trackr-board: trackr-paths report could not be run, so no report was made"});
  EXPECT_EQ(Names("fbb"), Lines{});
  EXPECT_EQ(Names(), (Lines{"PARMS.QX", "TRACKR.LOG", "archive", "fbb", "not-a-folder"}));
}

// A directory of --export or --import that is not there is a wrong setting, not an export still
// to come: one line that names the option as given, status 1, and nothing taken or answered.
TEST_F(Wrapper, AMissingDirectoryIsAWrongSetting) {
  files_.AddFile("fbb/echo.out", Exported("N0USR"));
  files_.AddFile("fbb/file", "");
  const struct {
    std::vector<std::string> words;
    const char* said;
  } kCases[] = {
      {{"--export", "fbb/ot/echo.out"},
       "--export fbb/ot/echo.out: fbb/ot does not exist, so nothing was done"},
      {{"--export", "fbb/file/echo.out"},
       "--export fbb/file/echo.out: fbb/file is not a directory, so nothing was done"},
      {{"--export", "fbb/echo.out", "--import", "fbb/in/mail.in"},
       "--import fbb/in/mail.in: fbb/in does not exist, so nothing was done"},
      {{"--log", "--import", "fbb/in/mail.in"},
       "--import fbb/in/mail.in: fbb/in does not exist, so nothing was done"},
      {{"--report", "--import", "fbb/in/mail.in"},
       "--import fbb/in/mail.in: fbb/in does not exist, so nothing was done"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.said);
    EXPECT_EQ(Wrap(c.words), 1);
    EXPECT_EQ(system_.diagnostics, Lines{std::string("trackr-board: ") + c.said});
    EXPECT_EQ(File("fbb/echo.out"), Exported("N0USR"));
    EXPECT_EQ(Names(), (Lines{"PARMS.QX", "fbb"}));
  }
}

// No export is the usual minute, and says nothing; a file of another case or a near name where
// the export would be is pointed at once, and the hint is kept in the board directory so the
// next minutes stay quiet. Files not near, hidden or empty are no hint.
TEST_F(Wrapper, ANearNameBesideAMissingExportIsPointedAtOnce) {
  files_.AddFile("fbb/ping.out", "x");
  files_.AddFile("fbb/echo.lck.old", "x");
  files_.AddFile("fbb/.echo.ou", "x");
  files_.AddFile("fbb/echo.ot", "");
  EXPECT_EQ(WrapExport(), 0);
  EXPECT_EQ(system_.diagnostics, Lines{});
  const struct {
    const char* exported;  // the board's file beside the one --export names
    const char* hint;      // what the run says
  } kCases[] = {
      {"fbb/ECHO.OUT", "fbb/echo.out, but fbb holds ECHO.OUT"},
      {"fbb/ehco.out", "fbb/echo.out, but fbb holds ECHO.OUT, ehco.out"},
      {"fbb/echo.o", "fbb/echo.out, but fbb holds ECHO.OUT, echo.o, ehco.out"},
  };
  std::string hints;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.exported);
    files_.AddFile(c.exported, Exported("N0USR"));
    const std::string hint = std::string("no ") + c.hint +
                             ": is that the board's export? (said once; --export names the file)";
    EXPECT_EQ(WrapExport(), 0);
    EXPECT_EQ(system_.diagnostics, Lines{"trackr-board: " + hint});
    EXPECT_EQ(WrapExport(), 0);
    EXPECT_EQ(system_.diagnostics, Lines{});
    hints += hint + "\n";
    EXPECT_EQ(File(".trackr-board.hinted"), hints);
  }
  EXPECT_EQ(Names(), (Lines{".trackr-board.hinted", "PARMS.QX", "fbb"}));
}

// --help fits 80 columns, on standard output and after a wrong command line; --version has the
// form all the project's programs share.
TEST_F(Wrapper, HelpFitsEightyColumnsAndVersionHasTheSharedForm) {
  EXPECT_EQ(RunBoard(platform_, {"--help"}), 0);
  EXPECT_EQ(RunBoard(platform_, {"--bogus"}), 2);
  ASSERT_GT(system_.printed.size(), 10u);
  for (const auto* lines : {&system_.printed, &system_.diagnostics}) {
    for (const std::string& line : *lines) EXPECT_LE(line.size(), 80u) << line;
  }
  system_.printed.clear();
  EXPECT_EQ(RunBoard(platform_, {"--version"}), 0);
  EXPECT_EQ(system_.printed, Lines{"trackr-board " TRACKR_VERSION " (Trackr   V2.13Ab)"});
}

// The wrapper's own failures: a clear message, status 1, and every message still somewhere.
TEST_F(Wrapper, ItsOwnFailuresLoseNothing) {
  files_.AddFile("fbb/echo.out", Exported("N0USR"));
  std::vector<std::string> words = {"--dir",           "/board",   "--import",
                                    "nowhere/mail.in", "--export", "fbb/echo.out"};
  files_.AddDirectory("nowhere");
  files_.FailOpen("nowhere/.mail.lck.trackr-lock-1", 70);
  EXPECT_EQ(RunBoard(platform_, words), 1);
  EXPECT_EQ(system_.diagnostics,
            Lines{"trackr-board: cannot create nowhere/mail.lck beside nowhere/mail.in, so "
                  "/board/ECHO.OUT keeps the replies (Permission denied)"});
  EXPECT_EQ(File("ECHO.OUT"), Answer("N0USR"));
  files_.RemoveFile("ECHO.OUT");

  // Trackr's lock is not had: nothing is touched.
  files_.AddFile("fbb/echo.out", Exported("N0TWO"));
  files_.RefuseLock("process 4242 (trackr)");
  EXPECT_EQ(WrapExport({"--wait", "5"}), 1);
  EXPECT_EQ(system_.diagnostics,
            Lines{"trackr-board: /board/.trackr.lock is held by process 4242 (trackr); gave up "
                  "after 5 s, nothing was done"});
  files_.RefuseLock("", "cannot open .trackr.lock: Permission denied");
  host_.foreign_owners["/board/.trackr.lock"] =
      "owned by root, not bbs: chown bbs /board/.trackr.lock";
  EXPECT_EQ(WrapExport(), 1);
  EXPECT_EQ(system_.diagnostics,
            Lines{"trackr-board: cannot create the lock file /board/.trackr.lock: it is owned by "
                  "root, not bbs: chown bbs /board/.trackr.lock, so nothing was done"});
  host_.foreign_owners.clear();
  EXPECT_EQ(WrapExport(), 1);
  EXPECT_EQ(system_.diagnostics,
            Lines{"trackr-board: cannot lock /board/.trackr.lock (cannot open .trackr.lock: "
                  "Permission denied), so nothing was done"});
  EXPECT_EQ(File("fbb/echo.out"), Exported("N0TWO"));

  // A board directory of another user's: the wrapper does not start.
  host_.foreign_owners["/board"] = "owned by root, not bbs: chown bbs /board";
  EXPECT_EQ(WrapExport(), 1);
  EXPECT_EQ(system_.diagnostics,
            Lines{"trackr-board: /board is owned by root, not bbs: chown bbs /board, so nothing "
                  "was done"});
  EXPECT_EQ(File("fbb/echo.out"), Exported("N0TWO"));
}

}  // namespace
}  // namespace trackr::testing
