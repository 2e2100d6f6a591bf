// trackr-paths ingest run as a sysop runs it: the built program on a copy of a real fbb board's
// store and on an export, twice.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"
#include "unwritable.h"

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
         "\nno routing lines:  " + std::to_string(without_routing) +
         "\nfiles not read:    0\nnot understood:    0\n";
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

// An export of `count` bulletins, each with a BID of its own from `first` on.
std::string Bulletins(int first, int count) {
  std::vector<std::string> lines;
  for (int n = first; n < first + count; ++n) {
    const std::string bid = std::to_string(n) + "_GB7XYZ";
    lines.insert(lines.end(),
                 {"SB TEST @ WW < G0ABC $" + bid, "Bulletin " + std::to_string(n),
                  "R:241124/1000Z @:N0BBS #:" + std::to_string(n) + " $:" + bid,
                  "R:241124/0927Z @:GB7XYZ.#24.GBR.EU #:" + std::to_string(n),
                  "R:241124/0900Z 55@GB7AAA.#23.GBR.EU BPQ6.0.24", "", "Text.", "/EX"});
  }
  return DosLines(lines);
}

// Each failure names the path the user gave and the system's reason: not the partial file the
// report writes first, nor SQLite's "disk I/O error" or "unable to open database file".
TEST(IngestCommand, FailuresNameTheUsersPathAndTheSystemsReason) {
  ScratchDir dir;
  const std::string program = TRACKR_PATHS_BINARY;
  WriteFileBytes(dir.File("in"), Bulletins(0, 1));
  const std::string db = dir.File("paths.db"), ro = dir.File("ro");
  ASSERT_EQ(RunShell(program + " ingest --db " + db + " " + dir.File("in"), dir).exit_status, 0);
  std::filesystem::create_directory(ro);
  std::filesystem::copy_file(db, ro + "/paths.db");
  // The commands where `ro` may be written; each row's is run where it may not.
  const std::optional<std::string> way = Unwritable(dir, ro, "COMMAND");
  const std::string read_only =
      way && way->starts_with("unshare") ? "Read-only file system" : "Permission denied";
  struct Case {
    std::string args;
    std::string error;  // after "trackr-paths: error: "
    bool unwritable = false;
  } cases[] = {
      {"report --db " + db + " --format text --out " + dir.File("nodir/x.txt"),
       "cannot write " + dir.File("nodir/x.txt") + ": No such file or directory"},
      {"report --db " + db + " --format text --out " + ro,
       "cannot write " + ro + ": Is a directory"},
      {"report --db " + ro + " --format text", "open(" + ro + "): Is a directory"},
      {"ingest --db " + ro + " " + dir.File("in"), "open(" + ro + "): Is a directory"},
      {"ingest --db " + ro + "/new.db " + dir.File("in"), "open(" + ro + "/new.db): " + read_only,
       true},
      {"ingest --db " + ro + "/paths.db " + dir.File("in"),
       "open(" + ro + "/paths.db): " + read_only, true},
  };
  for (const Case& c : cases) {
    std::string command = program + " " + c.args;
    if (c.unwritable) {
      if (!way) continue;  // no way to make a directory unwritable here
      command = *way;
      command.replace(command.find("COMMAND"), 7, program + " " + c.args);
    }
    const CommandResult result = RunShell(command, dir);
    EXPECT_EQ(result.exit_status, 1) << c.args;
    EXPECT_EQ(result.output, "") << c.args;
    EXPECT_EQ(result.error, "trackr-paths: error: " + c.error + "\n") << c.args;
  }
}

// An ingest that read nothing takes away the store it made, and the directories it made for
// it, never one that was there: a cron run with a wrong PATH leaves no empty store behind.
TEST(IngestCommand, AnIngestThatReadNothingLeavesNoStoreItMade) {
  ScratchDir dir;
  const std::string program = TRACKR_PATHS_BINARY;
  const std::string stores = dir.File("stores"), kept = stores + "/kept.db";
  std::filesystem::create_directory(stores);
  WriteFileBytes(dir.File("in"), Bulletins(0, 1));
  ASSERT_EQ(RunShell(program + " ingest --db " + kept + " " + dir.File("in"), dir).exit_status, 0);
  std::filesystem::remove(dir.File("in"));
  const std::string kept_bytes = trackr::testing::ReadFileBytes(kept);
  const std::string none = dir.File("none");
  for (const std::string& db : {stores + "/new.db", stores + "/made/for/it/new.db", kept}) {
    SCOPED_TRACE(db);
    const CommandResult result = RunShell(program + " ingest --db " + db + " " + none, dir);
    EXPECT_EQ(result.exit_status, 1) << result.error;
    EXPECT_NE(result.output.find(none + ": stat: No such file or directory"), std::string::npos)
        << result.output;
    std::vector<std::string> there;
    for (const auto& entry : std::filesystem::directory_iterator(stores)) {
      if (!entry.path().filename().string().starts_with("kept.db")) {
        there.push_back(entry.path().filename().string());
      }
    }
    EXPECT_EQ(there, std::vector<std::string>{}) << "left behind";
    EXPECT_TRUE(std::filesystem::exists(kept));
  }
  // A new store that one file was read into is kept, though another could not be read.
  WriteFileBytes(dir.File("in"), Bulletins(0, 1));
  const std::string db = stores + "/new.db";
  EXPECT_EQ(
      RunShell(program + " ingest --db " + db + " " + dir.File("in") + " " + none, dir).exit_status,
      1);
  EXPECT_TRUE(std::filesystem::exists(db));
}

// Bytes written over the middle of a store touch pages a later ingest may never read: it
// would add to the damaged store and say so. The store is checked before anything is written.
TEST(IngestCommand, ADamagedStoreIsRefusedBeforeAnythingIsWritten) {
  ScratchDir dir;
  WriteFileBytes(dir.File("first"), Bulletins(0, 3000));
  WriteFileBytes(dir.File("second"), Bulletins(3000, 1000));
  const std::string db = dir.File("paths.db");
  const std::string command = std::string(TRACKR_PATHS_BINARY) + " ingest --db " + db + " ";
  CommandResult first = RunShell(command + dir.File("first"), dir);
  ASSERT_EQ(first.exit_status, 0) << first.error;
  ASSERT_EQ(first.output, Summary(1, 0, 3000, 3000, 3000, 0, 0));

  std::string store = trackr::testing::ReadFileBytes(db);
  ASSERT_GT(store.size(), 200000u);
  std::uint32_t noise = 12345;  // the same bytes every run
  for (std::size_t at = store.size() / 2; at < store.size() / 2 + 8192; ++at) {
    noise = noise * 1103515245 + 12345;
    store[at] = static_cast<char>(noise >> 16);
  }
  WriteFileBytes(db, store);

  CommandResult second = RunShell(command + dir.File("second"), dir);
  EXPECT_EQ(second.exit_status, 1);
  EXPECT_EQ(second.output, "") << "no summary, so no new paths claimed";
  const std::string refusal = "trackr-paths: error: check(" + db + "): the store is damaged (";
  EXPECT_EQ(second.error.substr(0, refusal.size()), refusal) << second.error;
  EXPECT_TRUE(second.error.ends_with("); nothing was written\n")) << second.error;
  EXPECT_EQ(trackr::testing::CountOf(second.error, "\n"), 1u) << second.error;
  EXPECT_TRUE(trackr::testing::ReadFileBytes(db) == store) << "the store was written";
}

}  // namespace
}  // namespace paths
