/*
 * Provokes failures in runs on fake files, console and system, through truncated input or an
 * injected error, and checks what each run leaves behind. The traces are row 12 of the screen, the
 * record in ERROR.LOG, the line on standard error and the input file, which must survive. RunWith
 * still gives 0 after a failure, so the traces tell more than the status. The FailureLine tests
 * need no run: they build a RunError by hand and check its wording.
 */
#include "errors/error_handler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "platform/run_error.h"
#include "run_fixture.h"

namespace trackr {
namespace {

using testing::DosLines;

const std::string kHyphens(66, '-');

// Fills a text up to the 80 columns of a screen row. The text must not be longer: the unsigned
// subtraction would wrap round and the string constructor throw.
std::string Padded(const std::string& text) { return text + std::string(80 - text.size(), ' '); }

class MainErrorHandler : public testing::RunFixture {
 protected:
  // The entry for the message "t" from N0A. TRACKR.LOG holds it as it stands; in ERROR.LOG its 35
  // characters are followed by 40 spaces, 75 in all.
  const std::string kEntry = "03-15-1996 14:25:59  N0A T ** OK **";
};

TEST_F(MainErrorHandler, InputEndingAfterAHeaderReportsRecordsAndKeepsTheInput) {
  std::string input = DosLines({"SP ECHO < N0A", "t", "/EX", "SP ECHO < N0B"});
  Board(input);
  // The old record ends in a Ctrl-Z, the DOS end-of-file mark. The new record must take its place,
  // or a reader that stops at the mark would not see it.
  files_.AddFile("ERROR.LOG", "old record\r\n\x1a");
  EXPECT_EQ(RunWith("", {24, 3}), 0);
  EXPECT_EQ(console().Row(12), Padded("           Execution Error # 62  Input past end of file"));
  EXPECT_EQ(console().Row(24), Padded(""));  // the screen was cleared
  EXPECT_EQ(console().bells(), 1);
  // From row 24, column 3 the cursor ends one row lower in the same column, although the report
  // was drawn on row 12.
  EXPECT_EQ(console().cursor().row, 25);
  EXPECT_EQ(console().cursor().column, 3);
  EXPECT_EQ(File("ERROR.LOG"),
            "old record\r\n" +
                DosLines({"*** Trackr *** Execution error # 62", "", kEntry + std::string(40, ' '),
                          "Last file opened PARMS.QX", kHyphens}));
  EXPECT_EQ(File("ECHO.IN"), input);
  EXPECT_NE(File("TRACKR.LOG").find(kEntry + "\r\n"), std::string::npos);
}

// With no message answered yet there is no entry to quote, but the record keeps its line, so it
// has five lines either way.
TEST_F(MainErrorHandler, AFailureBeforeTheFirstMessageHasAnEmptyEntryLine) {
  Board(DosLines({"SP ECHO < N0A"}));
  RunWith("");
  EXPECT_EQ(File("ERROR.LOG"), DosLines({"*** Trackr *** Execution error # 62", "", "",
                                         "Last file opened PARMS.QX", kHyphens}));
  // The log was created at the start and is not dropped after a failure.
  EXPECT_TRUE(files_.Exists("TRACKR.LOG"));
}

// Code 20 has no text in the message table: the two spaces that follow the number stay, with
// nothing after them.
TEST_F(MainErrorHandler, ACodeOutsideTheTableShowsNoMessage) {
  Board(DosLines({"SP ECHO < N0A", "t", "/EX"}));
  files_.FailOpen("ECHO.OUT", 20);
  RunWith("");
  EXPECT_EQ(console().Row(12), Padded("           Execution Error # 20  "));
  // The first line of the record is 35 characters plus CR and LF, hence 37.
  EXPECT_EQ(File("ERROR.LOG").substr(0, 37), "*** Trackr *** Execution error # 20\r\n");
}

TEST_F(MainErrorHandler, AnUnreadableNewLogEndsTheRunThroughTheHandler) {
  Board(DosLines({"SP ECHO < N0A", "t", "/EX"}));
  files_.FailOpen("TRACKR.LOG", 75);
  EXPECT_EQ(RunWith(""), 0);
  EXPECT_EQ(console().Row(12), Padded("           Execution Error # 75  Path/File access error"));
  EXPECT_EQ(File("ERROR.LOG"), DosLines({"*** Trackr *** Execution error # 75", "", "",
                                         "Last file opened PARMS.QX", kHyphens}));
  // The run ended before any message was answered: no reply file was made, and the input waits for
  // the next run.
  EXPECT_FALSE(files_.Exists("ECHO.OUT"));
  EXPECT_TRUE(files_.Exists("ECHO.IN"));
}

// A log that fails to open is not the same as a missing one. If the run created a new log here,
// the earlier entries would be lost.
TEST_F(MainErrorHandler, AnExistingLogThatCannotBeReadIsNotReplaced) {
  Board(DosLines({"SP ECHO < N0A", "t", "/EX"}));
  std::string log = DosLines({"SP N0HOST < N0HOST", "TRACKR log >x", "", "earlier", kHyphens});
  files_.AddFile("TRACKR.LOG", log);
  files_.FailOpen("TRACKR.LOG", 70);
  RunWith("");
  EXPECT_EQ(File("TRACKR.LOG"), log);
  EXPECT_EQ(File("ERROR.LOG").substr(0, 37), "*** Trackr *** Execution error # 70\r\n");
}

TEST_F(MainErrorHandler, AReadOnlyErrorLogEndsTheRunOnStandardError) {
  Board(DosLines({"SP ECHO < N0A"}));
  files_.AddFile("ERROR.LOG", "kept\r\n", /*read_only=*/true);
  EXPECT_EQ(RunWith(""), 0);
  EXPECT_EQ(console().Row(12), Padded("           Execution Error # 62  Input past end of file"));
  EXPECT_EQ(File("ERROR.LOG"), "kept\r\n");
  EXPECT_EQ(system_.diagnostics,
            (std::vector<std::string>{
                "trackr: ECHO.IN: line 2: the data ends where a line was expected: Input past end "
                "of file (error 62)",
                "trackr: cannot write ERROR.LOG: Path/File access error (run-time error 75)"}));
}

// The line for standard error: what the context knows, then the system's reason or the code's
// message, then the code.
TEST(FailureLine, SaysWhatTheContextKnows) {
  auto described = [](int code, std::string_view reason, std::string_view file,
                      std::string_view operation, std::int64_t line) {
    // Without a reason the error carries its code alone, and the line falls back on the code's
    // message. Describe is skipped when file and operation are both empty, so such cases test an
    // error nobody described.
    RunError error = reason.empty() ? RunError(code) : RunError(code, reason);
    if (!file.empty() || !operation.empty()) error.Describe(file, operation, line);
    return error;
  };
  const struct {
    RunError failure;
    const char* line;
  } cases[] = {
      {described(75, "Permission denied", "ECHO.OUT", "cannot open for appending", 0),
       "trackr: ECHO.OUT: cannot open for appending: Permission denied (error 75)"},
      {described(5, "", "ECHO.IN", "a line longer than 32767 bytes", 12),
       "trackr: ECHO.IN: line 12: a line longer than 32767 bytes: Illegal function call (error 5)"},
      {described(61, "", "TRACKR.LOG", "cannot write", 0),
       "trackr: TRACKR.LOG: cannot write: Disk full (error 61)"},
      {described(57, "Input/output error", "", "", 0), "trackr: Input/output error (error 57)"},
      {described(14, "", "", "out of memory", 0),
       "trackr: out of memory: Out of string space (error 14)"},
      {described(20, "", "ECHO.OUT", "cannot write", 0),
       "trackr: ECHO.OUT: cannot write (error 20)"},
      {RunError(62), "trackr: Input past end of file (error 62)"},
      {RunError(20), "trackr: error 20"},
  };
  for (const auto& c : cases) EXPECT_EQ(FailureLine(c.failure), c.line);
}

// The first layer to say what a failure was about is the one that knows most: a layer above
// adds nothing. The system's reason stays whoever describes.
TEST(FailureLine, TheInnermostDescriptionStands) {
  RunError error(75, "Permission denied");
  error.Describe("ECHO.OUT", "cannot write");
  error.Describe("ECHO.IN", "answering the message", 7);
  // The description has to survive copying, as an exception object may be copied on its way to the
  // handler.
  RunError copy = error;
  EXPECT_EQ(FailureLine(copy), "trackr: ECHO.OUT: cannot write: Permission denied (error 75)");
}

// Every failure that reaches the main handler gets one line on standard error saying which file
// and what failed, after the screen's report; the screen and the record stay as they are, the
// record naming the parameter file as the last one opened whatever failed.
TEST_F(MainErrorHandler, StandardErrorSaysWhatFailed) {
  const std::string message = DosLines({"SP ECHO < N0A", "t", "/EX"});
  const std::string long_routes = [] {
    std::vector<std::string> lines = {"SP ECHO < N0A", "t", ""};
    for (int i = 0; i < 800; ++i) lines.push_back("R:961204/1234Z @:N0HOST.#NJ.NJ.USA.NOAM #:1");
    lines.push_back("/EX");
    return DosLines(lines);
  }();
  const struct {
    const char* name;
    std::string input;
    std::function<void(FakeFileSystem&, FakeSystem&)> prepare;
    int code;
    std::string diagnostic;
  } cases[] = {
      {"read-only reply file", message,
       [](FakeFileSystem& files, FakeSystem&) { files.AddFile("ECHO.OUT", "", true); }, 75,
       "trackr: ECHO.OUT: cannot open for appending: the file is read-only (error 75)"},
      {"a line too long", DosLines({"SP ECHO < N0A", std::string(32768, 't'), "/EX"}),
       [](FakeFileSystem&, FakeSystem&) {}, 5,
       "trackr: ECHO.IN: line 2: a line longer than 32767 bytes: Illegal function call (error "
       "5)"},
      {"routing lines too long together", long_routes, [](FakeFileSystem&, FakeSystem&) {}, 5,
       "trackr: ECHO.IN: line 766: the message read up to this line makes a text longer than "
       "32767 bytes: Illegal function call (error 5)"},
      {"a log that cannot be made", message,
       [](FakeFileSystem& files, FakeSystem&) { files.FailOpen("TRACKR.LOG", 75); }, 75,
       "trackr: TRACKR.LOG: cannot open for writing: Path/File access error (error 75)"},
      {"read-only log", message,
       [](FakeFileSystem& files, FakeSystem&) {
         // The name is stored in lower case, while the expected line on standard error has it in
         // capitals.
         files.AddFile("trackr.log", DosLines({"SP N0HOST < N0HOST", "TRACKR log >x", ""}), true);
       },
       75, "trackr: TRACKR.LOG: cannot open for appending: the file is read-only (error 75)"},
      {"SAMAPI out of range", message,
       [](FakeFileSystem&, FakeSystem& system) { system.environment["SAMAPI"] = "&H100"; }, 6,
       "trackr: SAMAPI: names a multiplex number of 256 or more: Overflow (error 6)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh fakes for each case: an ERROR.LOG, an injected failure or a SAMAPI setting left from
    // the case before would spoil the next. The case's own changes come after Board, on top of its
    // files.
    files_ = FakeFileSystem();
    system_ = FakeSystem();
    Board(c.input);
    c.prepare(files_, system_);
    EXPECT_EQ(RunWith(""), 0);
    const std::string code = std::to_string(c.code);
    // The space after the number matters: without it, code 5 would also match 57.
    EXPECT_TRUE(console().Row(12).starts_with("           Execution Error # " + code + " "))
        << console().Row(12);
    const std::string record = File("ERROR.LOG");
    EXPECT_TRUE(record.starts_with("*** Trackr *** Execution error # " + code + "\r\n"));
    EXPECT_TRUE(record.ends_with("\r\nLast file opened PARMS.QX\r\n" + kHyphens + "\r\n"));
    EXPECT_EQ(system_.diagnostics, std::vector{c.diagnostic});
    EXPECT_TRUE(File("ECHO.IN") == c.input);
  }
}

// A failure deleting the input at the end is no file's of the messages: it is named too.
TEST_F(MainErrorHandler, AFailureAfterTheMessagesNamesItsFile) {
  Board(DosLines({"SP ECHO < N0A", "t", "/EX"}));
  // Fails nothing but starts the journal, so this clean run shows at which place the deletion
  // comes.
  files_.FailOperation(0, 0);
  RunWith("");
  const auto& journal = files_.journal();
  // FailOperation counts from 1, hence the added 1. Were the deletion not in the journal, this
  // would point past its last operation and the checks below would fail.
  const int remove_at =
      static_cast<int>(std::find(journal.begin(), journal.end(), "remove ECHO.IN") -
                       journal.begin()) +
      1;
  // The clean run has deleted its input and written its replies, so the second run needs a new
  // file system to repeat the same operations.
  files_ = FakeFileSystem();
  Board(DosLines({"SP ECHO < N0A", "t", "/EX"}));
  files_.FailOperation(remove_at, 57);
  RunWith("");
  EXPECT_EQ(
      system_.diagnostics,
      std::vector<std::string>{"trackr: ECHO.IN: cannot delete: Device I/O error (error 57)"});
  // The message was already answered when the deletion failed, so the record quotes its entry.
  EXPECT_EQ(File("ERROR.LOG"),
            DosLines({"*** Trackr *** Execution error # 57", "", kEntry + std::string(40, ' '),
                      "Last file opened PARMS.QX", kHyphens}));
}

}  // namespace
}  // namespace trackr
