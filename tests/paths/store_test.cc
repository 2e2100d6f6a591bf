// The store of paths: made when missing, one message however often it comes, one path for each
// way it came, nothing of a file that was dropped, and what the report reads back.
#include "trackr-paths/store/store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <set>

#include "test_support.h"

namespace paths {
namespace {

using trackr::testing::ScratchDir;
using trackr::testing::WriteFileBytes;

// Sender and title are the same for each message, so tests tell messages apart by key and paths by
// routing lines. Lines that cannot be read land in a local list that is thrown away; tests of
// unparsed lines add them to the store themselves.
MessagePath PathOfLines(const std::string& key, const std::vector<std::string>& lines) {
  RawMessage message;
  message.sender = "N0USR";
  message.title = "Route check";
  message.bid = key;
  for (const std::string& line : lines) message.routing.push_back({1, line});
  std::vector<Unparsed> unparsed;
  return PathOf(message, "in", unparsed);
}

// Newest hop first, as the lines stand in a message. Both routes end at GE8PZT but start at
// different boards, so the two paths differ although sender, title and key agree.
const std::vector<std::string> kViaA = {"R:241124/0927Z @:GE8PZT.#24.GBR.EU #:2315 XrLin504a",
                                        "R:241118/2156Z 12456@VE2PKT.#TRV.QC.CAN.NOAM BPQ6.0.24"};
const std::vector<std::string> kViaB = {"R:241124/1000Z @:GE8PZT.#24.GBR.EU #:2399 XrLin504a",
                                        "R:241119/0800Z 51539@VE3KPG.#ECON.ON.CAN.NOAM BPQK6.0.23"};

// Turns each path into one line of text, in the order ForEachPath gives them, so that a single
// comparison checks order, fields and hops together. The number before the colon is the time
// passed to Add.
std::vector<std::string> Visited(const std::string& db, std::int64_t since) {
  std::vector<std::string> seen;
  ForEachPath(db, since, [&](const Path& path) {
    std::string text = path.message_key + " " + path.sender + " " + path.title + " " +
                       std::to_string(path.seen) + ":";
    for (const RouteLine& hop : path.hops) text += " " + hop.station;
    seen.push_back(text);
  });
  return seen;
}

TEST(PathStore, TheSameMessageTwiceIsOnceAndTheSameKeyByTwoPathsIsTwoPaths) {
  ScratchDir dir;
  const std::string db = dir.File("paths.db");
  {
    // This store is closed before the next one opens, so the duplicate found later is recognised
    // from the file and not from memory.
    PathStore store(db);
    store.BeginFile();
    EXPECT_EQ(store.Add(PathOfLines("1_X", kViaA), 100), PathStore::Added::kNewMessage);
    // A duplicate does not move the stored time: the path is still listed with 100 below, and the
    // route by kViaB with 300 although it comes again at 400.
    EXPECT_EQ(store.Add(PathOfLines("1_X", kViaA), 200), PathStore::Added::kDuplicate);
    EXPECT_EQ(store.Add(PathOfLines("1_X", kViaB), 300), PathStore::Added::kNewPath);
    store.EndFile();
    store.Finish();
  }
  PathStore again(db);
  again.BeginFile();
  EXPECT_EQ(again.Add(PathOfLines("1_X", kViaB), 400), PathStore::Added::kDuplicate);
  EXPECT_EQ(again.Add(PathOfLines("2_X", kViaB), 400), PathStore::Added::kNewMessage);
  again.EndFile();
  again.Finish();
  // Oldest first by the newest hop; hops from the origin up.
  EXPECT_EQ(Visited(db, 0), (std::vector<std::string>{"1_X N0USR Route check 100: VE2PKT GE8PZT",
                                                      "1_X N0USR Route check 300: VE3KPG GE8PZT",
                                                      "2_X N0USR Route check 400: VE3KPG GE8PZT"}));
}

TEST(PathStore, SinceIsTheNewestHopElseTheIngestTime) {
  ScratchDir dir;
  const std::string db = dir.File("paths.db");
  PathStore store(db);
  store.BeginFile();
  // A and C get an ingest time far in the future. If that time counted for them, both would pass
  // each limit below; their own stamps must decide.
  store.Add(PathOfLines("A", {"R:241124/0927Z @:GE8PZT #:1"}), 5000000000);
  // No stamp the reading knows: the path counts from its ingest time.
  store.Add(PathOfLines("B", {"R:241324/0927Z @:OTHER #:1"}), 1732500000);
  store.Add(PathOfLines("C", {"R:241123/0927Z @:GE8PZT #:1"}), 5000000000);
  store.EndFile();
  store.Finish();
  const std::int64_t nov24_0927 = 1732440420;
  EXPECT_EQ(Visited(db, 0).size(), 3u);
  // The limit is inclusive: A, stamped exactly then, is still listed and drops out one second
  // later. C is a day older and is gone already.
  EXPECT_EQ(Visited(db, nov24_0927),
            (std::vector<std::string>{"A N0USR Route check 5000000000: GE8PZT",
                                      "B N0USR Route check 1732500000: OTHER"}));
  EXPECT_EQ(Visited(db, nov24_0927 + 1),
            std::vector<std::string>{"B N0USR Route check 1732500000: OTHER"});
  EXPECT_TRUE(Visited(db, 1732500001).empty());
}

// What a dropped file gave is gone; what came before it stays, and so does the record of a file
// that could not be read, until the file is read.
TEST(PathStore, ADroppedFileLeavesNothing) {
  ScratchDir dir;
  const std::string db = dir.File("paths.db");
  PathStore store(db);
  store.BeginFile();
  store.Add(PathOfLines("1_X", kViaA), 100);
  store.EndFile();
  store.BeginFile();
  store.Add(PathOfLines("1_X", kViaB), 100);
  store.Add(PathOfLines("2_X", kViaB), 100);
  store.AddUnparsed({"b", 3, "R:garbage"});
  store.DropFile();
  store.BeginFile();
  store.SetUnreadable("b", "read: Input/output error");
  store.SetUnreadable("c", "open: Permission denied");
  store.EndFile();
  store.Finish();
  EXPECT_EQ(Visited(db, 0), std::vector<std::string>{"1_X N0USR Route check 100: VE2PKT GE8PZT"});
  // What the dropped file gave is new again; what came before it is not.
  store.BeginFile();
  EXPECT_FALSE(store.Known(PathOfLines("2_X", kViaB)));
  EXPECT_TRUE(store.Known(PathOfLines("1_X", kViaA)));
  EXPECT_EQ(store.Add(PathOfLines("1_X", kViaB), 150), PathStore::Added::kNewPath);
  EXPECT_EQ(store.Add(PathOfLines("2_X", kViaB), 150), PathStore::Added::kNewMessage);
  store.DropFile();
  store.Finish();
  std::vector<Unparsed> unparsed = UnparsedLines(db);
  ASSERT_EQ(unparsed.size(), 2u);
  EXPECT_EQ(unparsed[0].file, "b");
  EXPECT_EQ(unparsed[0].line, 0);
  EXPECT_EQ(unparsed[0].text, "read: Input/output error");

  store.BeginFile();
  store.ClearUnreadable("b");
  store.AddUnparsed({"c", 3, "R:garbage"});
  store.AddUnparsed({"c", 3, "R:garbage"});
  store.EndFile();
  store.Finish();
  unparsed = UnparsedLines(db);
  ASSERT_EQ(unparsed.size(), 2u);
  EXPECT_EQ(unparsed[0].file + ":" + std::to_string(unparsed[0].line) + " " + unparsed[0].text,
            "c:0 open: Permission denied");
  EXPECT_EQ(unparsed[1].file + ":" + std::to_string(unparsed[1].line) + " " + unparsed[1].text,
            "c:3 R:garbage");
}

// Nothing is committed until Finish or enough rows: a store closed before it is as it was.
TEST(PathStore, WhatIsNotCommittedIsRolledBack) {
  ScratchDir dir;
  const std::string db = dir.File("paths.db");
  {
    PathStore store(db);
    store.BeginFile();
    store.Add(PathOfLines("1_X", kViaA), 100);
    // EndFile closes the file's part but does not commit; only Finish is left out here.
    store.EndFile();
  }
  // The read gives no paths but does not throw either, so the store's layout is there without the
  // rows.
  EXPECT_TRUE(Visited(db, 0).empty());
}

// A process killed anywhere in an ingest leaves each file's paths all stored or none, and the
// files recorded as read are exactly those stored: commits fall only between files. The child
// stores 12 files of 40 paths, committing after some 100 rows, and kills itself at its Nth path.
TEST(PathStore, AKillAnywhereLeavesEachFileWholeOrAbsent) {
  constexpr int kFiles = 12, kPathsPerFile = 40, kRowsPerBatch = 100;
  for (int kill_at : {0, 20, 39, 40, 41, 130, 199, 250, 470}) {
    SCOPED_TRACE(kill_at);
    ScratchDir dir;
    const std::string db = dir.File("paths.db");
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      PathStore store(db, kRowsPerBatch);
      for (int file = 0, added = 0; file < kFiles; ++file) {
        store.BeginFile();
        for (int path = 0; path < kPathsPerFile; ++path, ++added) {
          if (added == kill_at) ::raise(SIGKILL);
          const std::string stamp = std::to_string(10 + path % 50);
          store.Add(PathOfLines(std::to_string(file) + "_" + std::to_string(path),
                                {"R:241124/09" + stamp + "Z @:GE8PZT.#24.GBR.EU",
                                 "R:241124/08" + stamp + "Z @:GB7F" + std::to_string(file)}),
                    100);
        }
        store.MarkRead({"/in/" + std::to_string(file), 1, 1}, 100);
        store.EndFile();
      }
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    std::map<std::string, int> paths_of;
    ForEachPath(db, 0, [&](const Path& path) {
      ++paths_of[path.message_key.substr(0, path.message_key.find('_'))];
    });
    std::set<std::string> read;
    SqliteDatabase opened(db);
    ASSERT_EQ(opened.Open(db, SQLITE_OPEN_READONLY), SQLITE_OK);
    SqliteStatement files = opened.Prepare("SELECT path FROM files");
    while (files.Step() == SQLITE_ROW) read.insert(std::string(files.TextColumn(0)));
    files.Finalize();
    for (const auto& [file, count] : paths_of) {
      EXPECT_EQ(count, kPathsPerFile) << "file " << file;
      EXPECT_TRUE(read.contains("/in/" + file)) << "file " << file;
    }
    EXPECT_EQ(read.size(), paths_of.size());
    // No file is stored past the one the kill fell in, and a commit came before the kill.
    EXPECT_LE(paths_of.size() * kPathsPerFile, static_cast<std::size_t>(kill_at));
    if (kill_at >= 130) {
      EXPECT_FALSE(paths_of.empty());
    }
  }
}

TEST(PathStore, IsMadeWithItsDirectoriesPrivateAndKnowsItsLayout) {
  ScratchDir dir;
  const std::string db = dir.File("data/trackr/paths.db");
  { PathStore store(db); }
  for (const std::string& made : {dir.File("data"), dir.File("data/trackr")}) {
    struct stat info;
    ASSERT_EQ(::stat(made.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << made;
  }
  SqliteDatabase opened(db);
  ASSERT_EQ(opened.Open(db, SQLITE_OPEN_READWRITE), SQLITE_OK);
  SqliteStatement version = opened.Prepare("PRAGMA user_version");
  ASSERT_TRUE(version);
  ASSERT_EQ(version.Step(), SQLITE_ROW);
  EXPECT_EQ(version.IntColumn(0), kStoreVersion);
  version.Finalize();
  ASSERT_EQ(opened.Execute("PRAGMA user_version=99"), SQLITE_OK);
  opened.Close();

  try {
    PathStore store(db);
    FAIL() << "a later layout was opened";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()),
              "open(" + db + "): made by another trackr-paths (layout 99, this one writes " +
                  std::to_string(kStoreVersion) + ")");
  }
  EXPECT_THROW(ForEachPath(db, 0, [](const Path&) {}), std::runtime_error);
}

TEST(PathStore, AStoreThatCannotBeReadIsNamed) {
  ScratchDir dir;
  WriteFileBytes(dir.File("not.db"), std::string(4096, 'x'));
  for (const std::string& db : {dir.File("missing.db"), dir.File("not.db")}) {
    try {
      ForEachPath(db, 0, [](const Path&) {});
      FAIL() << db << " was read";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(db), std::string::npos) << error.what();
    }
  }
  EXPECT_THROW(PathStore store(dir.File("not.db")), std::runtime_error);
}

// The store names the senders and titles of private mail: it, its -wal and -shm and the
// directories made for it are the owner's alone; one of ours left more open is tightened.
TEST(PathStore, IsPrivateToItsOwner) {
  ScratchDir scratch;
  const std::string db = scratch.File("made/here/paths.db");
  auto mode = [](const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0u;
  };
  {
    PathStore store(db);
    store.BeginFile();
    store.SetUnreadable("/x", "why");
    store.EndFile();
    store.Finish();
    for (const std::string& file : {db, db + "-wal", db + "-shm"}) {
      EXPECT_EQ(mode(file), 0600u) << file;
    }
  }
  EXPECT_EQ(mode(scratch.File("made/here")), 0700u);
  EXPECT_EQ(mode(scratch.File("made")), 0700u);
  const struct {
    unsigned before, after;
  } cases[] = {{0644, 0600}, {0660, 0600}, {0777, 0700}, {0600, 0600}, {0400, 0400}};
  for (const auto& c : cases) {
    ::chmod(db.c_str(), c.before);
    PathStore store(db);
    EXPECT_EQ(mode(db), c.after) << std::oct << c.before;
  }
}

}  // namespace
}  // namespace paths
