// The corpus of scripts/bench-paths against the built programs: what the benchmark takes for
// granted. A corpus depends on its options alone, and an ingest into an empty store counts what
// the corpus tool says it holds, in one file or in a directory of them; read again under
// another name, every message is a duplicate.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "test_support.h"

namespace paths {
namespace {

using trackr::testing::CommandResult;
using trackr::testing::ReadFileBytes;
using trackr::testing::RunShell;
using trackr::testing::ScratchDir;

// The value after `name` in "name value name value ...".
std::string Field(const std::string& line, const std::string& name) {
  std::istringstream words(line);
  std::string word, value;
  while (words >> word >> value) {
    if (word == name) return value;
  }
  return "?";
}

// The count after "LABEL:" in an ingest's summary.
std::string Counted(const std::string& summary, const std::string& label) {
  std::size_t at = summary.find(label + ":");
  if (at == std::string::npos) return "?";
  std::istringstream rest(summary.substr(at + label.size() + 1));
  std::string value;
  rest >> value;
  return value;
}

TEST(PathsCorpus, AnIngestCountsWhatTheCorpusHolds) {
  for (const std::string form : {"--output", "--per-file 50 --dir"}) {
    SCOPED_TRACE(form);
    ScratchDir dir;
    const std::string corpus = std::string(MAKE_PATHS_CORPUS_BINARY) +
                               " --lines 6000 --boards 40 --links 200 --seed 3 " + form + " ";
    CommandResult made = RunShell(corpus + dir.File("corpus"), dir);
    ASSERT_EQ(made.exit_status, 0) << made.error;
    CommandResult again = RunShell(corpus + dir.File("again"), dir);
    EXPECT_EQ(again.output, made.output);
    if (form == "--output") {
      EXPECT_EQ(ReadFileBytes(dir.File("again")), ReadFileBytes(dir.File("corpus")));
    }
    EXPECT_EQ(Field(made.output, "boards"), "40");
    EXPECT_EQ(Field(made.output, "links"), "200");
    EXPECT_GE(std::stoi(Field(made.output, "lines")), 6000);

    const std::string ingest =
        std::string(TRACKR_PATHS_BINARY) + " ingest --db " + dir.File("paths.db") + " ";
    CommandResult first = RunShell(ingest + dir.File("corpus"), dir);
    EXPECT_EQ(first.exit_status, 0) << first.error;
    for (const auto& [label, name] :
         std::vector<std::pair<std::string, std::string>>{{"messages seen", "messages"},
                                                          {"new messages", "new_messages"},
                                                          {"new paths", "new_paths"},
                                                          {"duplicates", "duplicates"}}) {
      EXPECT_EQ(Counted(first.output, label), Field(made.output, name)) << label << "\n"
                                                                        << first.output;
    }
    // The garbled lines the corpus holds, a few in a thousand, are named, as read but not
    // understood.
    EXPECT_NE(Counted(first.output, "not understood"), "0");
    EXPECT_EQ(Counted(first.output, "files not read"), "0");

    CommandResult copy = RunShell(ingest + dir.File("again"), dir);
    EXPECT_EQ(Counted(copy.output, "new paths"), "0");
    EXPECT_EQ(Counted(copy.output, "duplicates"), Field(made.output, "messages"));
  }
}

}  // namespace
}  // namespace paths
