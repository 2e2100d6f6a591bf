// The measuring tools against the built programs: what scripts/bench takes for granted. A corpus
// depends on its seed alone and a smaller one is the start of a larger one; Trackr answers every
// message of it; callbookd loaded with its callbook knows every sender; the floor writes what
// Trackr writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "callbookd_process.h"
#include "e2e/e2e_support.h"

namespace trackr::testing {
namespace {

const std::string kKinds[] = {"plain", "awkward"};

std::string Options(const std::string& kind, const std::string& rest) {
  return (kind == "awkward" ? "--awkward " : "") + rest;
}

// The bytes make_corpus wrote to `path`.
std::string MakeCorpus(const std::string& path, const std::string& options) {
  CommandResult made =
      RunShell(std::string(MAKE_CORPUS_BINARY) + " " + options + " --output " + path + " 2>&1");
  EXPECT_EQ(made.exit_status, 0) << made.output;
  return ReadFileBytes(path);
}

// A board directory holding `input` and the example board's parameter file.
std::string Board(const ScratchDir& dir, const std::string& name, const std::string& input) {
  std::string board = dir.File(name);
  std::filesystem::create_directory(board);
  WriteFileBytes(board + "/ECHO.IN", input);
  WriteFileBytes(board + "/PARMS.QX", "QX_SIGN=N0HOST\r\n");
  return board;
}

TEST(MeasuringTools, ACorpusDependsOnItsSeedAloneAndASmallerOneIsItsStart) {
  for (const std::string& kind : kKinds) {
    SCOPED_TRACE(kind);
    ScratchDir dir;
    // More than the 1 MiB that make_corpus writes at a time.
    const std::string corpus = MakeCorpus(dir.File("a"), Options(kind, "--seed 5 --messages 1600"));
    ASSERT_GT(corpus.size(), 1u << 20);
    EXPECT_EQ(MakeCorpus(dir.File("b"), Options(kind, "--seed 5 --messages 1600")), corpus);
    EXPECT_NE(MakeCorpus(dir.File("c"), Options(kind, "--seed 6 --messages 1600")), corpus);
    std::string smaller = MakeCorpus(dir.File("d"), Options(kind, "--seed 5 --messages 400"));
    if (kind == "awkward") {
      ASSERT_EQ(smaller.back(), '\x1a');
      smaller.pop_back();
    }
    EXPECT_TRUE(corpus.starts_with(smaller));
  }
}

// The same input to both; their replies and log entries are the same but for the moment of the
// run.
TEST(MeasuringTools, TrackrAnswersEveryMessageAndTheFloorWritesTheSameBytes) {
  constexpr int kMessages = 200;
  for (const std::string& kind : kKinds) {
    SCOPED_TRACE(kind);
    ScratchDir dir;
    const std::string input =
        MakeCorpus(dir.File("corpus"), Options(kind, "--messages " + std::to_string(kMessages)));
    const std::string trackr = Board(dir, "trackr", input);
    const std::string floor = Board(dir, "floor", input);

    CommandResult run = RunTrackrIn(trackr);
    ASSERT_EQ(run.exit_status, 0) << run.output;
    EXPECT_FALSE(FileExists(trackr + "/ECHO.IN"));
    EXPECT_FALSE(FileExists(trackr + "/ERROR.LOG"));
    const std::string replies = ReadFileBytes(trackr + "/ECHO.OUT");
    EXPECT_EQ(CountOf(replies, "\r\nTrackr reply\r\n"), static_cast<std::size_t>(kMessages));

    CommandResult floor_run = RunShell("cd " + floor + " && " + FLOOR_BINARY + " --sign N0HOST");
    ASSERT_EQ(floor_run.exit_status, 0) << floor_run.output;
    EXPECT_FALSE(FileExists(floor + "/ECHO.IN"));
    EXPECT_EQ(Masked(ReadFileBytes(floor + "/ECHO.OUT")), Masked(replies));
    EXPECT_EQ(Masked(ReadFileBytes(floor + "/TRACKR.LOG")),
              Masked(ReadFileBytes(trackr + "/TRACKR.LOG")));
  }
}

TEST(MeasuringTools, CallbookdLoadedWithTheCorpusCallbookGreetsEverySender) {
  constexpr int kMessages = 300;
  ScratchDir dir;
  const std::string input =
      MakeCorpus(dir.File("corpus"), "--awkward --messages " + std::to_string(kMessages) +
                                         " --callbook " + dir.File("calls.csv"));
  CommandResult imported = RunShell(std::string(CALLBOOKD_BINARY) + " import --db " +
                                    dir.File("callbook.db") + " " + dir.File("calls.csv"));
  ASSERT_EQ(imported.exit_status, 0) << imported.output;
  const std::string runtime = dir.File("run");
  std::filesystem::create_directory(runtime);
  CallbookdProcess service(CALLBOOKD_BINARY, runtime, dir.File("callbook.db"));
  ASSERT_TRUE(service.listening());

  const std::string board = Board(dir, "board", input);
  CommandResult run = RunTrackrIn(board, "", "export XDG_RUNTIME_DIR=" + runtime + ";");
  ASSERT_EQ(run.exit_status, 0) << run.output;
  EXPECT_EQ(CountOf(ReadFileBytes(board + "/ECHO.OUT"), "\r\nHello, "),
            static_cast<std::size_t>(kMessages));
}

}  // namespace
}  // namespace trackr::testing
