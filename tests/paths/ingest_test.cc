// trackr-paths ingest: what it reads, what it keeps, the summary it prints and its exit status.
#include "trackr-paths/ingest.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>

#include "test_support.h"
#include "trackr-paths/store/store.h"

namespace paths {
namespace {

using trackr::testing::DosLines;
using trackr::testing::ScratchDir;
using trackr::testing::WriteFileBytes;

constexpr std::int64_t kNow = 1798115520;  // 2026-12-24 12:32 UTC

struct Result {
  int status = -1;
  std::string out, err;
};

Result IngestInto(const std::string& db, const std::vector<std::string>& paths) {
  std::ostringstream out, err;
  IngestOptions options;
  options.db = db;
  options.paths = paths;
  Result result;
  result.status = Ingest(options, kNow, out, err);
  result.out = out.str();
  result.err = err.str();
  return result;
}

// The summary, with the files that could not be read and what was read but not understood,
// each named under its count (`understood_count` when more were counted than named).
std::string Summary(int files, int unchanged, int messages, int new_messages, int new_paths,
                    int duplicates, int without_routing, const std::vector<std::string>& not_read,
                    const std::vector<std::string>& not_understood, int understood_count = -1) {
  std::string text = "files read:        " + std::to_string(files) +
                     "\nfiles unchanged:   " + std::to_string(unchanged) +
                     "\nmessages seen:     " + std::to_string(messages) +
                     "\nnew messages:      " + std::to_string(new_messages) +
                     "\nnew paths:         " + std::to_string(new_paths) +
                     "\nduplicates:        " + std::to_string(duplicates) +
                     "\nno routing lines:  " + std::to_string(without_routing) +
                     "\nbulletins read:    0\nreported paths:    0"
                     "\nfiles not read:    " +
                     std::to_string(not_read.size()) + "\n";
  for (const std::string& problem : not_read) text += "  " + problem + "\n";
  text += "not understood:    " +
          std::to_string(understood_count < 0 ? not_understood.size() : understood_count) + "\n";
  for (const std::string& problem : not_understood) text += "  " + problem + "\n";
  return text;
}

// Every path as "key: hops", in the store's order.
std::vector<std::string> Stored(const std::string& db) {
  std::vector<std::string> paths;
  ForEachPath(db, 0, [&](const Path& path) {
    std::string text = path.message_key + ":";
    for (const RouteLine& hop : path.hops) text += " " + hop.station;
    paths.push_back(text);
  });
  return paths;
}

std::string Message(const std::string& send, const std::vector<std::string>& routing) {
  std::vector<std::string> lines = {send, "Route check"};
  lines.insert(lines.end(), routing.begin(), routing.end());
  lines.insert(lines.end(), {"", "From: N0USR@N0BBS", "To  : ECHO@SVCOUT", "", "Hello.", "/EX"});
  return DosLines(lines);
}

const std::string kFirst = Message("SP ECHO @ SVCOUT < N0USR $101_N0BBS",
                                   {"R:261224/1232Z @:N0BBS #:101 [Lab] $:101_N0BBS",
                                    "R:261224/1201Z 55@GB7XYZ.#24.GBR.EU BPQ6.0.24"});
// The same BID by another way.
const std::string kFirstByB = Message("SP ECHO @ SVCOUT < N0USR $101_N0BBS",
                                      {"R:261224/1240Z @:N0BBS #:101 [Lab] $:101_N0BBS",
                                       "R:261224/1210Z 77@GB7ABC.#24.GBR.EU BPQ6.0.24"});
const std::string kNoBid =
    Message("SP ECHO < N0TWO", {"R:garbage", "R:261224/1233Z @:N0BBS #:102"});

TEST(Ingest, TheSummaryCountsWhatWasReadAndNamesWhatCouldNotBe) {
  ScratchDir dir;
  WriteFileBytes(dir.File("a.out"), kFirst + kNoBid + kFirst + "SP ECHO < N0CUT\r\nCut\r\n");
  WriteFileBytes(dir.File("b.out"),
                 kFirstByB + "SP ECHO < N0BARE\r\nNo routing\r\n\r\nhi\r\n/EX\r\n");
  Result result =
      IngestInto(dir.File("db/paths.db"), {dir.File("a.out"), dir.File("b.out"), dir.File("gone")});
  // What is missing is found before anything is read, so it comes first.
  EXPECT_EQ(result.out,
            Summary(2, 0, 5, 2, 3, 1, 1, {dir.File("gone") + ": stat: No such file or directory"},
                    {dir.File("a.out") + ":13: routing line not understood: R:garbage",
                     dir.File("a.out") +
                         ":31: the message from N0CUT ends without its /EX: not stored"}));
  EXPECT_EQ(result.err, "");
  // A path that is not there is a file that could not be read.
  EXPECT_EQ(result.status, 1);
  // Oldest first: 12:32, 12:33, 12:40.
  std::vector<std::string> stored = Stored(dir.File("db/paths.db"));
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[0], "101_N0BBS: GB7XYZ N0BBS");
  EXPECT_TRUE(stored[1].starts_with("~") && stored[1].ends_with(": N0BBS") &&
              stored[1].size() == 25 + 7)
      << stored[1];
  EXPECT_EQ(stored[2], "101_N0BBS: GB7ABC N0BBS");
  std::vector<Unparsed> unparsed = UnparsedLines(dir.File("db/paths.db"));
  ASSERT_EQ(unparsed.size(), 1u);
  EXPECT_EQ(unparsed[0].file + ":" + std::to_string(unparsed[0].line) + ": " + unparsed[0].text,
            dir.File("a.out") + ":13: R:garbage");

