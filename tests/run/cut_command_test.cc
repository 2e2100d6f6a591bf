#include "run/cut_command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "run_fixture.h"

namespace trackr {
namespace {

using testing::CountOf;
using testing::DosLines;
using Lines = std::vector<std::string>;

constexpr char kUsage[] = "usage: trackr --cut N INPUT FAILED REST";

std::size_t RepliesIn(const std::string& reply_file) { return CountOf(reply_file, "\r\n/EX\r\n"); }

// The reply file a run on `input` leaves, on a board of its own; "" when it writes none.
std::string Answers(const std::string& input) {
  FakeFileSystem files;
  FakeSystem system;
  FakeCallbook callbook;
  MemoryConsole console({10, 1});
  files.AddFile("PARMS.QX", DosLines({"QX_SIGN=N0HOST"}));
  files.AddFile("ECHO.IN", input);
  Platform platform{files, console, system, callbook};
  RunTrackr(platform, "");
  return files.Contents("ECHO.OUT").value_or("");
}

class Cutting : public testing::RunFixture {
 protected:
  // trackr --cut WORDS..., each word reaching the program as it is.
  int Cut(const Lines& words) {
    std::vector<const char*> argv = {"trackr", "--cut"};
    for (const auto& word : words) argv.push_back(word.c_str());
    console_ = std::make_unique<MemoryConsole>(CursorPosition{10, 1});
    Platform platform{files_, *console_, system_, callbook_};
    return RunProgram(platform, static_cast<int>(argv.size()), argv.data());
  }

