// The wrapper a board runs every minute: the board's export file in, Trackr's replies out to the
// board's import file, the activity log to the operator; nothing lost when a step fails, when
// the board is still writing, or when another run comes at the same time.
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
  ~BoardWrapper() override { Resume(); }

  std::string WrapCommand(const std::string& arguments, const std::string& board = "trackr") {
    return "env XDG_RUNTIME_DIR=/nonexistent " + std::string(TRACKR_SOURCE_DIR) +
           "/board/trackr-board --trackr " + TRACKR_BINARY + " --dir " + dir_.File(board) +
           " --import " + dir_.File("fbb/mail.in") + " " + arguments + " </dev/null";
  }
  CommandResult Wrap(const std::string& arguments, const std::string& board = "trackr") {
    return RunShell(WrapCommand(arguments, board));
  }
  std::future<CommandResult> WrapInBackground(const std::string& arguments,
                                              const std::string& board = "trackr") {
    std::string command = WrapCommand(arguments, board);
    return std::async(std::launch::async, [command] { return RunShell(command); });
  }
  std::string Export(const std::string& service = "echo") {
    return "--export " + dir_.File("fbb/" + service + ".out");
  }

  // A trackr for --trackr that runs the real one and then, except after a cut, waits until the
  // test calls Resume(): the wrapper stands still between two of its steps.
  std::string PausingTrackr() {
    std::string script = dir_.File("pausing-trackr");
    WriteFileBytes(script, "#!/bin/sh\n\"" + std::string(TRACKR_BINARY) +
                               "\" \"$@\"; status=$?\n"
                               "[ \"$1\" = --cut ] || { : >'" +
                               dir_.File("paused") + "'; i=0; while [ ! -e '" + dir_.File("go") +
                               "' ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i + 1)); done; }\n"
                               "exit $status\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    return script;
  }
  bool WaitUntilPaused() {
    for (int i = 0; i < 2000 && !Exists("paused"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return Exists("paused");
  }
  void Resume() { WriteFileBytes(dir_.File("go"), ""); }

  // A trackr for --trackr whose runs (not its cuts) write under a file-size limit of 64 KiB,
  // with SIGXFSZ at its default, as on a full disk.
  std::string LimitedTrackr() {
    std::string script = dir_.File("limited-trackr");
    WriteFileBytes(script,
                   "#!/bin/sh\n[ \"$1\" = --cut ] || { trap - XFSZ; ulimit -f 128; }\nexec \"" +
                       std::string(TRACKR_BINARY) + "\" \"$@\"\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    return script;
  }

  // A trackr-paths for --paths: it adds each command line it gets to paths-calls, prints
  // report-text for `report`, copies the file `ingest` is given to ingested, and ends with
  // status 0, or 3 while a file paths-fails is there.
  std::string PathsStub() {
    std::string script = dir_.File("stub-trackr-paths");
    WriteFileBytes(script,
                   "#!/bin/sh\nd='" + dir_.path() + "'\n" + R"(printf '%s\n' "$*" >>"$d/paths-calls"
[ ! -e "$d/paths-fails" ] || exit 3
case $1 in
  report) cat "$d/report-text" ;;
  ingest) for last; do :; done; cat "$last" >"$d/ingested" ;;
esac
)");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    return script;
  }
  // The wrapper's date and time stamp of the clock moved by `shift` ("5 days ago").
  std::string StampOf(const std::string& shift) {
    std::string stamp = RunShell("date -d '" + shift + "' +%Y%m%d-%H%M%S").output;
    return stamp.substr(0, stamp.find('\n'));
  }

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
  std::vector<std::string> NamesStartingWith(const std::string& folder, const std::string& start) {
    std::vector<std::string> names = Names(folder);
    std::erase_if(names, [&](const std::string& name) { return !name.starts_with(start); });
    return names;
  }

  ScratchDir dir_;
};

const std::regex kSetAsideName("ECHO\\.IN\\.FAILED-[0-9]{8}-[0-9]{6}-[0-9]+");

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

// A trackr started by hand holds the board's lock: a wrapper with a short wait gives up, names
// it and touches nothing; one that waits takes the export after that run, and both inputs are
// answered whole.
TEST_F(BoardWrapper, ItWaitsForARunStartedByHand) {
  WriteFileBytes(dir_.File("trackr/ECHO.IN"), ExportedRange(0, 3));
  WriteFileBytes(dir_.File("fbb/echo.out"), ExportedRange(3, 5));
  PausedRun by_hand(dir_.File("trackr"), "", true);
  ASSERT_TRUE(by_hand.WaitUntilStopped());

  CommandResult gave_up = Wrap(Export() + " --wait 1");
  EXPECT_EQ(gave_up.exit_status, 1);
  EXPECT_TRUE(std::regex_search(gave_up.output, std::regex("held by trackr \\(pid [0-9]+\\)")))
      << gave_up.output;
  EXPECT_EQ(ReadFileBytes(dir_.File("fbb/echo.out")), ExportedRange(3, 5));
  EXPECT_EQ(ReadFileBytes(dir_.File("trackr/ECHO.IN")), ExportedRange(0, 3));
  EXPECT_FALSE(Exists("fbb/mail.in"));

  std::future<CommandResult> waiting = WrapInBackground(Export());
  ASSERT_TRUE(WaitForLockWaiter(dir_.File("trackr/.trackr.lock")));
  EXPECT_EQ(ReadFileBytes(dir_.File("fbb/echo.out")), ExportedRange(3, 5));
  EXPECT_EQ(ReadFileBytes(dir_.File("trackr/ECHO.IN")), ExportedRange(0, 3));
  EXPECT_EQ(by_hand.Finish(), 0);
  CommandResult result = waiting.get();
  EXPECT_EQ(result.exit_status, 0) << result.output;
  EXPECT_EQ(Read("fbb/mail.in"), Answers(0, 5));
  EXPECT_EQ(Names("trackr"),
            (std::vector<std::string>{".stderr", ".trackr.lock", "PARMS.QX", "TRACKR.LOG"}));

  // A parent that holds the lock and starts the wrapper hands it down, as to Trackr.
  std::filesystem::remove(dir_.File("fbb/mail.in"));
  WriteFileBytes(dir_.File("fbb/echo.out"), ExportedRange(5, 6));
  result = RunShell("flock " + dir_.File("trackr/.trackr.lock") + " " +
                    WrapCommand(Export() + " --wait 1"));
  EXPECT_EQ(result.exit_status, 0) << result.output;
  EXPECT_EQ(Read("fbb/mail.in"), Answers(5, 6));
}

// The wrapper holds the lock from its start to its end, not only while its Trackr runs: a run
// started by hand between its run and its hand-over (on the plain name ECHO) waits until the
// replies are handed over, and its own replies then wait for the next wrapper.
TEST_F(BoardWrapper, ARunStartedByHandWaitsForTheWholeWrapper) {
  WriteFileBytes(dir_.File("fbb/echo.out"), ExportedRange(0, 2));
  std::future<CommandResult> wrapper = WrapInBackground(Export() + " --trackr " + PausingTrackr());
  EXPECT_TRUE(WaitUntilPaused());
  WriteFileBytes(dir_.File("trackr/ECHO"), ExportedRange(2, 4));
  std::future<CommandResult> by_hand =
      std::async(std::launch::async, [&] { return RunTrackrIn(dir_.File("trackr")); });
  EXPECT_TRUE(WaitForProcessWithOpen(dir_.File("trackr/.trackr.lock"), "trackr"));
  EXPECT_EQ(ReadFileBytes(dir_.File("trackr/ECHO")), ExportedRange(2, 4));
  EXPECT_EQ(Read("trackr/ECHO.OUT"), Answers(0, 2));
  Resume();
  CommandResult wrapped = wrapper.get();
  EXPECT_EQ(wrapped.exit_status, 0) << wrapped.output;
  EXPECT_EQ(by_hand.get().exit_status, 0);
  EXPECT_EQ(Read("fbb/mail.in"), Answers(0, 2));
  EXPECT_EQ(Read("trackr/ECHO.OUT"), Answers(2, 4));
  EXPECT_FALSE(Exists("trackr/ECHO"));
}

// An input an earlier run left (a wrapper stopped by a time-out) is answered first, then the
// export: nothing is set aside.
TEST_F(BoardWrapper, ALeftoverInputIsAnsweredFirst) {
  WriteFileBytes(dir_.File("trackr/ECHO.IN"), ExportedRange(0, 2));
  WriteFileBytes(dir_.File("fbb/echo.out"), ExportedRange(2, 4));
  CommandResult result = Wrap(Export());
  EXPECT_EQ(result.exit_status, 0) << result.output;
  EXPECT_NE(result.output.find("was left by an earlier run; it is answered first"),
            std::string::npos)
      << result.output;
  EXPECT_EQ(Read("fbb/mail.in"), Answers(0, 4));
  EXPECT_EQ(Names("trackr"), (std::vector<std::string>{".trackr.lock", "PARMS.QX", "TRACKR.LOG"}));
  EXPECT_EQ(Names("fbb"), (std::vector<std::string>{"mail.in"}));
}

// A message that fails by itself (a line past the text limit: error 5; the file ending inside
// it: error 62) is set aside alone, under a name of its own, and the others are answered in the
// same wrapper run.
TEST_F(BoardWrapper, OneMessageCostsOnlyItself) {
  std::string too_long = Exported("N0LONG", "t", std::string(40000, 'x'));
  std::string cut_short = "SP ECHO @ SVCOUT < N0CUT $105_N0BBS\r\ntitle\r\n";
  WriteFileBytes(dir_.File("fbb/echo.out"),
                 ExportedRange(0, 1) + too_long + ExportedRange(1, 2) + cut_short);
  CommandResult result = Wrap(Export());
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(Read("fbb/mail.in"), Answers(0, 2));
  std::vector<std::string> aside = NamesStartingWith("trackr", "ECHO.IN.FAILED-");
  ASSERT_EQ(aside.size(), 2u) << result.output;
  for (const std::string& name : aside) EXPECT_TRUE(std::regex_match(name, kSetAsideName)) << name;
  EXPECT_EQ(ReadFileBytes(dir_.File("trackr/" + aside[0])), too_long);
  EXPECT_EQ(ReadFileBytes(dir_.File("trackr/" + aside[1])), cut_short);
  for (const std::string& said :
       {"message 2 of " + dir_.File("trackr/ECHO.IN") + " failed with error 5 ",
        "message 4 of " + dir_.File("trackr/ECHO.IN") + " failed with error 62 ",
        "it is kept as " + dir_.File("trackr/" + aside[0])}) {
    EXPECT_NE(result.output.find(said), std::string::npos) << said << "\n" << result.output;
  }
  EXPECT_EQ(Names("trackr"), (std::vector<std::string>{".trackr.lock", aside[0], aside[1],
                                                       "ERROR.LOG", "PARMS.QX", "TRACKR.LOG"}));
}

// A run the machine stopped (a full disk, no parameter file) is not the messages' fault: the
// messages it answered are cut off, the others stay in ECHO.IN, the export stays at the board,
// and the next wrapper answers each message that is left, once.
TEST_F(BoardWrapper, WhatTheMachineStopsWaitsForTheNextRun) {
  struct Case {
    const char* situation;
    bool limited;        // writes past 64 KiB fail
    bool board_behind;   // the board has not taken the last import, and its replies are big
    bool no_parameters;  // PARMS.QX is missing
    const char* said;
  };
  const Case cases[] = {
      {"a full disk part way", true, false, false, "the messages not answered are kept in"},
      {"a full disk at the first reply", true, true, false, "before the first reply"},
      {"no parameter file", false, false, true, "stopped without an error record"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.situation);
    std::filesystem::remove_all(dir_.File("trackr"));
    std::filesystem::remove_all(dir_.File("fbb"));
    std::filesystem::create_directories(dir_.File("trackr"));
    std::filesystem::create_directories(dir_.File("fbb"));
    if (!c.no_parameters) WriteFileBytes(dir_.File("trackr/PARMS.QX"), "QX_SIGN=N0BBS\r\n");
    std::string waiting = c.board_behind ? Answers(1000, 1400) : "";  // past the limit
    if (c.board_behind) {
      WriteFileBytes(dir_.File("trackr/ECHO.OUT"), waiting);
      WriteFileBytes(dir_.File("fbb/mail.in"), "not yet taken\r\n");
    }
    WriteFileBytes(dir_.File("fbb/echo.out"), ExportedRange(0, 600));
    CommandResult result = Wrap(Export() + (c.limited ? " --trackr " + LimitedTrackr() : ""));
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_NE(result.output.find(c.said), std::string::npos) << result.output;
    std::string handed = c.board_behind || !Exists("fbb/mail.in") ? "" : Read("fbb/mail.in");
    int answered = static_cast<int>(CountOf(handed, "\r\n/EX\r\n"));
    EXPECT_EQ(handed, Answers(0, answered));
    if (c.limited && !c.board_behind) {
      EXPECT_GT(answered, 10);
      EXPECT_LT(answered, 600);
    } else {
      EXPECT_EQ(answered, 0);
    }
    EXPECT_EQ(ReadFileBytes(dir_.File("trackr/ECHO.IN")), ExportedRange(answered, 600));
    EXPECT_TRUE(NamesStartingWith("trackr", "ECHO.IN.").empty());
    EXPECT_TRUE(NamesStartingWith("trackr", ".ECHO").empty());

    // The board took its import, the machine is mended, and the board exported more.
    std::filesystem::remove(dir_.File("fbb/mail.in"));
    if (c.no_parameters) WriteFileBytes(dir_.File("trackr/PARMS.QX"), "QX_SIGN=N0BBS\r\n");
    WriteFileBytes(dir_.File("fbb/echo.out"), ExportedRange(600, 610));
    result = Wrap(Export());
    EXPECT_EQ(result.exit_status, 0) << result.output;
    EXPECT_EQ(Read("fbb/mail.in"), Masked(waiting) + Answers(answered, 610));
    EXPECT_FALSE(Exists("trackr/ECHO.IN"));
  }
}

// What Trackr keeps itself (data after the Ctrl-Z that ended the input) is reported, not
// answered again.
TEST_F(BoardWrapper, AnInputTrackrKeptIsReported) {
  std::string input = ExportedRange(0, 1) + "\x1a" + ExportedRange(1, 2);
  WriteFileBytes(dir_.File("fbb/echo.out"), input);
  CommandResult result = Wrap(Export());
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(Read("fbb/mail.in"), Answers(0, 1));
  std::vector<std::string> kept = NamesStartingWith("trackr", "ECHO.IN.KEPT-");
  ASSERT_EQ(kept.size(), 1u) << result.output;
  EXPECT_EQ(ReadFileBytes(dir_.File("trackr/" + kept[0])), input);
  EXPECT_NE(result.output.find("Trackr kept its input as " + dir_.File("trackr/" + kept[0])),
            std::string::npos)
      << result.output;
  EXPECT_FALSE(Exists("trackr/ECHO.IN"));
}

// The board is still writing its export: a writer holds it open, or the board's own lock file
// (FBB: echo.out -> echo.lck) is there. It stays where it is until the board is done.
TEST_F(BoardWrapper, AnExportIsTakenOnlyWhenTheBoardIsDone) {
  {
    BoardWriter writer(dir_.File("fbb/echo.out"), ExportedRange(0, 3), ExportedRange(3, 5));
    ASSERT_TRUE(writer.ready());
    CommandResult result = Wrap(Export());
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_NE(result.output.find("is still being written by"), std::string::npos) << result.output;
    EXPECT_EQ(ReadFileBytes(dir_.File("fbb/echo.out")), ExportedRange(0, 3));
    EXPECT_EQ(Names("fbb"), (std::vector<std::string>{"echo.out"}));
    EXPECT_FALSE(Exists("trackr/ECHO.IN"));
    EXPECT_TRUE(writer.Finish());
  }
  CommandResult result = Wrap(Export());
  EXPECT_EQ(result.exit_status, 0) << result.output;
  EXPECT_EQ(Read("fbb/mail.in"), Answers(0, 5));

  std::filesystem::remove(dir_.File("fbb/mail.in"));
  WriteFileBytes(dir_.File("fbb/echo.out"), ExportedRange(5, 7));
  WriteFileBytes(dir_.File("fbb/echo.lck"), "");
  result = Wrap(Export());
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_NE(result.output.find("echo.lck is there"), std::string::npos) << result.output;
  EXPECT_EQ(Names("fbb"), (std::vector<std::string>{"echo.lck", "echo.out"}));
  EXPECT_FALSE(Exists("trackr/ECHO.IN"));
}

// The board is reading its import file: while its lock (mail.in -> mail.lck) is there, the
// replies wait; the wrapper leaves no lock of its own behind.
TEST_F(BoardWrapper, RepliesWaitWhileTheBoardHoldsItsImportLock) {
  WriteFileBytes(dir_.File("fbb/echo.out"), ExportedRange(0, 2));
  WriteFileBytes(dir_.File("fbb/mail.lck"), "");
  CommandResult result = Wrap(Export());
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_NE(result.output.find("mail.lck is there, so " + dir_.File("trackr/ECHO.OUT") +
                               " keeps the replies for the next run"),
            std::string::npos)
      << result.output;
  EXPECT_EQ(Names("fbb"), (std::vector<std::string>{"mail.lck"}));
  EXPECT_EQ(Read("trackr/ECHO.OUT"), Answers(0, 2));

  std::filesystem::remove(dir_.File("fbb/mail.lck"));
  result = Wrap(Export());
  EXPECT_EQ(result.exit_status, 0) << result.output;
  EXPECT_EQ(Read("fbb/mail.in"), Answers(0, 2));
  EXPECT_EQ(Names("fbb"), (std::vector<std::string>{"mail.in"}));
  EXPECT_FALSE(Exists("trackr/ECHO.OUT"));
}

// Two wrappers for two board directories share one import file. One of them stands still in the
// middle of writing its hand-over (its copy of the replies waits in a `cat` of the test's until
// Resume()), and the other runs meanwhile: it must not hand its replies over then, and neither
// may replace the other's.
TEST_F(BoardWrapper, TwoWrappersNeverOverwriteEachOthersHandOver) {
  std::filesystem::create_directories(dir_.File("other"));
  std::filesystem::create_directories(dir_.File("stub"));
  WriteFileBytes(dir_.File("other/PARMS.QX"), "QX_SIGN=N0BBS\r\n");
  const std::string replies = dir_.File("trackr/ECHO.OUT");
  const std::string cat = dir_.File("stub/cat");
  WriteFileBytes(cat, "#!/bin/sh\nfor a; do [ \"$a\" = '" + replies + "' ] && { : >'" +
                          dir_.File("paused") + "'; while [ ! -e '" + dir_.File("go") +
                          "' ]; do sleep 0.02; done; }; done\nexec /bin/cat \"$@\"\n");
  std::filesystem::permissions(cat, std::filesystem::perms::owner_all);
  const std::string many = Answers(0, 1000);
  WriteFileBytes(replies, many);
  WriteFileBytes(dir_.File("other/ECHO.OUT"), Answer("N0TWO"));
  const std::string command = "PATH=" + dir_.File("stub") + ":$PATH " + WrapCommand(Export("none"));
  std::future<CommandResult> first =
      std::async(std::launch::async, [command] { return RunShell(command); });
  ASSERT_TRUE(WaitUntilPaused());
  CommandResult second = Wrap(Export("none"), "other");
  Resume();
  CommandResult first_result = first.get();
  EXPECT_EQ(first_result.exit_status, 0) << first_result.output;
  EXPECT_EQ(second.exit_status, 0) << second.output;
  EXPECT_NE(second.output.find("keeps the replies for the next run"), std::string::npos)
      << second.output;
  EXPECT_TRUE(ReadFileBytes(dir_.File("fbb/mail.in")) == many);
  EXPECT_EQ(Read("other/ECHO.OUT"), Answer("N0TWO"));
  EXPECT_FALSE(Exists("trackr/ECHO.OUT"));
  EXPECT_EQ(Names("fbb"), (std::vector<std::string>{"mail.in"}));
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

// A hand-over that failed on a full disk (a file-size limit of 512 bytes) leaves the log taken but
// not handed; the next --log hands it with its end line. A log an older wrapper took gets one
// "/EX" line at its end, never two.
TEST_F(BoardWrapper, TheHandedLogAlwaysEndsWithOneEndLine) {
  WriteFileBytes(dir_.File("fbb/echo.out"), ExportedRange(0, 20));
  ASSERT_EQ(Wrap(Export()).exit_status, 0);
  std::filesystem::remove(dir_.File("fbb/mail.in"));
  std::string log = ReadFileBytes(dir_.File("trackr/TRACKR.LOG"));
  ASSERT_GT(log.size(), 512u);
  CommandResult full = RunShell("trap - XFSZ; ulimit -f 1; " + WrapCommand("--log"));
  EXPECT_EQ(full.exit_status, 1);
  EXPECT_NE(full.output.find("cannot write beside"), std::string::npos) << full.output;
  EXPECT_TRUE(Names("fbb").empty());
  CommandResult result = Wrap("--log");
  EXPECT_EQ(result.exit_status, 0) << result.output;
  EXPECT_EQ(ReadFileBytes(dir_.File("fbb/mail.in")), log + "/EX\r\n");

  const struct {
    std::string taken, handed;
  } endings[] = {
      {"log\r\n/EX\r\n", "log\r\n/EX\r\n"},
      {"log\r\n/EX", "log\r\n/EX\r\n"},
      {"log\r\nlast", "log\r\nlast\r\n/EX\r\n"},
  };
  for (const auto& ending : endings) {
    std::filesystem::remove(dir_.File("fbb/mail.in"));
    WriteFileBytes(dir_.File("trackr/TRACKR.LOG.HANDED"), ending.taken);
    result = Wrap("--log");
    EXPECT_EQ(result.exit_status, 0) << result.output;
    EXPECT_EQ(ReadFileBytes(dir_.File("fbb/mail.in")), ending.handed) << ending.taken;
    EXPECT_FALSE(Exists("trackr/TRACKR.LOG.HANDED"));
  }
}

const std::regex kArchivedName("ECHO\\.IN-[0-9]{8}-[0-9]{6}-[0-9]+");

// Each new input is copied into the archive byte for byte before Trackr runs, under a name of
// its own that never replaces a file there (here the clock stands still, so the name another
// file holds is taken by its counter); an input an earlier run left was copied by that run and
// is not copied again.
TEST_F(BoardWrapper, EachNewInputIsArchivedBeforeTrackrRuns) {
  std::filesystem::create_directories(dir_.File("archive"));
  std::filesystem::create_directories(dir_.File("stub"));
  const std::string date = dir_.File("stub/date");
  WriteFileBytes(date,
                 "#!/bin/sh\n[ \"$*\" = +%Y%m%d-%H%M%S ] && echo 20261224-060000 || exec /bin/date "
                 "\"$@\"\n");
  std::filesystem::permissions(date, std::filesystem::perms::owner_all);
  // A trackr that lists the archive before each run.
  const std::string snooping = dir_.File("snooping-trackr");
  WriteFileBytes(snooping, "#!/bin/sh\n[ \"$1\" = --cut ] || { ls -A '" + dir_.File("archive") +
                               "' && echo --; } >>'" + dir_.File("seen") + "'\nexec \"" +
                               std::string(TRACKR_BINARY) + "\" \"$@\"\n");
  std::filesystem::permissions(snooping, std::filesystem::perms::owner_all);
  WriteFileBytes(dir_.File("archive/ECHO.IN-20261224-060000-1"), "another file\r\n");
  WriteFileBytes(dir_.File("trackr/ECHO.IN"), ExportedRange(0, 1));
  const std::string exported = ExportedRange(1, 3) + "\x1a";
  WriteFileBytes(dir_.File("fbb/echo.out"), exported);

  CommandResult result = RunShell(
      "PATH=" + dir_.File("stub") + ":$PATH " +
      WrapCommand(Export() + " --trackr " + snooping + " --archive " + dir_.File("archive")));
  EXPECT_EQ(result.exit_status, 0) << result.output;
  EXPECT_EQ(Read("fbb/mail.in"), Answers(0, 3));
  EXPECT_EQ(ReadFileBytes(dir_.File("seen")),
            "ECHO.IN-20261224-060000-1\n--\n"
            "ECHO.IN-20261224-060000-1\nECHO.IN-20261224-060000-2\n--\n");
  EXPECT_EQ(Names("archive"),
            (std::vector<std::string>{"ECHO.IN-20261224-060000-1", "ECHO.IN-20261224-060000-2"}));
  EXPECT_EQ(ReadFileBytes(dir_.File("archive/ECHO.IN-20261224-060000-1")), "another file\r\n");
  EXPECT_EQ(ReadFileBytes(dir_.File("archive/ECHO.IN-20261224-060000-2")), exported);

  // With the real clock, a second mailbox's copy: the same shape of name, its own mailbox.
  WriteFileBytes(dir_.File("fbb/ping.out"), ExportedRange(3, 4));
  std::filesystem::remove(dir_.File("fbb/mail.in"));
  result = Wrap(Export("ping") + " --service PING --archive " + dir_.File("archive"));
  EXPECT_EQ(result.exit_status, 0) << result.output;
  std::vector<std::string> ping = NamesStartingWith("archive", "PING.IN-");
  ASSERT_EQ(ping.size(), 1u);
  EXPECT_TRUE(std::regex_match(ping[0], std::regex("PING\\.IN-[0-9]{8}-[0-9]{6}-1"))) << ping[0];
  EXPECT_EQ(ReadFileBytes(dir_.File("archive/" + ping[0])), ExportedRange(3, 4));

  // An archive that is not there yet is made, for the board's user alone.
  WriteFileBytes(dir_.File("fbb/ping.out"), ExportedRange(4, 5));
  std::filesystem::remove(dir_.File("fbb/mail.in"));
  result = Wrap(Export("ping") + " --service PING --archive " + dir_.File("new/archive"));
  EXPECT_EQ(result.exit_status, 0) << result.output;
  ping = NamesStartingWith("new/archive", "PING.IN-");
  ASSERT_EQ(ping.size(), 1u);
  EXPECT_EQ(ReadFileBytes(dir_.File("new/archive/" + ping[0])), ExportedRange(4, 5));
  EXPECT_EQ(std::filesystem::status(dir_.File("new/archive")).permissions(),
            std::filesystem::perms::owner_all);
}

// --keep-days removes the copies older than that, by the date and time in their names, and only
// files with the names the wrapper gives them, copies still being written included; it does so
// on a run with nothing exported too.
TEST_F(BoardWrapper, OnlyTheArchivesOwnOldCopiesAreRemoved) {
  const std::string old = StampOf("5 days ago"), recent = StampOf("2 days ago");
  std::vector<std::string> removed = {"ECHO.IN-" + old + "-1", "PING.IN-" + old + "-2",
                                      ".ECHO.IN.PART-" + old + "-1"};
  std::vector<std::string> kept = {"ECHO.IN-" + recent + "-1",       "ECHO.IN-" + old,
                                   "echo.in-" + old + "-1",          "ECHO.IN-" + old + "-1.txt",
                                   "NOT.A.MAILBOX.IN-" + old + "-1", ".ECHO.IN-" + old + "-1",
                                   "ECHO.IN.PART-" + old + "-1",     "notes.txt"};
  std::filesystem::create_directories(dir_.File("archive"));
  for (const auto* names : {&removed, &kept}) {
    for (const std::string& name : *names) WriteFileBytes(dir_.File("archive/" + name), "x");
  }
  // The wrapper's names, but no plain files: a directory and a link.
  std::filesystem::create_directories(dir_.File("archive/ECHO.IN-" + old + "-3"));
  std::filesystem::create_symlink("notes.txt", dir_.File("archive/ECHO.IN-" + old + "-4"));
  kept.push_back("ECHO.IN-" + old + "-3");
  kept.push_back("ECHO.IN-" + old + "-4");

  CommandResult result = Wrap(Export() + " --archive " + dir_.File("archive") + " --keep-days 3");
  EXPECT_EQ(result.exit_status, 0) << result.output;
  EXPECT_EQ(result.output, "");
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(Names("archive"), kept);
}

// The report on the network's paths reaches the import file as one whole message from the board
// to its operator, through the same hand-over as the activity log: no line in it but the last
// reads as an end line, and while the board has not taken its last import the report waits, and
// goes before a new one is made.
TEST_F(BoardWrapper, ThePathsReportGoesToTheOperatorAsOneMessage) {
  const std::string report =
      " --report --paths " + PathsStub() + " --paths-db " + dir_.File("paths.db");
  WriteFileBytes(dir_.File("report-text"),
                 std::string("Paths since 12-17\n/EX\n/exit now\n  /EX kept\na\r/Ex b\nc\r\n") +
                     "Ctrl-\x1aZ and NUL-" + std::string(1, '\0') + "\nlast, without a line end");
  const std::string message =
      "SP N0BBS < N0BBS\r\nTRACKR paths >MM-DD-YYYY HH:MM:SS\r\n"
      "Paths since 12-17\r\n /EX\r\n /exit now\r\n  /EX kept\r\na\r\n /Ex b\r\nc\r\n"
      "Ctrl-Z and NUL-\r\nlast, without a line end\r\n/EX\r\n";
  WriteFileBytes(dir_.File("fbb/mail.in"), "not yet taken\r\n");
  CommandResult result = Wrap(report);
  EXPECT_EQ(result.exit_status, 0) << result.output;
  EXPECT_NE(result.output.find("has not taken " + dir_.File("fbb/mail.in") + " yet, so " +
                               dir_.File("trackr/PATHS.REPORT.HANDED") +
                               " keeps the paths report for the next run"),
            std::string::npos)
      << result.output;
  EXPECT_EQ(ReadFileBytes(dir_.File("fbb/mail.in")), "not yet taken\r\n");
  EXPECT_EQ(ReadFileBytes(dir_.File("paths-calls")),
            "report --db " + dir_.File("paths.db") + " --format text\n");

  // The board took its import: the kept report goes, and no new one is made meanwhile.
  std::filesystem::remove(dir_.File("fbb/mail.in"));
  WriteFileBytes(dir_.File("report-text"), "the next day\n");
  result = Wrap(report);
  EXPECT_EQ(result.exit_status, 0) << result.output;
  EXPECT_EQ(Read("fbb/mail.in"), message);
  EXPECT_EQ(CountOf(ReadFileBytes(dir_.File("paths-calls")), "\n"), 1u);
  EXPECT_EQ(Names("trackr"), (std::vector<std::string>{".trackr.lock", "PARMS.QX"}));

  std::filesystem::remove(dir_.File("fbb/mail.in"));
  result = Wrap(report);
  EXPECT_EQ(result.exit_status, 0) << result.output;
  EXPECT_EQ(Read("fbb/mail.in"),
            "SP N0BBS < N0BBS\r\nTRACKR paths >MM-DD-YYYY HH:MM:SS\r\nthe next day\r\n/EX\r\n");
  EXPECT_EQ(Names("trackr"), (std::vector<std::string>{".trackr.lock", "PARMS.QX"}));
}

// The report's send line names the board's call sign as Trackr reads it from its parameter file
// (each row as trackr itself writes it in the log's send line).
TEST_F(BoardWrapper, ThePathsReportGoesToTheBoardsCallSign) {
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
  const std::string report = " --report --paths " + PathsStub();
  WriteFileBytes(dir_.File("report-text"), "report\n");
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.text);
    std::filesystem::remove_all(dir_.File("trackr"));
    std::filesystem::remove_all(dir_.File("fbb"));
    std::filesystem::create_directories(dir_.File("trackr"));
    std::filesystem::create_directories(dir_.File("fbb"));
    WriteFileBytes(dir_.File(std::string("trackr/") + row.file), row.text);
    CommandResult result = Wrap(report);
    if (*row.send_line == '\0') {
      EXPECT_EQ(result.exit_status, 1);
      EXPECT_NE(result.output.find("no QX_SIGN line"), std::string::npos) << result.output;
      EXPECT_TRUE(Names("fbb").empty());
    } else {
      EXPECT_EQ(result.exit_status, 0) << result.output;
      EXPECT_EQ(Read("fbb/mail.in"),
                std::string(row.send_line) +
                    "\r\nTRACKR paths >MM-DD-YYYY HH:MM:SS\r\nreport\r\n/EX\r\n");
    }
  }
}