  // Lines it could not understand are no failure to read.
  result = IngestInto(dir.File("db/paths.db"), {dir.File("a.out")});
  EXPECT_EQ(result.status, 0);
}

// A file read before and not changed since is not read again; one read again (changed, or
// under another name) finds every message stored already, and names no line again.
TEST(Ingest, TheSameFilesTwiceAddNothing) {
  ScratchDir dir;
  WriteFileBytes(dir.File("in/1"), kFirst + kNoBid);
  WriteFileBytes(dir.File("in/2"), kFirstByB);
  const std::string db = dir.File("paths.db");
  Result first = IngestInto(db, {dir.File("in")});
  EXPECT_EQ(first.status, 0);
  const std::vector<std::string> stored = Stored(db);
  ASSERT_EQ(stored.size(), 3u);

  Result second = IngestInto(db, {dir.File("in")});
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.out, Summary(0, 2, 0, 0, 0, 0, 0, {}, {}));

  std::filesystem::last_write_time(
      dir.File("in/1"), std::filesystem::file_time_type::clock::now() + std::chrono::seconds(10));
  std::filesystem::copy(dir.File("in/2"), dir.File("copy"));
  Result third = IngestInto(db, {dir.File("in"), dir.File("copy")});
  EXPECT_EQ(third.status, 0);
  EXPECT_EQ(third.out, Summary(2, 1, 3, 0, 0, 3, 0, {}, {}));
  EXPECT_EQ(Stored(db), stored);
  EXPECT_EQ(UnparsedLines(db).size(), 1u);
}

// A directory is every regular file under it, by name: links, pipes and the like are left alone.
TEST(Ingest, ADirectoryIsEveryRegularFileUnderItByName) {
  ScratchDir dir;
  const std::string stray = "stray line\r\n";
  WriteFileBytes(dir.File("in/b"), stray);
  WriteFileBytes(dir.File("in/a/z"), stray);
  WriteFileBytes(dir.File("in/a.txt"), stray);
  WriteFileBytes(dir.File("in/c"), stray);
  std::filesystem::create_symlink(dir.File("in/c"), dir.File("in/link"));
  std::filesystem::create_directory_symlink(dir.File("in/a"), dir.File("in/dirlink"));
  ASSERT_EQ(::mkfifo(dir.File("in/fifo").c_str(), 0600), 0);
  Result result = IngestInto(dir.File("paths.db"), {dir.File("in")});
  const std::string why = ":1: not a send line; 1 line outside a message skipped";
  EXPECT_EQ(result.out, Summary(4, 0, 0, 0, 0, 0, 0, {},
                                {dir.File("in/a.txt") + why, dir.File("in/a/z") + why,
                                 dir.File("in/b") + why, dir.File("in/c") + why}));
  EXPECT_EQ(result.status, 0);
}

