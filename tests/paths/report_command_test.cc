// trackr-paths report on a store it may only read: a directory of another user's, or a
// read-only mount. The report makes nothing beside the store, and reads no older store than
// the one there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_support.h"
#include "trackr-paths/store.h"

namespace paths {
namespace {

using trackr::testing::CommandResult;
using trackr::testing::DosLines;
using trackr::testing::RunShell;
using trackr::testing::ScratchDir;
using trackr::testing::WriteFileBytes;

constexpr char kNow[] = " --now 2024-11-25T12:00:00Z";

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The directory made read-only (the store in it too) and a way to run a shell command where it
// cannot be written: anyone but root is stopped by the modes; root passes over them, so it gets
// a read-only mount of the directory in a mount namespace of its own, else runs the command as
// nobody. None when neither can be had here. Each is tried on `touch` first.
std::optional<std::string> Unwritable(const ScratchDir& scratch, const std::string& dir,
                                      const std::string& command) {
  std::filesystem::permissions(dir + "/paths.db", std::filesystem::perms::owner_read |
                                                      std::filesystem::perms::group_read |
                                                      std::filesystem::perms::others_read);
  ::chmod(dir.c_str(), 0555);
  std::vector<std::string> ways;
  if (::geteuid() != 0) {
    ways.push_back(command);
  } else {
    ways.push_back("unshare --mount --propagation private sh -c " +
                   Quoted("mount --bind -o ro " + dir + " " + dir + " && " + command));
    // nobody must reach the directory through the scratch directory.
    ::chmod(scratch.path().c_str(), 0755);
    ways.push_back("setpriv --reuid=65534 --regid=65534 --clear-groups sh -c " + Quoted(command));
  }
  const std::string probe = dir + "/probe";
  for (const std::string& way : ways) {
    std::string touch = way;
    touch.replace(touch.find(command), command.size(), "touch " + probe);
    const CommandResult tried = RunShell(touch, scratch);
    if (tried.exit_status != 0 && !std::filesystem::exists(probe)) return way;
    std::filesystem::remove(probe);
  }
  return std::nullopt;
}

// A few bulletins through two boards to this one.
std::string Export() {
  std::vector<std::string> lines;
  for (int n = 1; n <= 3; ++n) {
    const std::string bid = std::to_string(n) + "_GB7XYZ";
    lines.insert(lines.end(),
                 {"SB TEST @ WW < G0ABC $" + bid, "Bulletin " + std::to_string(n),
                  "R:241124/100" + std::to_string(n) + "Z @:N0BBS #:1 $:" + bid,
                  "R:241124/0927Z @:GB7XYZ.#24.GBR.EU #:12",
                  "R:241124/0900Z 55@GB7AAA.#23.GBR.EU BPQ6.0.24", "", "Text.", "/EX"});
  }
  return DosLines(lines);
}

const std::string kProgram = TRACKR_PATHS_BINARY;

TEST(ReportCommand, ReadsAStoreInADirectoryItCannotWriteAndMakesNothingThere) {
  ScratchDir scratch;
  const std::string dir = scratch.File("store"), db = dir + "/paths.db";
  WriteFileBytes(scratch.File("export"), Export());
  CommandResult ingest =
      RunShell(kProgram + " ingest --db " + db + " " + scratch.File("export"), scratch);
  ASSERT_EQ(ingest.exit_status, 0) << ingest.error;
  const std::string report = kProgram + " report --db " + db + kNow + " --format json";
  const std::optional<std::string> way = Unwritable(scratch, dir, report);
  if (!way) GTEST_SKIP() << "no way to make " << dir << " unwritable here";
  const CommandResult read_only = RunShell(*way, scratch);
  EXPECT_EQ(read_only.exit_status, 0) << read_only.error;
  EXPECT_EQ(read_only.error, "");
  std::vector<std::string> there;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    there.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(there, std::vector<std::string>{"paths.db"});

  // The same report as where it may write (which leaves SQLite's -wal and -shm there).
  ::chmod(dir.c_str(), 0755);
  const CommandResult writable = RunShell(report, scratch);
  ASSERT_EQ(writable.exit_status, 0) << writable.error;
  EXPECT_NE(writable.output.find("\"GB7XYZ\""), std::string::npos) << writable.output;
  EXPECT_EQ(read_only.output, writable.output);
}

// A store whose last commit is still in its write-ahead log, as an ingest that died leaves it,
// without the -shm that reading the log needs and that cannot be made here: the store's own
// file is older than the store. The report fails rather than report on it.
TEST(ReportCommand, AWriteAheadLogItCannotReadIsAFailureNotAnOlderReport) {
  ScratchDir scratch;
  const std::string live = scratch.File("live"), dir = scratch.File("store");
  std::filesystem::create_directories(dir);
  auto path = [](const std::string& bid, const std::string& board) {
    RawMessage message;
    message.sender = "N0USR";
    message.title = "Log check";
    message.bid = bid;
    message.routing.push_back({1, "R:241124/1000Z @:" + board + ".#24.GBR.EU #:1"});
    message.routing.push_back({2, "R:241124/0927Z @:GB7AAA.#23.GBR.EU #:2"});
    std::vector<Unparsed> unparsed;
    return PathOf(message, "in", unparsed);
  };
  {
    PathStore store(live + "/paths.db");
    store.BeginFile();
    store.Add(path("1_A", "GB7OLD"), 1732500000);
    store.EndFile();
    store.Finish();
  }
  {
    PathStore store(live + "/paths.db");
    store.BeginFile();
    store.Add(path("2_A", "GB7NEW"), 1732500000);
    store.EndFile();
    store.Finish();
    // Copied while the store is open: the second commit is in the log alone.
    for (const char* name : {"/paths.db", "/paths.db-wal"}) {
      std::filesystem::copy_file(live + name, dir + name);
    }
  }
  const std::string report =
      kProgram + " report --db " + dir + "/paths.db" + kNow + " --format json";
  const std::optional<std::string> way = Unwritable(scratch, dir, report);
  if (!way) GTEST_SKIP() << "no way to make " << dir << " unwritable here";
  const CommandResult read_only = RunShell(*way, scratch);
  if (read_only.exit_status == 0) {
    EXPECT_NE(read_only.output.find("GB7NEW"), std::string::npos) << "the log's commit is lost";
  } else {
    EXPECT_EQ(read_only.exit_status, 1);
    EXPECT_NE(read_only.error.find(dir + "/paths.db"), std::string::npos) << read_only.error;
    EXPECT_EQ(read_only.output, "");
  }
}

// Read without locks, the store must be the same file, unchanged, when the reading ends: an
// ingest may have copied pages into it meanwhile. The reading is done by a child that cannot
// write in the directory (a read-only mount of it, for root), while it changes the file's time
// through a descriptor from before.
TEST(ReportCommand, AStoreThatChangesWhileReadWithoutLocksIsAFailure) {
  ScratchDir scratch;
  const std::string dir = scratch.File("store"), db = dir + "/paths.db";
  WriteFileBytes(scratch.File("export"), Export());
  CommandResult ingest =
      RunShell(kProgram + " ingest --db " + db + " " + scratch.File("export"), scratch);
  ASSERT_EQ(ingest.exit_status, 0) << ingest.error;
  ::chmod(db.c_str(), 0444);
  ::chmod(dir.c_str(), 0555);

  enum Outcome { kRefused = 10, kRead, kOtherFailure, kNoSetting };
  const pid_t child = ::fork();
  if (child == 0) {
    const int file = ::open(db.c_str(), O_RDONLY);
    if (file < 0) ::_exit(kNoSetting);
    if (::geteuid() == 0 &&
        (::unshare(CLONE_NEWNS) != 0 ||
         ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
         ::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
         ::mount(nullptr, dir.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)) {
      ::_exit(kNoSetting);
    }
    try {
      bool changed = false;
      ForEachPath(db, 0, [&](const Path&) {
        if (changed) return;
        const timespec later[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
        if (::futimens(file, later) != 0) ::_exit(kNoSetting);
        changed = true;
      });
    } catch (const std::runtime_error& error) {
      const bool refused = std::string(error.what()) ==
                           "read(" + db +
                               "): the store changed while it was read (an ingest ran); make "
                               "the report again";
      ::_exit(refused ? kRefused : kOtherFailure);
    }
    ::_exit(kRead);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kNoSetting) GTEST_SKIP() << "no read-only mount to be had here";
  EXPECT_EQ(WEXITSTATUS(status), kRefused);
}

}  // namespace
}  // namespace paths
