// trackr-paths report as a sysop runs it: on a store it may only read (a directory of another
// user's, a read-only mount), where it makes nothing beside the store and reads no older store
// than the one there; and on stores whose report would be too long for a board message.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_support.h"
#include "trackr-paths/commands.h"
#include "trackr-paths/render/render.h"
#include "trackr-paths/store/store.h"
#include "trackr-paths/text/stamp.h"
#include "unwritable.h"

namespace paths {
namespace {

using trackr::testing::CommandResult;
using trackr::testing::CountOf;
using trackr::testing::DosLines;
using trackr::testing::ReadFileBytes;
using trackr::testing::RunShell;
using trackr::testing::ScratchDir;
using trackr::testing::WriteFileBytes;

constexpr char kNow[] = " --now 2024-11-25T12:00:00Z";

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

// ---- Reports too long for a board message ----

constexpr std::int64_t kReportNow = 1732536000;  // 2024-11-25 12:00Z, kNow above
constexpr std::int64_t kDay = 86400;

// A routing line of `board` stamped `when`: "R:241124/0927Z @:GB7XYZ.#24.GBR.EU #:1", without
// the zone letter when `zone` is false.
std::string RouteText(const std::string& board, std::int64_t when, bool zone = true) {
  const std::string iso = IsoStamp(when);  // 2024-11-24T09:27:00Z
  return "R:" + iso.substr(2, 2) + iso.substr(5, 2) + iso.substr(8, 2) + "/" + iso.substr(11, 2) +
         iso.substr(14, 2) + (zone ? "Z" : "") + " @:" + board + ".#24.GBR.EU #:1";
}

// Stores a message whose routing lines are `lines`, the origin first (they are written top
// first, as a message holds them).
void Store(PathStore& store, const std::string& bid, const std::string& sender,
           std::vector<std::string> lines) {
  RawMessage message;
  message.sender = sender;
  message.title = "Report length";
  message.bid = bid;
  std::int64_t number = 1;
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    message.routing.push_back({number++, std::move(*line)});
  }
  std::vector<Unparsed> unparsed;
  store.Add(PathOf(message, "in", unparsed), kReportNow - kDay);
}

// The report of `db` in `format`, made as the command makes it, into a file.
std::string Report(const ScratchDir& scratch, const std::string& db, Format format) {
  ReportOptions options;
  options.db = db;
  options.format = format;
  options.now = kReportNow;
  options.out = scratch.File("report");
  EXPECT_EQ(RunReport(options), 0);
  return ReadFileBytes(scratch.File("report"));
}

// The bytes of a text as a board carries it, its LF line ends made CR LF.
std::size_t Carried(const std::string& text) { return text.size() + CountOf(text, "\n"); }

// The lines of the text's section under `heading`, up to the next heading.
std::vector<std::string> SectionOf(const std::string& text, const std::string& heading) {
  std::vector<std::string> lines;
  std::size_t at = text.find("\n" + heading + "\n");
  if (at == std::string::npos) return lines;
  at += heading.size() + 2;
  while (at < text.size() && text[at] == ' ') {
    const std::size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// One message that went round three boards until thirty thousand routing lines stood on it:
// the loop shows its ends and counts the rest, in the text, the JSON and the HTML.
TEST(ReportLength, ALoopOfThirtyThousandHopsShowsItsEnds) {
  ScratchDir scratch;
  const std::string db = scratch.File("paths.db");
  constexpr int kHops = 30000;
  {
    const char* const kBoards[] = {"GB7AAA", "GB7BBB", "GB7CCC"};
    std::vector<std::string> lines;
    for (int hop = 0; hop < kHops; ++hop) {
      lines.push_back(RouteText(kBoards[hop % 3], kReportNow - 2 * kDay + hop));
    }
    lines.back() = RouteText("GB7END", kReportNow - kDay);
    PathStore store(db);
    store.BeginFile();
    Store(store, "1_LOOP", "G0ABC", std::move(lines));
    store.EndFile();
    store.Finish();
  }
  const std::string left_out = std::to_string(kHops - 2 * kLoopEnds);

  const std::string text = Report(scratch, db, Format::kText);
  EXPECT_LE(Carried(text), kTextBytes);
  EXPECT_EQ(
      SectionOf(text, "Loops (a board twice in one path, or this board before the top)"),
      (std::vector<std::string>{
          " 2024-11-24 12:00Z  GB7AAA  1_LOOP from G0ABC  \"Report length\"",
          "   GB7AAA > GB7BBB > GB7CCC > GB7AAA > GB7BBB > GB7CCC > GB7AAA > GB7BBB >",
          "   (" + left_out + " more) > GB7BBB > GB7CCC > GB7AAA > GB7BBB > GB7CCC > GB7AAA >",
          "   GB7BBB > GB7END"}));

  const std::string json = Report(scratch, db, Format::kJson);
  EXPECT_NE(json.find("\"path\": [\"GB7AAA\", \"GB7BBB\", \"GB7CCC\", \"GB7AAA\", \"GB7BBB\", "
                      "\"GB7CCC\", \"GB7AAA\", \"GB7BBB\", \"GB7BBB\", \"GB7CCC\", \"GB7AAA\", "
                      "\"GB7BBB\", \"GB7CCC\", \"GB7AAA\", \"GB7BBB\", \"GB7END\"], "
                      "\"path_left_out\": " +
                      left_out + ", "),
            std::string::npos)
      << json.substr(json.find("\"loops\""), 600);
  EXPECT_LT(json.size(), 4096u);

  const std::string html = Report(scratch, db, Format::kHtml);
  EXPECT_NE(html.find("<td><mark>GB7AAA</mark> → GB7BBB → GB7CCC → <mark>GB7AAA</mark> → GB7BBB → "
                      "GB7CCC → <mark>GB7AAA</mark> → GB7BBB → … " +
                      left_out + " more … → GB7BBB → GB7CCC → <mark>GB7AAA</mark> → GB7BBB → "),
            std::string::npos);
}

// Three thousand links, half of them stale, three thousand senders, three hundred loops and
// unreadable lines, a thousand boards with an anomaly: the text says, section by section, how
// many rows it left out to stay short, a small section is whole, and the JSON and the CSV list
// every row.
TEST(ReportLength, AStoreOfManyLinksGivesATextThatFitsAMessage) {
  ScratchDir scratch;
  const std::string db = scratch.File("paths.db");
  // Every hub has paths that are no loop (17 and 10 share no factor), so each has a link on.
  constexpr int kOrigins = 3000, kHubs = 17, kLoopEvery = 10;
  {
    PathStore store(db);
    store.BeginFile();
    for (int i = 0; i < kOrigins; ++i) {
      const std::string origin = "L" + std::to_string(i), hub = "HUB" + std::to_string(i % kHubs);
      const std::int64_t start = kReportNow - (i % 2 == 0 ? 40 : 2) * kDay + i;
      std::vector<std::string> lines = {RouteText(origin, start, i % 3 != 0),
                                        RouteText(hub, start + 60 * (i % 50))};
      if (i % kLoopEvery == 0) lines.push_back(RouteText(origin, start + 3600));
      lines.push_back(RouteText("N0BBS", start + 7200));
      Store(store, std::to_string(i) + "_MANY", "S" + std::to_string(i), lines);
    }
    for (int i = 0; i < kOrigins / kLoopEvery; ++i) {
      store.AddUnparsed({"exports/ECHO.IN", i + 1, "R:garbage " + std::to_string(i)});
    }
    store.EndFile();
    store.Finish();
  }
  constexpr int kLinks = kOrigins + kHubs + 2 * kOrigins / kLoopEvery;

  const std::string json = Report(scratch, db, Format::kJson);
  const std::size_t stale = CountOf(json, "\"stale\": true");
  const std::string text = Report(scratch, db, Format::kText);
  EXPECT_LE(Carried(text), kTextBytes);
  // Each long section: its rows, then how many were left out, which add up to all of them.
  const struct {
    const char* heading;
    std::size_t head;  // lines before the rows
    std::size_t lines_a_row;
    std::size_t all;
    const char* kept_in;
  } kSections[] = {
      {"Stale links (not seen for 14 days)", 1, 1, stale, "the JSON and CSV have"},
      {"Home boards (as each sender's latest message names it)", 1, 1, kOrigins,
       "the JSON report has"},
      {"Lines that could not be read", 0, 2, kOrigins / kLoopEvery, "the JSON report has"},
  };
  for (const auto& section : kSections) {
    const std::vector<std::string> lines = SectionOf(text, section.heading);
    ASSERT_GT(lines.size(), section.head + 1) << section.heading;
    const std::size_t shown = (lines.size() - section.head - 1) / section.lines_a_row;
    EXPECT_GT(shown, 10u) << section.heading;
    EXPECT_EQ(lines.back(), " " + std::to_string(section.all - shown) +
                                " rows left out to stay under 32 KiB: " + section.kept_in +
                                " them all.")
        << section.heading;
  }
  for (const char* heading : {"Loops (a board twice in one path, or this board before the top)",
                              "Format anomalies (per board, how many of its lines)"}) {
    const std::vector<std::string> lines = SectionOf(text, heading);
    ASSERT_FALSE(lines.empty()) << heading;
    EXPECT_TRUE(
        lines.back().ends_with(" rows left out to stay under 32 KiB: the JSON report has "
                               "them all."))
        << heading << ": " << lines.back();
  }
  // The slowest links are few: the section is whole.
  const std::vector<std::string> slowest =
      SectionOf(text, "Slowest links (the 20 slowest, and any slower this week)");
  ASSERT_EQ(slowest.size(), 24u);  // two notes, the head, 20 rows and the line of the rest
  EXPECT_EQ(slowest.back(), " " + std::to_string(kLinks - 20) +
                                " more links in the JSON and CSV "
                                "reports.");

  // Half the origins' links and the loops' links on from them are stale, and a hub's.
  EXPECT_GT(stale, static_cast<std::size_t>(kOrigins / 2));
  EXPECT_EQ(CountOf(json, "{\"from\": "), static_cast<std::size_t>(kLinks));
  EXPECT_EQ(CountOf(json, "{\"message_key\": "), static_cast<std::size_t>(kOrigins / kLoopEvery));
  EXPECT_EQ(CountOf(json, "{\"sender\": "), static_cast<std::size_t>(kOrigins));
  EXPECT_EQ(CountOf(json, "{\"file\": "), static_cast<std::size_t>(kOrigins / kLoopEvery));
  EXPECT_EQ(CountOf(json, "\"no-zone\": 1}"), static_cast<std::size_t>(kOrigins / 3));
  const std::string csv = Report(scratch, db, Format::kCsv);
  EXPECT_EQ(CountOf(csv, "\r\n"), static_cast<std::size_t>(kLinks) + 1);
}

}  // namespace
}  // namespace paths