// The store in the directory it reads, open and so with SQLite's -wal and -shm beside it: none
// of them is read as an export, but a file whose name only starts like the store's is. Named
// on its own, the store is refused.
TEST(Ingest, ADirectoryThatHoldsTheStoreIsReadWithoutIt) {
  ScratchDir dir;
  const std::string db = dir.File("board/paths.db");
  WriteFileBytes(dir.File("board/a"), kFirst);
  Result first = IngestInto(db, {dir.File("board")});
  EXPECT_EQ(first.out, Summary(1, 0, 1, 1, 1, 0, 0, {}, {}));
  EXPECT_EQ(first.status, 0);

  WriteFileBytes(dir.File("board/paths.db.old"), kFirstByB);
  Result second = IngestInto(db, {dir.File("board")});
  EXPECT_EQ(second.out, Summary(1, 1, 1, 0, 1, 0, 0, {}, {}));
  EXPECT_EQ(second.status, 0);

  Result named = IngestInto(db, {db});
  EXPECT_EQ(named.out, Summary(0, 0, 0, 0, 0, 0, 0,
                               {db + ": the store itself, or a file SQLite keeps beside it"}, {}));
  EXPECT_EQ(named.status, 1);
  EXPECT_EQ(Stored(db).size(), 2u);
}

// A LinBPQ board's store, then trackr-board's archive copy of the board's export (a copy of
// capture_bpq_store.py's, under the name the archive gives it): each message once, by its BID,
// the export's routing lines a second path of the message the store holds with its own.
TEST(Ingest, ALinBpqStoreAndAnArchivedExportOfItAreOneMessageEach) {
  ScratchDir dir;
  const std::string fixtures = trackr::testing::SourcePath("tests/paths/fixtures/");
  const std::string tree = dir.File("linbpq"), archive = dir.File("archive");
  std::filesystem::copy(fixtures + "bpq-tree", tree, std::filesystem::copy_options::recursive);
  std::filesystem::create_directory(archive);
  std::filesystem::copy(fixtures + "bpq-export", archive + "/ECHO.IN-20261231-073900-1");
  const std::string db = dir.File("paths.db");

  Result first = IngestInto(db, {tree, archive});
  EXPECT_EQ(first.status, 0) << first.err;
  // Four files of the store, three without routing lines; three messages of the export.
  EXPECT_EQ(first.out, Summary(5, 0, 7, 3, 4, 0, 3, {}, {}));
  std::vector<std::string> hops;
  ForEachPath(db, 0, [&](const Path& path) {
    std::string text = path.message_key + ":";
    for (const RouteLine& hop : path.hops) text += " " + hop.station + "." + hop.address;
    hops.push_back(text);
  });
  // The board without a hierarchical route wrote "N0BPQ.", then one with it.
  EXPECT_EQ(hops, (std::vector<std::string>{
                      "123_GB7XYZ: GB7AAA.#23.GBR.EU GB7XYZ.#24.GBR.EU",
                      "2_N0BPQ: N0BPQ.",
                      "123_GB7XYZ: GB7AAA.#23.GBR.EU GB7XYZ.#24.GBR.EU N0BPQ.",
                      "4_N0BPQ: N0BPQ.#CT.CT.USA.NOAM",
                  }));
  EXPECT_TRUE(UnparsedLines(db).empty());

  // Again, the store named by its Mail directory: nothing read. The export as the board wrote
  // it: every message known.
  EXPECT_EQ(IngestInto(db, {tree + "/Mail", archive}).out, Summary(0, 5, 0, 0, 0, 0, 0, {}, {}));
  Result export_file = IngestInto(db, {fixtures + "bpq-export"});
  EXPECT_EQ(export_file.out, Summary(1, 0, 3, 0, 0, 3, 0, {}, {}));
  EXPECT_EQ(Stored(db).size(), 4u);
  // Read-only: the board's files are as they were.
  trackr::testing::CommandResult same =
      trackr::testing::RunShell("diff -r " + fixtures + "bpq-tree " + tree);
  EXPECT_EQ(same.exit_status, 0) << same.output;
}