  // FAILED and REST of `input` cut after `skipped` messages, on a fresh board that holds only
  // the input.
  std::pair<std::string, std::string> CutOf(const std::string& input, std::uint64_t skipped) {
    files_ = FakeFileSystem();
    system_.diagnostics.clear();
    files_.AddFile("ECHO.IN", input);
    EXPECT_EQ(Cut({std::to_string(skipped), "ECHO.IN", "F", "R"}), 0);
    EXPECT_EQ(files_.Paths(), (Lines{"ECHO.IN", "F", "R"}));
    EXPECT_EQ(File("ECHO.IN"), input);
    EXPECT_TRUE(system_.diagnostics.empty());
    EXPECT_EQ(console().calls(), 0);
    return {File("F"), File("R")};
  }
};

const std::string kFirst = DosLines({"SP ECHO < N0A", "one", "", "R:1 @:N0X", "hello", "/EX"});
const std::string kSecond = DosLines({"SP ECHO < N0B", "two", "no routes", "/EX"});
const std::string kThird = DosLines({"SP ECHO < N0C", "three", "/EX"});
const std::string kBetween = DosLines({"junk between", ""});
const std::string kCtrlZ = "\x1a";
// Its routing lines passed the text limit in a run: some 35,000 bytes.
const std::string kManyRoutes = DosLines([] {
  Lines lines = {"SP ECHO < N0R", "routes"};
  for (int i = 0; i < 900; ++i) lines.push_back("R:961204/1234Z @:N0HOST.#NJ.NJ.USA.NOAM");
  lines.push_back("/EX");
  return lines;
}());

// One row per reading rule the cut must share with a run.
TEST_F(Cutting, CutsWhereARunEndsEachMessage) {
  const std::string very_long(40000, 'x');
  const struct {
    const char* situation;
    std::string input;
    std::uint64_t skipped;
    std::string failed;
    std::string rest;
  } cases[] = {
      {"the first message, without routing lines", kSecond + kThird, 0, kSecond, kThird},
      {"lines between messages go with the next one", kFirst + kBetween + kSecond + kThird, 1,
       kBetween + kSecond, kThird},
      {"the last message leaves what follows it to the rest", kFirst + kSecond + kBetween, 1,
       kSecond, kBetween},
      {"a route block ended by the end of the data",
       kFirst + DosLines({"SP ECHO < N0D", "t", "R:1 @:N0X", "R:2 @:N0Y"}), 1,
       DosLines({"SP ECHO < N0D", "t", "R:1 @:N0X", "R:2 @:N0Y"}), ""},
      {"a title of /EX takes the next message in",
       DosLines({"SP ECHO < N0A", "/EX"}) + kSecond + kThird, 0,
       DosLines({"SP ECHO < N0A", "/EX"}) + kSecond, kThird},
      {"a Ctrl-Z inside a message ends it; the rest keeps what follows",
       kFirst + "SP ECHO < N0E\r\nt\r\nbo" + kCtrlZ + "dy\r\n" + kSecond, 1,
       "SP ECHO < N0E\r\nt\r\nbo", kCtrlZ + "dy\r\n" + kSecond},
      {"nothing after a Ctrl-Z is a message", kFirst + kCtrlZ + kSecond, 1, "", ""},
      {"a line over the text limit in a body",
       kFirst + DosLines({"SP ECHO < N0F", "t", "", very_long, "/EX"}) + kThird, 1,
       DosLines({"SP ECHO < N0F", "t", "", very_long, "/EX"}), kThird},
      {"a long line is what its first 32767 bytes say: here no header",
       kFirst + DosLines({very_long + " < N0H", "t", "/EX"}) + kThird, 1,
       DosLines({very_long + " < N0H", "t", "/EX"}) + kThird, ""},
      {"routing lines past the text limit", kFirst + kManyRoutes + kThird, 1, kManyRoutes, kThird},
      {"the file ends right after a header", kFirst + DosLines({"SP ECHO < N0G"}), 1,
       DosLines({"SP ECHO < N0G"}), ""},
      {"the file ends right after a title, with no line end", kFirst + "SP ECHO < N0G\r\ntitle", 1,
       "SP ECHO < N0G\r\ntitle", ""},
      {"N is the count of messages", kFirst + kSecond + kBetween, 2, "", ""},
      {"N beyond the count", kFirst + kSecond, 7, "", ""},
      {"N as large as it gets", kFirst, UINT64_MAX, "", ""},
      {"an empty input", "", 0, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.situation);
    auto [failed, rest] = CutOf(c.input, c.skipped);
    EXPECT_EQ(failed, c.failed);
    EXPECT_EQ(rest, c.rest);
  }
}

// Inputs of a few line kinds in random order, line ends and Ctrl-Z included. For every N, the
// messages before it, FAILED and REST make the input again, byte for byte; and Trackr answers
// each piece as it answers the messages in place: FAILED alone at most one, REST exactly those
// after the one that was cut out, up to the next that fails.
TEST_F(Cutting, ThePiecesMakeTheInputAndAreAnsweredAsInPlace) {
  // Headers and end lines more often than the rest, so that an input holds a few messages.
  const Lines kinds = {"SP ECHO < N0A",
                       "SP ECHO < N0B",
                       "SP ECHO <N0C",
                       "title",
                       "",
                       "  ",
                       "\tx",
                       "R:1 @:N0X",
                       "R:2 @N0Y.CT",
                       "FOR: you",
                       "body @ home",
                       "body",
                       "/EX",
                       "/EX",
                       "  /ex",
                       "<<",
                       "a\nb",
                       std::string(40000, 'L')};
  std::mt19937 random(20261224);
  int answered_alone = 0;
  int failing_alone = 0;
  for (int round = 0; round < 200; ++round) {
    std::string input;
    const int lines = std::uniform_int_distribution<int>(0, 40)(random);
    for (int i = 0; i < lines; ++i) {
      std::size_t kind = std::uniform_int_distribution<std::size_t>(0, kinds.size() - 1)(random);
      // The long line only now and then: it costs.
      if (kind == kinds.size() - 1 && random() % 4 != 0) kind = 0;
      input += kinds[kind];
      const unsigned end = random() % 60;
      input += end == 0 ? "\r" : end == 1 ? "\x1a" : end == 2 && i == lines - 1 ? "" : "\r\n";
    }
    SCOPED_TRACE(::testing::PrintToString(input.substr(0, 300)));

    std::vector<std::string> failed;  // FAILED for N = 0, 1, ...
    std::vector<std::string> rest;
    do {
      auto [one, after] = CutOf(input, failed.size());
      failed.push_back(one);
      rest.push_back(after);
      std::string whole;
      for (const auto& piece : failed) whole += piece;
      if (one.empty()) {
        // No message N+1: what is left after the last message is answered with it.
        EXPECT_EQ(after, "");
        EXPECT_TRUE(input.starts_with(whole));
      } else {
        EXPECT_EQ(whole + after, input) << "N = " << failed.size() - 1;
      }
    } while (!failed.back().empty() && failed.size() < 100);

    std::vector<std::string> answers;
    for (const auto& piece : failed) {
      answers.push_back(Answers(piece));
      EXPECT_LE(RepliesIn(answers.back()), 1u);
      if (!piece.empty()) ++(RepliesIn(answers.back()) == 1 ? answered_alone : failing_alone);
    }
    // What a run from just after message `first` answers: up to the first message that fails.
    auto answered_from = [&](std::size_t first) {
      std::string replies;
      for (std::size_t j = first; j < answers.size() && RepliesIn(answers[j]) == 1; ++j) {
        replies += answers[j];
      }
      return replies;
    };
    EXPECT_EQ(Answers(input), answered_from(0));
    for (std::size_t n = 0; n + 1 < rest.size(); ++n) {
      EXPECT_EQ(Answers(rest[n]), answered_from(n + 1)) << "N = " << n;
    }
  }
  // The inputs hold both kinds of message, so both rules above were put to the test.
  EXPECT_GT(answered_alone, 150);
  EXPECT_GT(failing_alone, 50);
}

// The board wrapper's loop: run, count the replies, cut the failing message out, run on the
// rest. Each message that fails costs only itself; the others are answered once, in order.
TEST_F(Cutting, ABoardLosesOnlyTheMessagesThatFail) {
  const std::string long_line =
      DosLines({"SP ECHO < N0L", "long", "", std::string(40000, 'x'), "/EX"});
  const std::string cut_short = DosLines({"SP ECHO < N0S", "title"});
  Board(kFirst + long_line + kBetween + kSecond + kManyRoutes + kThird + cut_short);

  Lines quarantined;
  for (int round = 0; round < 10 && files_.Exists("ECHO.IN"); ++round) {
    const std::size_t before = RepliesIn(File("ECHO.OUT"));
    ASSERT_EQ(RunWith(""), 0);
    if (!files_.Exists("ECHO.IN")) break;
    const std::string failed = "ECHO.IN.FAILED-" + std::to_string(round);
    const std::string rest = "REST-" + std::to_string(round);
    ASSERT_EQ(Cut({std::to_string(RepliesIn(File("ECHO.OUT")) - before), "ECHO.IN", failed, rest}),
              0);
    quarantined.push_back(File(failed));
    files_.RemoveFile("ECHO.IN");
    files_.AddFile("ECHO.IN", File(rest));
  }
  EXPECT_EQ(quarantined, (Lines{long_line, kManyRoutes, cut_short}));
  EXPECT_EQ(File("ECHO.OUT"), Answers(kFirst + kBetween + kSecond + kThird));
}

// Whatever stands under an output's name stays as it is, and nothing else is written.
TEST_F(Cutting, NeverReplacesAFile) {
  const struct {
    const char* situation;
    Lines words;
    std::string refused;
  } cases[] = {
      {"FAILED exists", {"0", "ECHO.IN", "F", "R"}, "F"},
      {"REST exists", {"0", "ECHO.IN", "G", "R"}, "R"},
      {"FAILED is the input", {"0", "ECHO.IN", "ECHO.IN", "S"}, "ECHO.IN"},
      {"FAILED and REST are one path", {"0", "ECHO.IN", "S", "S"}, "S"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.situation);
    files_ = FakeFileSystem();
    system_.diagnostics.clear();
    files_.AddFile("ECHO.IN", kFirst + kSecond);
    files_.AddFile("F", "F before");
    files_.AddFile("R", "R before");
    EXPECT_EQ(Cut(c.words), 1);
    EXPECT_EQ(system_.diagnostics,
              Lines{"trackr: --cut: " + c.refused + ": cannot create: File already exists"});
    EXPECT_EQ(files_.Paths(), (Lines{"ECHO.IN", "F", "R"}));
    EXPECT_EQ(File("ECHO.IN"), kFirst + kSecond);
    EXPECT_EQ(File("F"), "F before");
    EXPECT_EQ(File("R"), "R before");
  }
}

// One line names the file, what could not be done and why; no output is left behind.
TEST_F(Cutting, AFailureNamesTheFileAndLeavesNoOutput) {
  const std::string input = kFirst + kSecond + kThird;
  const struct {
    const char* situation;
    std::function<void(FakeFileSystem&)> arrange;
    Lines words;
    std::string diagnostic;
  } cases[] = {
      {"no input",
       [](FakeFileSystem& files) { files.RemoveFile("ECHO.IN"); },
       {"1", "ECHO.IN", "F", "R"},
       "trackr: --cut: ECHO.IN: cannot read: File NOT found"},
      {"the input's name in another letter case",
       [](FakeFileSystem&) {},
       {"1", "echo.in", "F", "R"},
       "trackr: --cut: echo.in: cannot read: File NOT found"},
      {"an input that is a directory",
       [](FakeFileSystem& files) { files.AddDirectory("DIR"); },
       {"1", "DIR", "F", "R"},
       "trackr: --cut: DIR: cannot read: Path/File access error"},
      {"an input that cannot be read",
       [](FakeFileSystem& files) { files.FailOperation(2, 57); },
       {"1", "ECHO.IN", "F", "R"},
       "trackr: --cut: ECHO.IN: cannot read: Device I/O error"},
      {"no directory for FAILED",
       [](FakeFileSystem&) {},
       {"1", "ECHO.IN", "OUT/F", "R"},
       "trackr: --cut: OUT/F: cannot create: File NOT found"},
      {"the disk fills in FAILED",
       [](FakeFileSystem& files) { files.LimitGrowth(10); },
       {"1", "ECHO.IN", "F", "R"},
       "trackr: --cut: F: cannot write: Disk full"},
      {"the disk fills in REST",
       [&](FakeFileSystem& files) { files.LimitGrowth(kSecond.size() + 10); },
       {"1", "ECHO.IN", "F", "R"},
       "trackr: --cut: R: cannot write: Disk full"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.situation);
    files_ = FakeFileSystem();
    system_.diagnostics.clear();
    files_.AddFile("ECHO.IN", input);
    c.arrange(files_);
    const Lines before = files_.Paths();
    EXPECT_EQ(Cut(c.words), 1);
    EXPECT_EQ(system_.diagnostics, Lines{c.diagnostic});
    EXPECT_EQ(files_.Paths(), before);
    EXPECT_EQ(console().calls(), 0);
  }
  // A close that fails (a network file system reporting a lost write) fails the cut as a write
  // does, and takes both outputs back.
  files_ = FakeFileSystem();
  files_.AddFile("ECHO.IN", input);
  files_.FailOperation(0, 0);  // start the journal
  ASSERT_EQ(Cut({"1", "ECHO.IN", "F", "R"}), 0);
  const auto& journal = files_.journal();
  const auto close = std::find(journal.begin(), journal.end(), "close R");
  ASSERT_NE(close, journal.end());
  const int at = static_cast<int>(close - journal.begin()) + 1;
  files_ = FakeFileSystem();
  system_.diagnostics.clear();
  files_.AddFile("ECHO.IN", input);
  files_.FailOperation(at, 57);
  EXPECT_EQ(Cut({"1", "ECHO.IN", "F", "R"}), 1);
  EXPECT_EQ(system_.diagnostics, Lines{"trackr: --cut: R: cannot write: Device I/O error"});
  EXPECT_EQ(files_.Paths(), Lines{"ECHO.IN"});
}

TEST_F(Cutting, WrongWordsAreAUsageError) {
  const Lines cases[] = {
      {},
      {"1", "IN", "F"},
      {"1", "IN", "F", "R", "MORE"},
      {"", "IN", "F", "R"},
      {"x", "IN", "F", "R"},
      {"-1", "IN", "F", "R"},
      {"+1", "IN", "F", "R"},
      {" 1", "IN", "F", "R"},
      {"1.0", "IN", "F", "R"},
      {"0x1", "IN", "F", "R"},
      {"18446744073709551616", "IN", "F", "R"},
  };
  for (const auto& words : cases) {
    SCOPED_TRACE(::testing::PrintToString(words));
    files_ = FakeFileSystem();
    system_.diagnostics.clear();
    files_.AddFile("IN", kFirst + kSecond);
    EXPECT_EQ(Cut(words), 2);
    EXPECT_EQ(system_.diagnostics, Lines{kUsage});
    EXPECT_EQ(files_.Paths(), Lines{"IN"});
    EXPECT_EQ(console().calls(), 0);
  }
}

// Only the first word chooses the cut; anywhere else "--cut" is part of a run's command line.
TEST_F(Cutting, OnlyTheFirstWordChoosesIt) {
  Board(kFirst);
  MemoryConsole console({10, 1});
  Platform platform{files_, console, system_, callbook_};
  const char* argv[] = {"trackr", "x", "--cut", "0", "ECHO.IN", "F", "R"};
  EXPECT_EQ(RunProgram(platform, 7, argv), 0);
  EXPECT_FALSE(files_.Exists("F"));
  EXPECT_TRUE(files_.Exists("ECHO.OUT"));
  EXPECT_FALSE(files_.Exists("ECHO.IN"));

  const char* help[] = {"trackr", "--help"};
  EXPECT_EQ(RunProgram(platform, 2, help), 0);
  EXPECT_EQ(std::count_if(system_.printed.begin(), system_.printed.end(),
                          [](const std::string& line) {
                            return line.starts_with("trackr --cut N INPUT FAILED REST");
                          }),
            1);
}

}  // namespace
}  // namespace trackr
