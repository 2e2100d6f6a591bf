#include "errors/error_handler.h"

#include <gtest/gtest.h>

#include "run_fixture.h"

namespace trackr {
namespace {

using testing::DosLines;

const std::string kHyphens(66, '-');

std::string Padded(const std::string& text) { return text + std::string(80 - text.size(), ' '); }

class MainErrorHandler : public testing::RunFixture {
 protected:
  const std::string kEntry = "03-15-1996 14:25:59  N0A T ** OK **";
};

TEST_F(MainErrorHandler, InputEndingAfterAHeaderReportsRecordsAndKeepsTheInput) {
  std::string input = DosLines({"SP ECHO < N0A", "t", "/EX", "SP ECHO < N0B"});
  Board(input);
  files_.AddFile("ERROR.LOG", "old record\r\n\x1a");
  EXPECT_EQ(RunWith("", {24, 3}), 0);
  EXPECT_EQ(console().Row(12), Padded("           Execution Error # 62  Input past end of file"));
  EXPECT_EQ(console().Row(24), Padded(""));  // the screen was cleared
  EXPECT_EQ(console().bells(), 1);
  EXPECT_EQ(console().cursor().row, 25);
  EXPECT_EQ(console().cursor().column, 3);
  EXPECT_EQ(File("ERROR.LOG"),
            "old record\r\n" +
                DosLines({"*** Trackr *** Execution error # 62", "", kEntry + std::string(40, ' '),
                          "Last file opened PARMS.QX", kHyphens}));
  EXPECT_EQ(File("ECHO.IN"), input);
  EXPECT_NE(File("TRACKR.LOG").find(kEntry + "\r\n"), std::string::npos);
}

TEST_F(MainErrorHandler, AFailureBeforeTheFirstMessageHasAnEmptyEntryLine) {
  Board(DosLines({"SP ECHO < N0A"}));
  RunWith("");
  EXPECT_EQ(File("ERROR.LOG"), DosLines({"*** Trackr *** Execution error # 62", "", "",
                                         "Last file opened PARMS.QX", kHyphens}));
  // The log was created at the start and is not dropped after a failure.
  EXPECT_TRUE(files_.Exists("TRACKR.LOG"));
}

TEST_F(MainErrorHandler, ACodeOutsideTheTableShowsNoMessage) {
  Board(DosLines({"SP ECHO < N0A", "t", "/EX"}));
  files_.FailOpen("ECHO.OUT", 20);
  RunWith("");
  EXPECT_EQ(console().Row(12), Padded("           Execution Error # 20  "));
  EXPECT_EQ(File("ERROR.LOG").substr(0, 37), "*** Trackr *** Execution error # 20\r\n");
}

TEST_F(MainErrorHandler, AnUnreadableNewLogEndsTheRunThroughTheHandler) {
  Board(DosLines({"SP ECHO < N0A", "t", "/EX"}));
  files_.FailOpen("TRACKR.LOG", 75);
  EXPECT_EQ(RunWith(""), 0);
  EXPECT_EQ(console().Row(12), Padded("           Execution Error # 75  Path/File access error"));
  EXPECT_EQ(File("ERROR.LOG"), DosLines({"*** Trackr *** Execution error # 75", "", "",
                                         "Last file opened PARMS.QX", kHyphens}));
  EXPECT_FALSE(files_.Exists("ECHO.OUT"));
  EXPECT_TRUE(files_.Exists("ECHO.IN"));
}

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
  ASSERT_EQ(system_.diagnostics.size(), 1u);
  EXPECT_EQ(system_.diagnostics[0],
            "trackr: cannot write ERROR.LOG: Path/File access error (run-time error 75)");
}

}  // namespace
}  // namespace trackr
