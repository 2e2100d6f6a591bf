// The golden files' comparison, and its switch that rewrites them.
#include "test_support.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace trackr::testing {
namespace {

// TRACKR_UPDATE_GOLDEN as a case gives it, put back as it was however the case ends.
class UpdateSwitch {
 public:
  explicit UpdateSwitch(const char* value) {
    // Copied at once, because setenv and unsetenv may invalidate the pointer getenv gave.
    // `before_` stays without a value when the variable was not set, which the destructor tells
    // apart from an empty one.
    if (const char* before = ::getenv(kName)) before_ = before;
    if (value != nullptr) {
      ::setenv(kName, value, 1);
    } else {
      ::unsetenv(kName);
    }
  }
  ~UpdateSwitch() {
    if (before_) {
      ::setenv(kName, before_->c_str(), 1);
    } else {
      ::unsetenv(kName);
    }
  }

 private:
  // Must stay the same name as kUpdateGolden in test_support.cc, which is local to that file.
  static constexpr char kName[] = "TRACKR_UPDATE_GOLDEN";
  std::optional<std::string> before_;
};

// The failures `ExpectMatchesGolden` reports, caught instead of failing this test.
std::vector<std::string> FailuresOf(const std::string& golden, const std::string& actual) {
  ::testing::TestPartResultArray results;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
    // The reporter intercepts only while it lives, so the call stands inside its scope. A caught
    // failure does not count against the running test, so the test's ScratchDir is still removed.
    ExpectMatchesGolden(golden, actual);
  }
  std::vector<std::string> messages;
  for (int i = 0; i < results.size(); ++i)
    messages.push_back(results.GetTestPartResult(i).message());
  return messages;
}

// The file a failure names as holding the whole output.
std::string SavedOutput(const std::string& message) {
  // Must match the wording in ExpectMatchesGolden, which ends the path with a line feed.
  const std::string kept = "the whole output is in ";
  const std::size_t at = message.find(kept);
  if (at == std::string::npos) return "(not named)";
  const std::size_t start = at + kept.size();
  return message.substr(start, message.find('\n', start) - start);
}

TEST(GoldenFile, ComparesTheWholeFileOrRewritesItWhenSwitchedTo) {
  const std::string kOutput = "SP N0CALL < N0HOST\r\nsecond\r\n";
  const struct {
    const char* situation;
    std::optional<std::string> golden;  // none: no golden file yet
    const char* update;                 // TRACKR_UPDATE_GOLDEN, or unset
    bool fails;
    std::optional<std::string> golden_after;
  } cases[] = {
      {"the same bytes", kOutput, nullptr, false, kOutput},
      {"one byte more", kOutput + "\x1a", nullptr, true, kOutput + "\x1a"},
      {"LF for CR LF", "SP N0CALL < N0HOST\nsecond\n", nullptr, true,
       "SP N0CALL < N0HOST\nsecond\n"},
      {"no golden file", std::nullopt, nullptr, true, std::nullopt},
      {"a difference, switched to rewrite", "old\r\n", "1", false, kOutput},
      {"no golden file, switched to rewrite", std::nullopt, "1", false, kOutput},
      {"a switch that is not 1", "old\r\n", "0", true, "old\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.situation);
    ScratchDir dir;
    // Nothing makes the golden directory beforehand, so rewriting a missing golden file also has
    // to make its parent directory.
    const std::string golden = dir.File("golden/ECHO.OUT");
    if (c.golden) WriteFileBytes(golden, *c.golden);
    UpdateSwitch update(c.update);
    const std::vector<std::string> failures = FailuresOf(golden, kOutput);
    // The use of failures[0] below needs this count to hold, so the test stops here otherwise.
    ASSERT_EQ(failures.size(), c.fails ? 1u : 0u);
    if (c.fails) {
      const std::string saved = SavedOutput(failures[0]);
      EXPECT_EQ(ReadFileBytes(saved), kOutput) << failures[0];
      // The rounds save under one name in the temporary directory, outside `dir`; removing it
      // keeps an old output from passing for the next round's.
      std::filesystem::remove(saved);
    }
    if (c.golden_after) {
      EXPECT_EQ(ReadFileBytes(golden), *c.golden_after);
    } else {
      // A failure without the switch must not create the golden file.
      EXPECT_FALSE(FileExists(golden));
    }
  }
}

// The failure says where the first difference is and keeps the whole output for a diff.
TEST(GoldenFile, ADifferenceNamesItsLineAndKeepsTheOutput) {
  ScratchDir dir;
  // Unset, so that a run with the switch on still compares here instead of rewriting.
  UpdateSwitch update(nullptr);
  const std::string golden = dir.File("TRACKR.LOG");
  WriteFileBytes(golden, "one\r\ntwo\r\nthree\r\n");
  const std::string actual = "one\r\ntwo\r\nthree!\r\n";
  std::vector<std::string> failures = FailuresOf(golden, actual);
  ASSERT_EQ(failures.size(), 1u);
  const std::string& message = failures[0];
  EXPECT_NE(message.find("differs from " + golden + " at line 3, byte 15"), std::string::npos)
      << message;
  const std::string saved = SavedOutput(message);
  EXPECT_EQ(ReadFileBytes(saved), actual) << message;
  std::filesystem::remove(saved);
}

}  // namespace
}  // namespace trackr::testing
