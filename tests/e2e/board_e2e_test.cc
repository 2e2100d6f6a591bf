// The example board answered by the built program, its files compared whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "e2e/e2e_support.h"

namespace trackr::testing {
namespace {

std::string Golden(const std::string& name) {
  return ReadFileBytes(std::string(TRACKR_SOURCE_DIR) + "/tests/e2e/golden/" + name);
}

TEST(EndToEnd, ExampleBoardIsAnsweredWhole) {
  ScratchDir dir;
  CopyExampleBoard(dir.path());
  CommandResult result = RunTrackrIn(dir.path());
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(Masked(ReadFileBytes(dir.File("ECHO.OUT"))), Golden("ECHO.OUT"));
  EXPECT_EQ(Masked(ReadFileBytes(dir.File("TRACKR.LOG"))), Golden("TRACKR.LOG"));
  EXPECT_FALSE(FileExists(dir.File("ECHO.IN")));
  // Behind a pipe every echo is a plain line: begin, one per message, end.
  EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 7) << result.output;
}

}  // namespace
}  // namespace trackr::testing
