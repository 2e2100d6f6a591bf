/*
 * Lets tests work on real files and real commands. Whole files are read and written in binary, so
 * line ends and control bytes come through unchanged, and the golden comparison rests on that:
 * equal bytes pass, while a difference either rewrites the golden file or saves the output and
 * reports a failure. A scratch directory asks GoogleTest for the running test's result when
 * deciding whether to remove itself, so it must be destroyed before that test ends.
 */
#include "test_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace trackr::testing {

namespace {

constexpr char kUpdateGolden[] = "TRACKR_UPDATE_GOLDEN";
// How much of each side a golden failure shows, from shortly before the first difference.
constexpr std::size_t kShownBefore = 40;
constexpr std::size_t kShown = 120;

bool UpdatingGolden() {
  // Read afresh on each call, so a test can flip the switch within its own process; only exactly
  // "1" turns it on, not "0" or "true".
  const char* value = std::getenv(kUpdateGolden);
  return value != nullptr && std::string_view(value) == "1";
}

// Where a test's actual output goes when it differs from its golden file: beside the other
// temporary files, named for the test, so two tests comparing with one file do not meet.
std::string ActualOutputPath(const std::string& golden) {
  std::string name = std::filesystem::path(golden).filename().string();
  if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info()) {
    name = std::string(info->test_suite_name()) + "." + info->name() + "." + name;
  }
  std::replace(name.begin(), name.end(), '/', '_');  // parameterised tests' names hold '/'
  return ::testing::TempDir() + name;
}

// The first difference of two texts: its line, and a stretch of each side around it, escaped.
std::string FirstDifference(const std::string& expected, const std::string& actual) {
  // This form of mismatch stops at the end of the shorter text, so when one text begins the other,
  // `at` is the shorter length.
  const std::size_t at =
      std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end()).first -
      expected.begin();
  const std::size_t line = 1 + std::count(expected.begin(), expected.begin() + at, '\n');
  // A difference at byte 100 gives 60 here and shows bytes 60 to 179; one at byte 15 is shown from
  // byte 0.
  const std::size_t from = at > kShownBefore ? at - kShownBefore : 0;
  auto shown = [from](const std::string& text) {
    // `from` never passes `at`, which is at most either length, so this branch is taken only for
    // an empty text.
    return from >= text.size() ? std::string("(end of file)")
                               : ::testing::PrintToString(text.substr(from, kShown));
  };
  return "line " + std::to_string(line) + ", byte " + std::to_string(at) +
         ":\n  golden file: " + shown(expected) + "\n  output:      " + shown(actual);
}

}  // namespace

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "trackr-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // Failed() covers the test so far, so a directory made in a loop is also kept when an earlier
  // round failed.
  if (info != nullptr && info->result()->Failed()) {
    std::cerr << "scratch directory kept: " << path_ << "\n";
    return;
  }
  std::error_code ignored;
  // Files made read-only by a test must be removable again.
  for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
    // A directory gains its owner's bits before the iterator steps into it, so that its entries
    // can be listed and removed.
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream bytes;
  // An empty file inserts nothing and sets the failbit on `bytes`, yet str() still gives the empty
  // string.
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out << bytes;
}

bool FileExists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

std::string SourcePath(const std::string& relative) {
  return std::string(TRACKR_SOURCE_DIR) + "/" + relative;
}

namespace {

CommandResult RunRedirected(const std::string& command_line) {
  CommandResult result;
  FILE* pipe = ::popen(command_line.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  std::size_t count;
  // Reading to the end before pclose keeps a command with much output from blocking on a full
  // pipe; appending by count keeps NUL bytes.
  while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
    result.output.append(buffer, count);
  int status = ::pclose(pipe);
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  return result;
}

}  // namespace

CommandResult RunShell(const std::string& command) { return RunRedirected(command + " 2>&1"); }

CommandResult RunShell(const std::string& command, const ScratchDir& dir) {
  // The shell creates this file even when the command prints no error, and empties it for the next
  // run with the same `dir`.
  const std::string error_file = dir.File(".stderr");
  CommandResult result = RunRedirected(command + " 2>" + error_file);
  result.error = ReadFileBytes(error_file);
  return result;
}

std::size_t CountOf(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  // Stepping by one counts overlapping matches: "aa" stands twice in "aaa". An empty `what`
  // matches at each position and at the end, 3 times in "ab".
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

std::string DosLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

void ExpectMatchesGolden(const std::string& path, const std::string& actual,
                         const char* caller_file, int caller_line) {
  const bool present = FileExists(path);
  // An absent file is read as empty text here, so only `present` makes a missing golden file fail
  // when the output is empty too.
  const std::string expected = present ? ReadFileBytes(path) : "";
  if (present && actual == expected) return;
  if (UpdatingGolden()) {
    WriteFileBytes(path, actual);
    std::cerr << "golden file rewritten (" << kUpdateGolden << "=1): " << path << "\n";
    return;
  }
  const std::string saved = ActualOutputPath(path);
  WriteFileBytes(saved, actual);
  ADD_FAILURE_AT(caller_file, caller_line)
      << (present ? "the output differs from " + path + " at " + FirstDifference(expected, actual)
                  : "there is no golden file " + path)
      << "\nthe whole output is in " << saved << "\n"
      << kUpdateGolden << "=1 writes it to the golden file";
}

}  // namespace trackr::testing