// With --paths-db each copy goes to `trackr-paths ingest` after Trackr. A trackr-paths that
// fails, or an archive that cannot be written, costs only itself: the replies are handed over
// all the same, standard error says what failed, and the status is 1. A report that fails is not
// handed over at all, and leaves nothing behind.
TEST_F(BoardWrapper, AFailingArchiveOrTrackrPathsNeverLosesTheReplies) {
  std::filesystem::create_directories(dir_.File("archive"));
  const std::string db = dir_.File("paths.db");
  const std::string ingest =
      " --archive " + dir_.File("archive") + " --paths-db " + db + " --paths " + PathsStub();
  WriteFileBytes(dir_.File("fbb/echo.out"), ExportedRange(0, 2));
  CommandResult result = Wrap(Export() + ingest);
  EXPECT_EQ(result.exit_status, 0) << result.output;
  EXPECT_EQ(Read("fbb/mail.in"), Answers(0, 2));
  std::vector<std::string> copies = Names("archive");
  ASSERT_EQ(copies.size(), 1u);
  const std::string copy = dir_.File("archive/" + copies[0]);
  EXPECT_EQ(ReadFileBytes(dir_.File("paths-calls")), "ingest --db " + db + " " + copy + "\n");
  EXPECT_EQ(ReadFileBytes(dir_.File("ingested")), ExportedRange(0, 2));

  WriteFileBytes(dir_.File("paths-fails"), "");
  std::filesystem::remove(dir_.File("fbb/mail.in"));
  WriteFileBytes(dir_.File("fbb/echo.out"), ExportedRange(2, 4));
  result = Wrap(Export() + ingest);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(Read("fbb/mail.in"), Answers(2, 4));
  copies = Names("archive");
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_EQ(ReadFileBytes(dir_.File("archive/" + copies[1])), ExportedRange(2, 4));
  EXPECT_NE(result.output.find(" ingest --db " + db + " " + dir_.File("archive/" + copies[1]) +
                               " failed (status 3); the copy stays in the archive"),
            std::string::npos)
      << result.output;

  // The archive is a file, not a directory.
  std::filesystem::remove(dir_.File("fbb/mail.in"));
  WriteFileBytes(dir_.File("fbb/echo.out"), ExportedRange(4, 5));
  result = Wrap(Export() + " --archive " + dir_.File("paths-fails"));
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(Read("fbb/mail.in"), Answers(4, 5));
  EXPECT_NE(
      result.output.find("the archive " + dir_.File("paths-fails") + " is not a directory, so " +
                         dir_.File("trackr/ECHO.IN") + " is answered without a copy in it"),
      std::string::npos)
      << result.output;
  EXPECT_EQ(ReadFileBytes(dir_.File("paths-fails")), "");

  std::filesystem::remove(dir_.File("fbb/mail.in"));
  for (const std::string& paths : {PathsStub(), dir_.File("nowhere/trackr-paths")}) {
    result = Wrap("--report --paths " + paths);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_NE(result.output.find(paths + " report " +
                                 (paths == PathsStub() ? "failed (status 3)" : "could not be run") +
                                 ", so no report was made"),
              std::string::npos)
        << result.output;
    EXPECT_TRUE(Names("fbb").empty());
    EXPECT_EQ(Names("trackr"),
              (std::vector<std::string>{".trackr.lock", "PARMS.QX", "TRACKR.LOG"}));
  }
}

