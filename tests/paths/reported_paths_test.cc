// Other boards' paths bulletins met by ingest, wherever it reads messages: their paths kept as
// reported by the board that sent them, each once, and a bulletin that is not whole or not that
// board's named and not read.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"
#include "trackr-paths/ingest.h"
#include "trackr-paths/store/store.h"
#include "trackr-paths/text/bulletin.h"
#include "trackr-paths/text/stamp.h"

namespace paths {
namespace {

namespace fs = std::filesystem;

using trackr::testing::DosLines;
using trackr::testing::ReadFileBytes;
using trackr::testing::ScratchDir;
using trackr::testing::SourcePath;
using trackr::testing::WriteFileBytes;

constexpr std::int64_t kNow = 1798115520;  // 2026-12-24 12:32 UTC

RouteLine Hop(const char* call, const char* when) {
  RouteLine hop;
  hop.station = call;
  hop.address = "#" + std::string(call).substr(3) + ".USA.NOAM";
  hop.stamp = ReadIsoStamp(when);
  hop.zone = Zone::kUtc;
  return hop;
}

Path PathOf(const char* key, std::vector<RouteLine> hops) {
  Path path;
  path.message_key = key;
  path.hops = std::move(hops);
  return path;
}

// N0CCC's day: the reply to N0CAR from A, and N0BOB's message through it.
const std::vector<Path> kCccDay = {PathOf("12_N0AAA", {Hop("N0AAA", "2026-12-24T10:00:00Z"),
                                                       Hop("N0CCC", "2026-12-24T10:04:00Z")}),
                                   PathOf("7_N0BBB", {Hop("N0BBB", "2026-12-24T09:00:00Z"),
                                                      Hop("N0CCC", "2026-12-24T09:06:00Z")})};

std::vector<std::string> BodyOf(const std::vector<Path>& day, const char* reporter) {
  std::vector<std::string> lines;
  std::istringstream body(WriteBulletin(MakeBulletin(day, reporter, kNow - 3600)));
  for (std::string line; std::getline(body, line);) lines.push_back(line);
  return lines;
}

// A bulletin as A's export has it: the send line, its routing lines (top first), FBB's header
// lines, and the body.
std::string Exported(const std::string& send, const std::vector<std::string>& routing,
                     const std::vector<std::string>& body) {
  std::vector<std::string> lines = {send, "TRACKR paths of N0CCC"};
  lines.insert(lines.end(), routing.begin(), routing.end());
  lines.insert(lines.end(), {"", "From: N0CCC", "To  : PATHS@WW", ""});
  lines.insert(lines.end(), body.begin(), body.end());
  lines.push_back("/EX");
  return DosLines(lines);
}

const std::vector<std::string> kArrived = {
    "R:261224/1130Z @:N0AAA.#CT.CT.USA.NOAM #:31 $:40_N0CCC",
    "R:261224/1125Z @:N0CCC.#NJ.NJ.USA.NOAM #:40 $:40_N0CCC"};
const std::string kSend = "SB PATHS @ WW < N0CCC $40_N0CCC";

struct Ingested {
  int status = -1;
  std::string summary;
};

Ingested IngestInto(const std::string& db, const std::vector<std::string>& paths) {
  std::ostringstream out, err;
  IngestOptions options;
  options.db = db;
  options.paths = paths;
  Ingested result;
  result.status = Ingest(options, kNow, out, err);
  result.summary = out.str();
  return result;
}

// The summary's counts of bulletins and reported paths, and what it names.
std::string Counted(const std::string& summary) {
  std::string counted;
  std::istringstream lines(summary);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("bulletins") || line.starts_with("reported") || line.starts_with("  ")) {
      counted += line + "\n";
    }
  }
  return counted;
}

// Every path as "reporter: stations at minutes", "here" for this board's own.
std::vector<std::string> Stored(const std::string& db) {
  std::vector<std::string> paths;
  ForEachPath(db, 0, [&](const Path& path) {
    std::string text = path.reported_by.empty() ? "here:" : path.reported_by + ":";
    for (const RouteLine& hop : path.hops) {
      text += " " + hop.station + (hop.address.empty() ? "" : "." + hop.address) + "@" +
              (hop.stamp ? IsoStamp(*hop.stamp).substr(11, 5) : "-");
    }
    paths.push_back(text);
  });
  return paths;
}

