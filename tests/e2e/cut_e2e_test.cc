// The built program's --cut on real files, as the board wrapper calls it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"

namespace trackr::testing {
namespace {

std::vector<std::string> Entries(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Paths with blanks reach it word for word; it writes the two files and nothing else, shows
// nothing, and refuses to replace them the next time.
TEST(CutEndToEnd, SplitsAnInputInAScratchDirectory) {
  ScratchDir dir;
  const std::string answered = DosLines({"SP ECHO < N0A", "one", "R:1 @:N0X", "/EX"});
  const std::string failed =
      DosLines({"between", "SP ECHO < N0B", "two", "", std::string(40000, 'x'), "/EX"});
  const std::string rest = DosLines({"SP ECHO < N0C", "three", "/EX"}) + "\x1a" + "after\r\n";
  WriteFileBytes(dir.File("my input"), answered + failed + rest);

  CommandResult cut = RunTrackrIn(dir.path(), "--cut 1 'my input' 'failed one' 'the rest'");
  EXPECT_EQ(cut.exit_status, 0);
  EXPECT_EQ(cut.output, "");
  EXPECT_EQ(ReadFileBytes(dir.File("failed one")), failed);
  EXPECT_EQ(ReadFileBytes(dir.File("the rest")), rest);
  EXPECT_EQ(ReadFileBytes(dir.File("my input")), answered + failed + rest);
  EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"failed one", "my input", "the rest"}));

  CommandResult again = RunTrackrIn(dir.path(), "--cut 0 'my input' 'new one' 'the rest'");
  EXPECT_EQ(again.exit_status, 1);
  EXPECT_EQ(again.output, "trackr: --cut: the rest: cannot create: File already exists\n");
  EXPECT_EQ(ReadFileBytes(dir.File("the rest")), rest);
  EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"failed one", "my input", "the rest"}));

  CommandResult usage = RunTrackrIn(dir.path(), "--cut 1 'my input'");
  EXPECT_EQ(usage.exit_status, 2);
  EXPECT_EQ(usage.output, "usage: trackr --cut N INPUT FAILED REST\n");
}

}  // namespace
}  // namespace trackr::testing
