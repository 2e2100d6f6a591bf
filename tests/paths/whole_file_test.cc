// The report's file appears whole or not at all, on a real file system.
#include "trackr-paths/store/whole_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_support.h"

namespace paths {
namespace {

namespace fs = std::filesystem;

using trackr::testing::ReadFileBytes;
using trackr::testing::ScratchDir;

// What the directory holds, by name.
std::vector<std::string> Names(const ScratchDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WholeFile, WritesAndReplacesLeavingNothingBeside) {
  ScratchDir scratch;
  const std::string report = scratch.File("report.txt");
  WriteWholeFile(report, "first\n");
  EXPECT_EQ(ReadFileBytes(report), "first\n");
  WriteWholeFile(report, std::string("second\0\n", 8));
  EXPECT_EQ(ReadFileBytes(report), std::string("second\0\n", 8));
  EXPECT_EQ(Names(scratch), std::vector<std::string>{"report.txt"});
}

TEST(WholeFile, AFailureNamesTheFileAndLeavesNothingBehind) {
  ScratchDir scratch;
  // No directory to write in: the partial file cannot be made.
  try {
    WriteWholeFile(scratch.File("missing/report.txt"), "text");
    FAIL() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()),
              "cannot write " + scratch.File("missing/report.txt") + ": No such file or directory");
  }
  // A directory where the report should go: written, but the rename fails.
  fs::create_directory(scratch.File("report.txt"));
  std::ofstream(scratch.File("report.txt/inside")) << "kept";
  try {
    WriteWholeFile(scratch.File("report.txt"), "text");
    FAIL() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()),
              "cannot write " + scratch.File("report.txt") + ": Is a directory");
  }
  EXPECT_EQ(Names(scratch), std::vector<std::string>{"report.txt"});
  EXPECT_EQ(ReadFileBytes(scratch.File("report.txt/inside")), "kept");
}

}  // namespace
}  // namespace paths
