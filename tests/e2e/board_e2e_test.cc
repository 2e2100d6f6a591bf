// The example board answered by the built program, its files compared whole.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"

namespace trackr::testing {
namespace {

std::string Golden(const std::string& name) { return SourcePath("tests/e2e/golden/" + name); }

// What a run shows, with the moment and the memory figure of the run masked.
std::string MaskedScreen(const std::string& bytes) {
  return std::regex_replace(Masked(bytes), std::regex("Mem = [0-9]+"), "Mem = N");
}

TEST(EndToEnd, ExampleBoardIsAnsweredWhole) {
  ScratchDir dir;
  CopyExampleBoard(dir.path());
  CommandResult result = RunTrackrIn(dir.path());
  EXPECT_EQ(result.exit_status, 0);
  ExpectMatchesGolden(Golden("ECHO.OUT"), Masked(ReadFileBytes(dir.File("ECHO.OUT"))));
  ExpectMatchesGolden(Golden("TRACKR.LOG"), Masked(ReadFileBytes(dir.File("TRACKR.LOG"))));
  EXPECT_FALSE(FileExists(dir.File("ECHO.IN")));
  // Behind a pipe every echo is a plain line, whole however long: begin, one per message, end.
  ExpectMatchesGolden(Golden("SCREEN.TXT"), MaskedScreen(result.output));
}

// Output to a file is written in batches, not a line at a time: it must still hold every line,
// and a line on standard error must still come after the screen's lines before it. A file
// holding both is compared whole with the same run into a pipe, which is written line by line.
TEST(EndToEnd, OutputToAFileIsWholeAndInOrder) {
  struct Case {
    const char* board;
    std::string input;  // empty: the example board's own
  };
  const std::vector<Case> cases = {
      {"the example board", ""},
      // Unix line ends: the run ends in 62 and explains why on standard error.
      {"an input with Unix line ends", "SP ECHO < N0CALL\nTitle\n\nBody\n/EX\n"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.board);
    std::string shown[2];
    for (int to_file = 0; to_file < 2; ++to_file) {
      ScratchDir dir;
      CopyExampleBoard(dir.path());
      if (!test.input.empty()) WriteFileBytes(dir.File("ECHO.IN"), test.input);
      CommandResult result = RunTrackrIn(dir.path(), to_file == 1 ? "> SCREEN.TXT 2>&1" : "2>&1");
      EXPECT_EQ(result.exit_status, 0);
      shown[to_file] = to_file == 1 ? ReadFileBytes(dir.File("SCREEN.TXT")) : result.output;
    }
    EXPECT_NE(shown[0].find("SRV>:"), std::string::npos) << shown[0];
    EXPECT_EQ(MaskedScreen(shown[1]), MaskedScreen(shown[0]));
  }
}

// Files written on Unix, with LF line ends: the run says so on standard error, after the screen.
TEST(EndToEnd, UnixLineEndsAreExplained) {
  {
    SCOPED_TRACE("a parameter file written with printf");
    ScratchDir dir;
    CopyExampleBoard(dir.path());
    WriteFileBytes(dir.File("PARMS.QX"), "; the N0HOST board\nQX_SIGN=N0HOST\n");
    CommandResult result = RunTrackrIn(dir.path());
    EXPECT_EQ(result.exit_status, 0);
    // Read by its LF lines: the sign is found, and nothing needs saying.
    EXPECT_TRUE(result.output.starts_with("SRV>:Trackr")) << result.output;
    EXPECT_NE(ReadFileBytes(dir.File("ECHO.OUT")).find(" < N0HOST\r\nTrackr reply\r\n"),
              std::string::npos);
    EXPECT_FALSE(FileExists(dir.File("ECHO.IN")));
  }
  {
    SCOPED_TRACE("an input over 32 KiB");
    ScratchDir dir;
    CopyExampleBoard(dir.path());
    std::string input;
    while (input.size() <= 40000) input += "SP ECHO < N0CALL\nTitle\n\nBody\n/EX\n";
    WriteFileBytes(dir.File("ECHO.IN"), input);
    CommandResult result = RunTrackrIn(dir.path(), "2>&1");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_TRUE(result.output.ends_with(
        "Execution Error # 5  Illegal function call\n"
        "trackr: ECHO.IN: line 1: a line longer than 32767 bytes: Illegal function call (error "
        "5)\n"
        "trackr: ECHO.IN has LF-only line ends (Unix text), which read as one line; the board "
        "must write CR LF\n"))
        << result.output;
    EXPECT_EQ(ReadFileBytes(dir.File("ECHO.IN")), input);
  }
}

}  // namespace
}  // namespace trackr::testing