// The wrapper's own failures: a clear message, status 1, and every message still somewhere.
TEST_F(BoardWrapper, ItsOwnFailuresLoseNothing) {
  WriteFileBytes(dir_.File("fbb/echo.out"), Exported("N0USR", "hi"));
  CommandResult result =
      RunShell(std::string(TRACKR_SOURCE_DIR) + "/board/trackr-board --dir " + dir_.File("trackr") +
               " --import " + dir_.File("nowhere/mail.in") + " " + Export() + " --trackr " +
               TRACKR_BINARY + " </dev/null");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_NE(result.output.find("keeps the replies"), std::string::npos) << result.output;
  EXPECT_EQ(Read("trackr/ECHO.OUT"), Answer("N0USR"));

  WriteFileBytes(dir_.File("fbb/echo.out"), Exported("N0TWO", "t"));
  result = RunShell(std::string(TRACKR_SOURCE_DIR) + "/board/trackr-board --dir " +
                    dir_.File("trackr") + " --import " + dir_.File("fbb/mail.in") + " " + Export() +
                    " --trackr /nonexistent/trackr </dev/null");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_NE(result.output.find("could not be run; the messages are in"), std::string::npos)
      << result.output;
  EXPECT_EQ(ReadFileBytes(dir_.File("trackr/ECHO.IN")), Exported("N0TWO", "t"));

  // No lock file can be made (here a directory stands in its place): nothing is touched.
  std::filesystem::create_directories(dir_.File("other/.trackr.lock"));
  WriteFileBytes(dir_.File("other/PARMS.QX"), "QX_SIGN=N0BBS\r\n");
  std::filesystem::remove(dir_.File("fbb/mail.in"));
  WriteFileBytes(dir_.File("fbb/ping.out"), Exported("N0TRE", "t"));
  result = Wrap(Export("ping"), "other");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_NE(result.output.find("cannot create the lock file " + dir_.File("other/.trackr.lock")),
            std::string::npos)
      << result.output;
  EXPECT_EQ(ReadFileBytes(dir_.File("fbb/ping.out")), Exported("N0TRE", "t"));
  EXPECT_EQ(Names("other"), (std::vector<std::string>{".trackr.lock", "PARMS.QX"}));
}

