// The report's file appears whole or not at all, on a real file system.
#include "trackr-paths/whole_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace paths {
namespace {

namespace fs = std::filesystem;

// Removed when the test passed, kept with its path printed when it failed.
class Scratch {
 public:
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "trackr-paths-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~Scratch() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (info != nullptr && info->result()->Failed()) {
      std::cerr << "scratch directory kept: " << path_ << "\n";
      return;
    }
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  // What the directory holds, by name.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string path_;
};

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST(WholeFile, WritesAndReplacesLeavingNothingBeside) {
  Scratch scratch;
  const std::string report = scratch.File("report.txt");
  WriteWholeFile(report, "first\n");
  EXPECT_EQ(Contents(report), "first\n");
  WriteWholeFile(report, std::string("second\0\n", 8));
  EXPECT_EQ(Contents(report), std::string("second\0\n", 8));
  EXPECT_EQ(scratch.Names(), std::vector<std::string>{"report.txt"});
}

TEST(WholeFile, AFailureNamesTheFileAndLeavesNothingBehind) {
  Scratch scratch;
  // No directory to write in: the partial file cannot be made.
  try {
    WriteWholeFile(scratch.File("missing/report.txt"), "text");
    FAIL() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("open(" + scratch.File("missing/report.txt")),
              std::string::npos)
        << error.what();
  }
  // A directory where the report should go: written, but the rename fails.
  fs::create_directory(scratch.File("report.txt"));
  std::ofstream(scratch.File("report.txt/inside")) << "kept";
  try {
    WriteWholeFile(scratch.File("report.txt"), "text");
    FAIL() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("rename(" + scratch.File("report.txt") + ")"),
              std::string::npos)
        << error.what();
  }
  EXPECT_EQ(scratch.Names(), std::vector<std::string>{"report.txt"});
  EXPECT_EQ(Contents(scratch.File("report.txt/inside")), "kept");
}

}  // namespace
}  // namespace paths