TEST(ReportedPaths, ABulletinsPathsAreKeptAsReportedByItsBoardOnce) {
  ScratchDir dir;
  const std::string db = dir.File("paths.db");
  WriteFileBytes(dir.File("a/1"), Exported(kSend, kArrived, BodyOf(kCccDay, "N0CCC")));
  Ingested first = IngestInto(db, {dir.File("a")});
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(Counted(first.summary), "bulletins read:    1\nreported paths:    2\n");
  // The bulletin's own path is this board's; the two it tells are N0CCC's.
  EXPECT_EQ(Stored(db), (std::vector<std::string>{
                            "N0CCC: N0BBB.#BB.USA.NOAM@09:00 N0CCC.#CC.USA.NOAM@09:06",
                            "N0CCC: N0AAA.#AA.USA.NOAM@10:00 N0CCC.#CC.USA.NOAM@10:04",
                            "here: N0CCC.#NJ.NJ.USA.NOAM@11:25 N0AAA.#CT.CT.USA.NOAM@11:30"}));

  // Read again, under another name: the message is known, and so are its paths.
  WriteFileBytes(dir.File("b/1"), ReadFileBytes(dir.File("a/1")));
  EXPECT_EQ(Counted(IngestInto(db, {dir.File("b")}).summary),
            "bulletins read:    0\nreported paths:    0\n");
  // Another board that tells a path already told: one path, as the first board told it.
  std::vector<Path> bbb_day = {kCccDay[1]};
  bbb_day.push_back(PathOf(
      "8_N0BBB", {Hop("N0BBB", "2026-12-24T11:00:00Z"), Hop("N0CCC", "2026-12-24T11:09:00Z")}));
  WriteFileBytes(dir.File("c/1"), Exported("SB PATHS @ WW < N0BBB $9_N0BBB",
                                           {"R:261224/1140Z @:N0AAA #:33 $:9_N0BBB",
                                            "R:261224/1135Z @:N0CCC #:41 $:9_N0BBB",
                                            "R:261224/1130Z @:N0BBB #:9 $:9_N0BBB"},
                                           BodyOf(bbb_day, "N0BBB")));
  EXPECT_EQ(Counted(IngestInto(db, {dir.File("c")}).summary),
            "bulletins read:    1\nreported paths:    1\n");
  const std::vector<std::string> stored = Stored(db);
  EXPECT_EQ(std::count(stored.begin(), stored.end(),
                       "N0CCC: N0BBB.#BB.USA.NOAM@09:00 N0CCC.#CC.USA.NOAM@09:06"),
            1);
  EXPECT_EQ(std::count(stored.begin(), stored.end(),
                       "N0BBB: N0BBB.#BB.USA.NOAM@11:00 N0CCC.#CC.USA.NOAM@11:09"),
            1);
}

// Anyone can send a bulletin under any call: one damaged on the way, sent under another call
// than the one it names, or posted at another board is named and none of its paths kept; the
// message itself is a path of this board's like any other. A body that is no bulletin's is
// never looked at.
TEST(ReportedPaths, ABulletinNotWholeOrNotItsBoardsIsNamedAndNotRead) {
  std::vector<std::string> damaged = BodyOf(kCccDay, "N0CCC");
  damaged[3][4] = damaged[3][4] == 'A' ? 'B' : 'A';
  const struct {
    const char* what;
    std::string message;
    const char* named;  // "" for nothing
  } kCases[] = {
      {"damaged", Exported(kSend, kArrived, damaged),
       "paths bulletin not read: damaged: its digest does not match its lines"},
      {"another call",
       Exported("SB PATHS @ WW < N0EVE $40_N0CCC", kArrived, BodyOf(kCccDay, "N0CCC")),
       "paths bulletin not read: it names N0CCC but comes from N0EVE"},
      {"posted elsewhere",
       Exported(kSend, {kArrived[0], "R:261224/1125Z @:N0EVE.#NJ.NJ.USA.NOAM #:40 $:40_N0CCC"},
                BodyOf(kCccDay, "N0CCC")),
       "paths bulletin not read: it names N0CCC but was posted at N0EVE"},
      {"not to PATHS",
       Exported("SB NEWS @ WW < N0CCC $40_N0CCC", kArrived, BodyOf(kCccDay, "N0CCC")), ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    WriteFileBytes(dir.File("echo.in"), c.message);
    Ingested result = IngestInto(dir.File("paths.db"), {dir.File("echo.in")});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(Counted(result.summary),
              std::string("bulletins read:    0\nreported paths:    0\n") +
                  (*c.named ? "  " + dir.File("echo.in") + ":9: " + c.named + "\n" : ""));
    const std::vector<std::string> stored = Stored(dir.File("paths.db"));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_TRUE(stored[0].starts_with("here: ")) << stored[0];
  }
}

// The boards' own stores: the index says what is addressed to PATHS, and only those bodies are
// read.
TEST(ReportedPaths, ABulletinInABoardsStoreIsRead) {
  const struct {
    const char* tree;
    const char* file;
    std::size_t record_size, record, sender, to;
  } kStores[] = {
      {"fbb-tree", "var/mail/mail2/m_000102.mes", 222, 2, 74, 81},
      {"bpq-tree", "Mail/m_000003.mes", 308, 3, 62, 69},
  };
  for (const auto& store : kStores) {
    SCOPED_TRACE(store.tree);
    ScratchDir dir;
    const std::string tree = dir.File("tree");
    fs::copy(SourcePath(std::string("tests/paths/fixtures/") + store.tree), tree,
             fs::copy_options::recursive);
    std::vector<std::string> lines = {kArrived[1]};
    const std::vector<std::string> body = BodyOf(kCccDay, "N0CCC");
    lines.insert(lines.end(), body.begin(), body.end());
    WriteFileBytes(tree + "/" + store.file, DosLines(lines));
    const std::string index = tree + (store.record_size == 222 ? "/var/dirmes.sys" : "/DIRMES.SYS");
    std::string records = ReadFileBytes(index);
    const std::size_t at = store.record * store.record_size;
    records.replace(at + store.sender, 7, std::string("N0CCC\0\0", 7));
    records.replace(at + store.to, 7, std::string("PATHS\0\0", 7));
    WriteFileBytes(index, records);
    Ingested result = IngestInto(dir.File("paths.db"), {tree});
    EXPECT_EQ(result.status, 0) << result.summary;
    EXPECT_EQ(Counted(result.summary), "bulletins read:    1\nreported paths:    2\n");
  }
}

}  // namespace
}  // namespace paths