// A store whose index this cannot read is a file that could not be read (status 1), and none
// of its messages is read; once the index reads again, they are, and the index is no longer
// among what could not be read.
TEST(Ingest, AStoresIndexThatCannotBeReadIsNamedUntilItReads) {
  ScratchDir dir;
  const std::string fixtures = trackr::testing::SourcePath("tests/paths/fixtures/");
  const std::string tree = dir.File("linbpq"), index = tree + "/DIRMES.SYS";
  std::filesystem::copy(fixtures + "bpq-tree", tree, std::filesystem::copy_options::recursive);
  const std::string good = trackr::testing::ReadFileBytes(index);
  std::string older = good;
  older[1] = '\x01';  // the format of LinBPQ's older index
  WriteFileBytes(index, older);
  const std::string db = dir.File("paths.db");

  Result broken = IngestInto(db, {fixtures + "bpq-export", tree});
  EXPECT_EQ(broken.status, 1);
  EXPECT_EQ(broken.out,
            Summary(1, 0, 3, 3, 3, 0, 0, {index + ": not a LinBPQ index this reads"}, {}));
  ASSERT_EQ(UnparsedLines(db).size(), 1u);
  EXPECT_EQ(UnparsedLines(db)[0].file, index);

  WriteFileBytes(index, good);
  Result mended = IngestInto(db, {tree});
  EXPECT_EQ(mended.status, 0);
  EXPECT_EQ(mended.out, Summary(4, 0, 4, 0, 1, 0, 3, {}, {}));
  EXPECT_TRUE(UnparsedLines(db).empty());
}

TEST(Ingest, TheSummaryNamesTwentyAndCountsTheRest) {
  ScratchDir dir;
  std::vector<std::string> routing;
  for (int i = 0; i < 25; ++i) routing.push_back("R:bad " + std::to_string(i));
  WriteFileBytes(dir.File("in"), Message("SP ECHO < N0USR", routing));
  Result result = IngestInto(dir.File("paths.db"), {dir.File("in")});
  std::vector<std::string> named;
  for (int i = 0; i < 20; ++i) {
    named.push_back(dir.File("in") + ":" + std::to_string(3 + i) +
                    ": routing line not understood: R:bad " + std::to_string(i));
  }
  named.push_back("and 5 more");
  EXPECT_EQ(result.out, Summary(1, 0, 1, 1, 1, 0, 0, {}, named, 25));
  EXPECT_EQ(UnparsedLines(dir.File("paths.db")).size(), 25u);
}

// A store write that fails in the middle of a file: the file leaves nothing, what was there
// before stays, the run ends with one line and status 1. The failure is a trigger in the store
// that refuses the second path of the run.
TEST(Ingest, AStoreFailureInTheMiddleOfAFileLeavesTheStoreAsItWas) {
  ScratchDir dir;
  const std::string db = dir.File("paths.db");
  WriteFileBytes(dir.File("before"), kFirst);
  ASSERT_EQ(IngestInto(db, {dir.File("before")}).status, 0);
  WriteFileBytes(dir.File("in"), kFirstByB + kNoBid);
  {
    SqliteDatabase opened(db);
    ASSERT_EQ(opened.Open(db, SQLITE_OPEN_READWRITE), SQLITE_OK);
    ASSERT_EQ(opened.Execute("CREATE TRIGGER refuse BEFORE INSERT ON paths "
                             "WHEN (SELECT count(*) FROM paths) >= 2 "
                             "BEGIN SELECT RAISE(ABORT, 'disk full, say'); END"),
              SQLITE_OK);
  }
  Result result = IngestInto(db, {dir.File("in")});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "trackr-paths: error: write(" + db + "): disk full, say\n");
  EXPECT_EQ(Stored(db), std::vector<std::string>{"101_N0BBS: GB7XYZ N0BBS"});
  EXPECT_TRUE(UnparsedLines(db).empty());
}