// Every wrong command line says what is wrong on its first line, and touches nothing: the export
// stays at the board and the log in place.
TEST_F(BoardWrapper, AWrongCommandLineSaysWhatIsWrongAndDoesNothing) {
  struct Case {
    const char* arguments;  // DIR, IMPORT and EXPORT stand for the scratch board's paths
    int status;
    const char* first_line;
  };
  const Case kCases[] = {
      {"", 2, "--dir is needed"},
      {"--dir", 2, "option --dir needs a value"},
      {"--dir DIR --import IMPORT --export", 2, "option --export needs a value"},
      {"--dir '' --import IMPORT --export EXPORT", 2, "option --dir needs a value"},
      {"--dir --import IMPORT --export EXPORT", 2, "option --dir needs a value"},
      {"--dir DIR --import IMPORT --export EXPORT --wait", 2, "option --wait needs a value"},
      {"--dir DIR --export EXPORT", 2, "--import is needed"},
      {"--dir DIR --import IMPORT", 2, "--export is needed (or --log, to hand the activity log)"},
      {"--dir DIR --import IMPORT --log --export EXPORT", 2,
       "--log hands the activity log only: it takes no --export or --service"},
      {"--dir DIR --import IMPORT --log --service PING", 2,
       "--log hands the activity log only: it takes no --export or --service"},
      {"--dir DIR --import IMPORT --export EXPORT --service TOO_LONG_", 2,
       "--service TOO_LONG_: a mailbox name is 1 to 8 letters A to Z (either case), digits, _ or "
       "-"},
      {"--dir DIR --import IMPORT --export EXPORT --service P.NG", 2,
       "--service P.NG: a mailbox name is 1 to 8 letters A to Z (either case), digits, _ or -"},
      {"--dir DIR --import IMPORT --log --wait soon", 2,
       "--wait soon: not a whole number of seconds"},
      {"--dir DIR --import IMPORT --export EXPORT --verbose", 2, "unknown argument --verbose"},
      {"--dir DIR --import IMPORT --export EXPORT --archive", 2, "option --archive needs a value"},
      {"--dir DIR --import IMPORT --export EXPORT --archive DIR --keep-days 0", 2,
       "--keep-days 0: a whole number of days from 1 to 36500"},
      {"--dir DIR --import IMPORT --export EXPORT --archive DIR --keep-days 36501", 2,
       "--keep-days 36501: a whole number of days from 1 to 36500"},
      {"--dir DIR --import IMPORT --export EXPORT --archive DIR --keep-days 1w", 2,
       "--keep-days 1w: a whole number of days from 1 to 36500"},
      {"--dir DIR --import IMPORT --export EXPORT --keep-days 3", 2, "--keep-days needs --archive"},
      {"--dir DIR --import IMPORT --export EXPORT --paths-db DIR/P.DB", 2,
       "--paths-db needs --archive: the store is fed from the archive's copies"},
      {"--dir DIR --import IMPORT --export EXPORT --archive DIR --paths /bin/true", 2,
       "--paths needs --paths-db (or --report): it is the program that feeds the store"},
      {"--dir DIR --import IMPORT --log --report", 2,
       "--log and --report are runs of their own: give one of them"},
      {"--dir DIR --import IMPORT --report --export EXPORT", 2,
       "--report hands the paths report only: it takes no --export or --service"},
      {"--dir DIR --import IMPORT --report --archive DIR", 2,
       "--archive and --keep-days go with --export only"},
      {"--dir DIR --import IMPORT --log --paths-db DIR/P.DB", 2,
       "--paths-db and --paths go with --report or --archive, not with --log"},
      {"--dir /nonexistent --import IMPORT --log", 1, "/nonexistent is not a directory"},
      {"--trackr /nonexistent/trackr --version", 1,
       "cannot run /nonexistent/trackr to ask its version"},
  };
  const std::string exported = Exported("N0USR", "hi");
  const std::string log = "the operator's log\r\n";
  WriteFileBytes(dir_.File("fbb/echo.out"), exported);
  WriteFileBytes(dir_.File("trackr/TRACKR.LOG"), log);
  for (const Case& row : kCases) {
    std::string arguments = row.arguments;
    for (auto [token, path] : {std::pair{"DIR", dir_.File("trackr")},
                               {"IMPORT", dir_.File("fbb/mail.in")},
                               {"EXPORT", dir_.File("fbb/echo.out")}}) {
      for (auto at = arguments.find(token); at != std::string::npos; at = arguments.find(token)) {
        arguments.replace(at, std::string(token).size(), path);
      }
    }
    CommandResult result = RunShell(std::string(TRACKR_SOURCE_DIR) + "/board/trackr-board " +
                                    arguments + " </dev/null");
    std::string first_line = result.output.substr(0, result.output.find('\n'));
    EXPECT_EQ(result.exit_status, row.status) << row.arguments << "\n" << result.output;
    EXPECT_EQ(first_line, std::string("trackr-board: ") + row.first_line) << row.arguments;
    if (row.status == 2) {
      EXPECT_TRUE(result.output.starts_with(first_line + "\nusage: trackr-board --dir DIR"))
          << row.arguments << "\n"
          << result.output;
    }
    EXPECT_EQ(ReadFileBytes(dir_.File("fbb/echo.out")), exported) << row.arguments;
    EXPECT_EQ(ReadFileBytes(dir_.File("trackr/TRACKR.LOG")), log) << row.arguments;
    EXPECT_EQ(Names("fbb"), std::vector<std::string>{"echo.out"}) << row.arguments;
    EXPECT_EQ(Names("trackr"), (std::vector<std::string>{"PARMS.QX", "TRACKR.LOG"}))
        << row.arguments;
  }
}

// --help on standard output, status 0; --version that of the trackr it runs.
TEST_F(BoardWrapper, HelpAndVersion) {
  const std::string wrapper = std::string(TRACKR_SOURCE_DIR) + "/board/trackr-board";
  for (const char* option : {"--help", "-h"}) {
    CommandResult help = RunShell("{ " + wrapper + " " + option + " 2>/dev/null; }");
    EXPECT_EQ(help.exit_status, 0) << option;
    EXPECT_TRUE(help.output.starts_with("usage: trackr-board --dir DIR")) << help.output;
    EXPECT_NE(help.output.find("See trackr-board(1)."), std::string::npos) << help.output;
    EXPECT_EQ(RunShell("{ " + wrapper + " " + option + " >/dev/null; }").output, "") << option;
  }
  for (const char* option : {"--version", "-V"}) {
    CommandResult version = RunShell(wrapper + " --trackr " + TRACKR_BINARY + " " + option);
    EXPECT_EQ(version.exit_status, 0) << option;
    EXPECT_EQ(version.output, std::string("trackr-board ") + kProgramVersion + "\n") << option;
  }
}

}  // namespace
}  // namespace trackr::testing
