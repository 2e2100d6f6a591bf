// trackr-paths ingest run as a sysop runs it: the built program on a copy of a real fbb board's
// store and on an export, twice.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "test_support.h"

namespace paths {
namespace {

using trackr::testing::CommandResult;
using trackr::testing::DosLines;
using trackr::testing::RunShell;
using trackr::testing::ScratchDir;
using trackr::testing::SourcePath;
using trackr::testing::WriteFileBytes;

const std::string kTree = SourcePath("tests/paths/fixtures/fbb-tree");

std::string Summary(int files, int unchanged, int messages, int new_messages, int new_paths,
                    int duplicates, int without_routing) {
  return "files read:        " + std::to_string(files) +
         "\nfiles unchanged:   " + std::to_string(unchanged) +
         "\nmessages seen:     " + std::to_string(messages) +
         "\nnew messages:      " + std::to_string(new_messages) +
         "\nnew paths:         " + std::to_string(new_paths) +
         "\nduplicates:        " + std::to_string(duplicates) +
         "\nno routing lines:  " + std::to_string(without_routing) + "\nnot read:          0\n";
}

TEST(IngestCommand, ReadsABoardsStoreAndItsExportAndKeepsEachPathOnce) {
  ScratchDir dir;
  const std::string tree = dir.File("fbb");
  std::filesystem::copy(kTree, tree, std::filesystem::copy_options::recursive);
  // The board's export of the bulletin as it sent it on: its own routing line on top.
  WriteFileBytes(
      dir.File("echo.out"),
      DosLines({"SB TEST @ WW < G0ABC $123_GB7XYZ", "Path check",
                "R:261224/1315Z @:N0BBS #:102 [Lab] $:123_GB7XYZ",
                "R:241124/0927Z @:GB7XYZ.#24.GBR.EU #:123 [Lamanva] $:123_GB7XYZ",
                "R:241124/0900Z 55@GB7AAA.#23.GBR.EU BPQ6.0.24", "", "Routing lines.", "/EX"}));
  const std::string db = dir.File("data/trackr/paths.db");
  const std::string command = std::string(TRACKR_PATHS_BINARY) + " ingest --db " + db + " ";

  CommandResult first = RunShell(command + tree + " " + dir.File("echo.out"), dir);
  EXPECT_EQ(first.exit_status, 0) << first.error;
  // Three messages of the store, two with no routing line; the export's is the same BID by
  // one more hop: a second path of the same message.
  EXPECT_EQ(first.output, Summary(4, 0, 4, 1, 2, 0, 2));
  EXPECT_EQ(first.error, "");
  struct stat info;
  ASSERT_EQ(::stat(dir.File("data/trackr").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // The store again, named by its var directory: its files are as they were, nothing is read.
  CommandResult second = RunShell(command + tree + "/var", dir);
  EXPECT_EQ(second.exit_status, 0) << second.error;
  EXPECT_EQ(second.output, Summary(0, 3, 0, 0, 0, 0, 0));
  // A copy of it named by its mail directory: the same messages, nothing new.
  std::filesystem::copy(kTree, dir.File("copy"), std::filesystem::copy_options::recursive);
  CommandResult copy = RunShell(command + dir.File("copy/var/mail"), dir);
  EXPECT_EQ(copy.exit_status, 0) << copy.error;
  EXPECT_EQ(copy.output, Summary(3, 0, 3, 0, 0, 1, 2));
  // Read-only: the board's tree is as it was.
  CommandResult same = RunShell("diff -r " + kTree + " " + tree, dir);
  EXPECT_EQ(same.exit_status, 0) << same.output;
}

TEST(IngestCommand, AStoreThatCannotBeOpenedIsOneLineAndStatus1) {
  ScratchDir dir;
  WriteFileBytes(dir.File("not.db"), std::string(4096, 'x'));
  WriteFileBytes(dir.File("in"), "");
  CommandResult result = RunShell(std::string(TRACKR_PATHS_BINARY) + " ingest --db " +
                                      dir.File("not.db") + " " + dir.File("in"),
                                  dir);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.error,
            "trackr-paths: error: open(" + dir.File("not.db") + "): file is not a database\n");
}

}  // namespace
}  // namespace paths