// A file that fails to read is named and recorded; the files around it are stored. The
// process's own memory at address 0 is a regular file whose read fails.
TEST(Ingest, AFileThatCannotBeReadIsNamedAndRecorded) {
  ScratchDir dir;
  WriteFileBytes(dir.File("a"), kFirst);
  WriteFileBytes(dir.File("b"), kFirstByB);
  const std::string db = dir.File("paths.db");
  Result result = IngestInto(db, {dir.File("a"), "/proc/self/mem", dir.File("b")});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out,
            Summary(2, 0, 2, 1, 2, 0, 0, {"/proc/self/mem: read: Input/output error"}, {}));
  EXPECT_EQ(Stored(db).size(), 2u);
  std::vector<Unparsed> unparsed = UnparsedLines(db);
  ASSERT_EQ(unparsed.size(), 1u);
  EXPECT_EQ(unparsed[0].file, "/proc/self/mem");
  EXPECT_EQ(unparsed[0].line, 0);
  EXPECT_EQ(unparsed[0].text, "read: Input/output error");
}

// A store as the trackr-paths before this one left it (layout 1): each path's routing lines kept
// as text, found by a unique index on key and digest (of another hash than now).
void MakeLayoutOneStore(const std::string& db, const std::vector<std::string>& messages) {
  SqliteDatabase opened(db);
  ASSERT_EQ(opened.Open(db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE), SQLITE_OK);
  ASSERT_EQ(opened.Execute("PRAGMA journal_mode=WAL;"
                           "CREATE TABLE messages(key TEXT PRIMARY KEY, sender TEXT NOT NULL,"
                           "  title TEXT NOT NULL, first_seen INTEGER NOT NULL) WITHOUT ROWID;"
                           "CREATE TABLE paths(id INTEGER PRIMARY KEY, key TEXT NOT NULL,"
                           "  digest BLOB NOT NULL, newest INTEGER NOT NULL, seen INTEGER NOT NULL,"
                           "  lines TEXT NOT NULL);"
                           "CREATE UNIQUE INDEX paths_by_message ON paths(key, digest);"
                           "CREATE INDEX paths_by_newest ON paths(newest);"
                           "CREATE TABLE unparsed(file TEXT NOT NULL, line INTEGER NOT NULL,"
                           "  text TEXT NOT NULL, PRIMARY KEY(file, line, text)) WITHOUT ROWID;"
                           "CREATE TABLE files(path TEXT PRIMARY KEY, size INTEGER NOT NULL,"
                           "  mtime_ns INTEGER NOT NULL, reader INTEGER NOT NULL,"
                           "  read_at INTEGER NOT NULL) WITHOUT ROWID;"
                           "PRAGMA user_version=1;"),
            SQLITE_OK);
  SqliteStatement message = opened.Prepare("INSERT OR IGNORE INTO messages VALUES(?1, ?2, ?3, 1)");
  SqliteStatement path = opened.Prepare(
      "INSERT INTO paths(key, digest, newest, seen, lines) VALUES(?1, ?2, 0, ?3, ?4)");
  ASSERT_TRUE(message && path);
  std::int64_t seen = kNow - 86400;
  for (const std::string& bytes : messages) {
    ScratchDir dir;
    WriteFileBytes(dir.File("in"), bytes);
    ExportReader reader(dir.File("in"));
    RawMessage raw;
    std::vector<ReadProblem> problems;
    ASSERT_TRUE(reader.Next(raw, problems));
    const MessagePath made = KeyOf(raw);
    message.BindText(1, made.key);
    message.BindText(2, made.sender);
    message.BindText(3, made.title);
    ASSERT_EQ(message.StepOnce(), SQLITE_DONE);
    const std::string digest = "layout 1's digest" + std::to_string(seen);
    path.BindText(1, made.key);
    path.BindBlob(2, digest.data(), digest.size());
    path.BindInt64(3, seen++);
    path.BindText(4, made.lines);
    ASSERT_EQ(path.StepOnce(), SQLITE_DONE);
  }
  ASSERT_EQ(opened.Execute("INSERT INTO unparsed VALUES('old/a.out', 13, 'R:garbage');"
                           "INSERT INTO files VALUES('/old/a.out', 1, 1, 1, 1)"),
            SQLITE_OK);
}

// A store of the layout before this one: a report refuses it and says what to do; the next ingest
// converts it, each path as a reading of its lines would store it now, so that the files read
// again (their reading has changed) find every message stored already.
TEST(Ingest, AStoreOfTheLayoutBeforeIsConvertedKeepingItsPaths) {
  ScratchDir dir;
  const std::string db = dir.File("paths.db");
  MakeLayoutOneStore(db, {kFirst, kNoBid, kFirstByB});
  try {
    ForEachPath(db, 0, [](const Path&) {});
    FAIL() << "a store of layout 1 was read";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()),
              "open(" + db +
                  "): made by an older trackr-paths (layout 1, this one reads 2); trackr-paths "
                  "ingest converts it, keeping its paths");
  }

  WriteFileBytes(dir.File("a.out"), kFirst + kNoBid);
  WriteFileBytes(dir.File("b.out"), kFirstByB);
  // A file dropped in the same run leaves the converted paths alone.
  Result result = IngestInto(db, {dir.File("a.out"), "/proc/self/mem", dir.File("b.out")});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "trackr-paths: " + db +
                            " was made by an older trackr-paths: converted to this one's layout, "
                            "its 3 paths kept; its files are read again\n");
  EXPECT_EQ(result.out,
            Summary(2, 0, 3, 0, 0, 3, 0, {"/proc/self/mem: read: Input/output error"}, {}));

  // The same as a store made now from the same files, but for the time each path was seen.
  const std::string fresh = dir.File("fresh.db");
  ASSERT_EQ(IngestInto(fresh, {dir.File("a.out"), dir.File("b.out")}).status, 0);
  std::vector<std::string> converted, made;
  for (auto [store, list] : {std::pair{db, &converted}, std::pair{fresh, &made}}) {
    std::vector<std::string>* into = list;  // clang 14 captures no structured binding
    ForEachPath(store, 0, [&](const Path& path) {
      std::string text = path.message_key + " " + path.sender + " " + path.title + ":";
      for (const RouteLine& hop : path.hops) {
        text += " " + hop.station + "." + hop.address + "@" + std::to_string(*hop.stamp);
      }
      into->push_back(text);
    });
  }
  EXPECT_EQ(converted, made);
  ASSERT_EQ(converted.size(), 3u);
  std::vector<std::string> unparsed;
  for (const Unparsed& line : UnparsedLines(db)) {
    unparsed.push_back(line.file + ":" + std::to_string(line.line) + " " + line.text);
  }
  EXPECT_EQ(unparsed, (std::vector<std::string>{"/proc/self/mem:0 read: Input/output error",
                                                "old/a.out:13 R:garbage"}));
  // Converted once: the next ingest says nothing of it.
  EXPECT_EQ(IngestInto(db, {dir.File("a.out")}).err, "");
}

TEST(Ingest, AStoreThatCannotBeOpenedIsOneLine) {
  ScratchDir dir;
  WriteFileBytes(dir.File("file"), "");
  WriteFileBytes(dir.File("in"), kFirst);
  Result result = IngestInto(dir.File("file/paths.db"), {dir.File("in")});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "trackr-paths: error: mkdir(" + dir.File("file") + "): Not a directory\n");
}

}  // namespace
}  // namespace paths
