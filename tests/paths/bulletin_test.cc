// Paths bulletins: what a board tells the others of its paths, written and read back, within
// the size and the line rules of a board message, and refused whole when damaged.
#include "trackr-paths/text/bulletin.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "paths/generated_network.h"
#include "trackr-paths/text/sha256.h"
#include "trackr-paths/text/stamp.h"

namespace paths {
namespace {

RouteLine Hop(const char* call, const char* address, const char* when, Zone zone = Zone::kUtc) {
  RouteLine hop;
  hop.station = call;
  hop.address = address;
  if (when != nullptr) hop.stamp = ReadIsoStamp(when);
  hop.zone = zone;
  return hop;
}

Path PathOf(const char* key, std::vector<RouteLine> hops) {
  Path path;
  path.message_key = key;
  path.hops = std::move(hops);
  return path;
}

const std::int64_t kMade = *ReadIsoStamp("2026-12-24T06:05:00Z");

// The network test's chain: N0CCC's user's message, N0BBB's through N0CCC, and one whose top hop
// is stamped in local time.
std::vector<Path> SmallDay() {
  return {
      PathOf("101_N0CCC", {Hop("N0CCC", "#NJ.NJ.USA.NOAM", "2026-12-23T18:02:00Z"),
                           Hop("N0AAA", "#CT.CT.USA.NOAM", "2026-12-23T18:09:00Z")}),
      PathOf("7_N0BBB", {Hop("N0BBB", "#EPA.PA.USA.NOAM", "2026-12-23T20:40:00Z"),
                         Hop("N0CCC", "#NJ.NJ.USA.NOAM", "2026-12-23T20:47:00Z"),
                         Hop("N0AAA", "#CT.CT.USA.NOAM", "2026-12-23T20:55:00Z")}),
      PathOf("104_N0CCC", {Hop("N0CCC", "#NJ.NJ.USA.NOAM", "2026-12-24T01:30:00Z"),
                           Hop("N0AAA", "#CT.CT.USA.NOAM", "2026-12-24T01:41:00Z", Zone::kLocal)})};
}

std::vector<std::string> LinesOf(const std::string& body) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < body.size();) {
    const std::size_t end = body.find('\n', at);
    lines.push_back(body.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// The calls and minutes of a path as a bulletin tells it, for messages that read.
std::string Shown(const Bulletin& bulletin, const SharedPath& path) {
  std::string shown;
  for (const SharedHop& hop : path.hops) {
    shown += bulletin.boards[hop.board].call + "@" +
             (hop.stamp ? IsoStamp(*hop.stamp).substr(11, 5) : "-") + " ";
  }
  return shown;
}

TEST(PathsBulletin, WritesTheBodyWhole) {
  const std::string body = WriteBulletin(MakeBulletin(SmallDay(), "N0AAA", kMade));
  EXPECT_EQ(body,
            "Trackr paths 1\n"
            "from N0AAA at 2026-12-24T06:05:00Z paths 3 of 3\n"
            "b N0AAA.#CT.CT.USA.NOAM N0CCC.#NJ.NJ.USA.NOAM N0BBB.#EPA.PA.USA.NOAM\n"
            "r 10 jkIan6F ltJxX0\n"
            "r 210 ylDaeEFH\n"
            "end 74da2cbd28509419\n");
  EXPECT_EQ(MessageBytes(body), body.size() + 6);
}

TEST(PathsBulletin, ReadsBackEveryPathWithItsStamps) {
  const Bulletin made = MakeBulletin(SmallDay(), "N0AAA", kMade);
  const BulletinRead read = ReadBulletin(LinesOf(WriteBulletin(made)));
  ASSERT_TRUE(read.bulletin) << read.why;
  EXPECT_EQ(*read.bulletin, made);
  std::multiset<std::string> shown;
  for (const SharedPath& path : read.bulletin->paths) shown.insert(Shown(*read.bulletin, path));
  // The local stamp is told as no stamp at all: its zone is not known.
  EXPECT_EQ(shown, (std::multiset<std::string>{"N0CCC@18:02 N0AAA@18:09 ", "N0CCC@01:30 N0AAA@- ",
                                               "N0BBB@20:40 N0CCC@20:47 N0AAA@20:55 "}));
  EXPECT_EQ(read.bulletin->reporter, "N0AAA");
  EXPECT_EQ(read.bulletin->made, kMade);
}

// The same path seen here and told by a bulletin is one; another message or another minute is
// another path.
TEST(PathsBulletin, APathToldIsTheSamePathAsSeen) {
  const std::vector<Path> day = SmallDay();
  const Bulletin bulletin = MakeBulletin(day, "N0AAA", kMade);
  const BulletinRead read = ReadBulletin(LinesOf(WriteBulletin(bulletin)));
  ASSERT_TRUE(read.bulletin) << read.why;
  std::set<PathIdentity> told;
  for (const SharedPath& path : read.bulletin->paths) told.insert(IdentityOf(*read.bulletin, path));
  std::set<PathIdentity> seen;
  for (const Path& path : day) seen.insert(IdentityOf(path));
  EXPECT_EQ(told, seen);

  Path other_message = day[0];
  other_message.message_key = "102_N0CCC";
  Path other_minute = day[0];
  *other_minute.hops[1].stamp += 60;
  Path other_second = day[0];
  *other_second.hops[1].stamp += 30;  // stamps are told to the minute
  EXPECT_FALSE(told.contains(IdentityOf(other_message)));
  EXPECT_FALSE(told.contains(IdentityOf(other_minute)));
  EXPECT_TRUE(told.contains(IdentityOf(other_second)));
}

// A busy board's day, far more than a bulletin holds: every line keeps a board message's rules,
// the body its size, and every route is told before any route twice, the newest paths first.
TEST(PathsBulletin, ABusyDayKeepsTheRulesAndTellsEveryRouteFirst) {
  testing::DayShape shape;
  shape.paths = 2000;
  shape.start = kMade - 86400;
  const std::vector<Path> day = testing::BusyDay(shape);
  // GA0AAA is the board itself: every path ends there.
  const Bulletin bulletin = MakeBulletin(day, "GA0AAA", kMade);
  const std::string body = WriteBulletin(bulletin);
  EXPECT_LE(MessageBytes(body), kBulletinBytes);
  EXPECT_GT(MessageBytes(body), kBulletinBytes - 80);
  EXPECT_EQ(bulletin.of_paths, 2000);
  for (const std::string& line : LinesOf(body)) {
    EXPECT_LE(line.size(), kBulletinWidth) << line;
    // What a board takes for a command or a routing line, in any letter case.
    const std::string upper = trackr::AsciiUpperCase(line);
    for (const char* taken : {"R:", "/EX", "SP ", "SB ", "ST ", "#", "."}) {
      EXPECT_FALSE(upper.starts_with(taken)) << line;
    }
    for (char c : line) EXPECT_TRUE(c >= 0x20 && c <= 0x7E) << line;
    EXPECT_NE(line.back(), ' ') << line;
  }
  const BulletinRead read = ReadBulletin(LinesOf(body));
  ASSERT_TRUE(read.bulletin) << read.why;

  auto calls = [](const Path& path) {
    std::vector<std::string> route;
    for (const RouteLine& hop : path.hops) route.push_back(hop.station);
    return route;
  };
  std::map<std::vector<std::string>, std::vector<PathIdentity>> routes;  // oldest first
  for (const Path& path : day) routes[calls(path)].push_back(IdentityOf(path));
  std::set<PathIdentity> told;
  for (const SharedPath& path : read.bulletin->paths) told.insert(IdentityOf(bulletin, path));
  ASSERT_LT(told.size(), routes.size() * 2) << "the day must need more than two paths a route";
  for (const auto& [route, identities] : routes) {
    // Within a route, what is told is its newest paths.
    std::size_t count = 0;
    for (const PathIdentity& identity : identities) count += told.contains(identity);
    ASSERT_GE(count, 1u) << route[0] << " ...: a route not told";
    for (std::size_t i = identities.size() - count; i < identities.size(); ++i) {
      EXPECT_TRUE(told.contains(identities[i])) << route[0] << " ...: not its newest paths";
    }
  }
}

// A board's store keeps a message with the routing lines it came with: it is told as having come
// on to the board, when not known.
TEST(PathsBulletin, APathFromTheBoardsStoreIsToldAsComingToIt) {
  const std::vector<Path> stored = {
      PathOf("7_N0BBB", {Hop("N0BBB", "#EPA.PA.USA.NOAM", "2026-12-23T20:40:00Z")}),
      PathOf("8_N0AAA",
             {Hop("N0AAA", "", "2026-12-23T21:00:00Z"), Hop("N0CCC", "", "2026-12-23T21:05:00Z")})};
  const Bulletin bulletin = MakeBulletin(stored, "N0CCC", kMade);
  std::multiset<std::string> told;
  for (const SharedPath& path : bulletin.paths) told.insert(Shown(bulletin, path));
  EXPECT_EQ(told, (std::multiset<std::string>{"N0BBB@20:40 N0CCC@- ", "N0AAA@21:00 N0CCC@21:05 "}));
  EXPECT_EQ(bulletin.of_paths, 2);
}

// What a bulletin cannot tell is left out and counted; a path of one hop names no link and is
// not counted at all.
TEST(PathsBulletin, LeavesOutWhatItCannotTell) {
  std::vector<Path> day = SmallDay();
  day.push_back(PathOf("1_N0AAA", {Hop("N0AAA", "", "2026-12-24T01:00:00Z")}));
  day.push_back(PathOf(
      "2_X", {Hop("N0:X", "", "2026-12-24T01:00:00Z"), Hop("N0AAA", "", "2026-12-24T01:02:00Z")}));
  Path loop = PathOf("3_N0CCC", {});
  for (int i = 0; i < 40; ++i) loop.hops.push_back(Hop(i % 2 ? "N0AAA" : "N0CCC", "", nullptr));
  day.push_back(loop);
  // An address no board message carries travels without it.
  day[0].hops[0].address = "#N J";
  const Bulletin bulletin = MakeBulletin(day, "N0AAA", kMade);
  EXPECT_EQ(bulletin.paths.size(), 3u);
  EXPECT_EQ(bulletin.of_paths, 5);
  EXPECT_EQ(WriteBulletin(bulletin).find("#N J"), std::string::npos);
}

TEST(PathsBulletin, AnEmptyDayIsABulletinOfNoPaths) {
  const std::string body = WriteBulletin(MakeBulletin({}, "N0AAA", kMade));
  EXPECT_EQ(LinesOf(body).size(), 3u) << body;
  const BulletinRead read = ReadBulletin(LinesOf(body));
  ASSERT_TRUE(read.bulletin) << read.why;
  EXPECT_TRUE(read.bulletin->paths.empty());
}

// A body damaged on the way is refused whole.
TEST(PathsBulletin, RefusesADamagedBody) {
  const std::vector<std::string> good =
      LinesOf(WriteBulletin(MakeBulletin(SmallDay(), "N0AAA", kMade)));
  auto changed = [&](std::size_t line, const std::string& text) {
    std::vector<std::string> lines = good;
    lines[line] = text;
    return lines;
  };
  std::vector<std::string> cut = good;
  cut.pop_back();
  std::vector<std::string> inserted = good;
  inserted.insert(inserted.begin() + 3, "r 10 jkIan6F");
  const struct {
    const char* what;
    std::vector<std::string> lines;
    const char* why;
  } cases[] = {
      {"a stamp changed", changed(3, "r 10 jkIan6G ltJxX0"), "damaged"},
      {"a board changed", changed(2, "b N0AAB.#CT.CT.USA.NOAM N0CCC.#NJ.NJ.USA.NOAM"), "damaged"},
      {"a line added", inserted, "damaged"},
      {"the end cut off", cut, "cut off before its end line"},
      {"another version", changed(0, "Trackr paths 2"), "version 2: this trackr-paths reads"},
      {"no version line", changed(0, "Trackr paths"), "no version line"},
      {"another digest", changed(good.size() - 1, "end 0000000000000000"), "damaged"},
  };
  for (const auto& c : cases) {
    const BulletinRead read = ReadBulletin(c.lines);
    EXPECT_FALSE(read.bulletin) << c.what;
    EXPECT_NE(read.why.find(c.why), std::string::npos) << c.what << ": " << read.why;
  }
  // Blanks and CR at the ends of lines are a board's, not the bulletin's.
  std::vector<std::string> padded = good;
  for (std::string& line : padded) line += "  \r";
  EXPECT_TRUE(ReadBulletin(padded).bulletin);
}

// Lines under a right digest that break the rules: written by something else, and refused whole,
// the line named.
TEST(PathsBulletin, RefusesABodyThatBreaksTheRules) {
  // The lines and the end line a writer of them would add.
  auto sealed = [](std::vector<std::string> lines) {
    Sha256 sha;
    for (const std::string& line : lines) sha.Add(line + "\n");
    lines.push_back("end " + Hex(sha.Finish(), 8));
    return lines;
  };
  const std::string version = "Trackr paths 1";
  const std::string from = "from N0AAA at 2026-12-24T06:05:00Z paths 1 of 1";
  const std::string boards = "b N0AAA N0CCC";
  const struct {
    std::vector<std::string> lines;
    const char* why;
  } cases[] = {
      {{version, from, boards, "r 10 jkIan6F"}, ""},
      {{version, from, boards, "r 12 jkIan6F"}, "line 4: a route through no board of the table"},
      {{version, from, boards, "r 1 jkIan6F"}, "line 4: a route of one board"},
      {{version, from, boards, "r 10 jkIan6"}, "line 4: not a path: jkIan6"},
      {{version, from, boards, "r 10 jkIan6F0"}, "line 4: not a path: jkIan6F0"},
      {{version, from, boards, "r 10 jkIzzzzzzzzzzzz6F"}, "line 4: not a path"},
      {{version, from, boards, "r 10 jkIzzzzzzzzzz6F"}, "line 4: a stamp outside the calendar"},
      {{version, from, boards, "r 10"}, "line 4: a route without paths"},
      {{version, from, "b N0AAA N0AAA", "r 10 jkIan6F"}, "line 3: N0AAA named twice"},
      {{version, from, "b N0AAA n0ccc", "r 10 jkIan6F"}, "line 3: not a call: n0ccc"},
      {{version, from, "b N0AAA N0CCC.", "r 10 jkIan6F"}, "line 3: not an address"},
      {{version, from, "r 10 jkIan6F", boards}, "line 3: a route through no board"},
      {{version, from, boards, "r 10 jkIan6F", boards}, "line 5: neither boards nor paths"},
      {{version, from, boards, "r 10 jkIan6F jkIan6F"}, "line 2: it tells 2 paths, not 1"},
      {{version, "from N0AAA at 2026-12-24T06:05:00Z paths 2 of 1", boards, "r 10 jkIan6F"},
       "line 2: not a count of paths: 2 of 1"},
      {{version, "from N0AAA at 2026-12-24 paths 1 of 1", boards, "r 10 jkIan6F"},
       "line 2: not a time"},
      {{version, "from n0aaa at 2026-12-24T06:05:00Z paths 1 of 1", boards, "r 10 jkIan6F"},
       "line 2: not a call"},
      {{version, "N0AAA 2026-12-24T06:05:00Z", boards, "r 10 jkIan6F"},
       "line 2: not the line that says whose paths these are"},
      {{version, from, boards + " " + std::string(70, 'X'), "r 10 jkIan6F"},
       "line 3: longer than 79 characters"},
      {{version, from, boards, "r 10 jkI\x01an6F"},
       "line 4: longer than 79 characters, or not plain ASCII"},
  };
  for (const auto& c : cases) {
    const BulletinRead read = ReadBulletin(sealed(c.lines));
    if (*c.why == '\0') {
      EXPECT_TRUE(read.bulletin) << c.lines[3] << ": " << read.why;
    } else {
      EXPECT_FALSE(read.bulletin) << c.why;
      EXPECT_NE(read.why.find(c.why), std::string::npos) << c.why << ": " << read.why;
    }
  }
}

// Out of a message's body, only the bulletin's own lines are taken, and no more than any bulletin
// has.
TEST(PathsBulletin, TakesItsLinesOutOfAMessageBody) {
  const std::vector<std::string> good =
      LinesOf(WriteBulletin(MakeBulletin(SmallDay(), "N0AAA", kMade)));
  BulletinLines lines;
  std::int64_t number = 0;
  for (const char* before : {"From: N0AAA", "To  : PATHS@WW", "", "Trackr paths of N0AAA:"}) {
    lines.Take(before, ++number);
  }
  EXPECT_FALSE(lines.found());
  for (const std::string& line : good) lines.Take(line + "\r", ++number);
  lines.Take("73 de N0AAA", ++number);
  lines.Take("Trackr paths 1", ++number);
  ASSERT_TRUE(lines.found());
  EXPECT_EQ(lines.first_line(), 5);
  EXPECT_EQ(lines.lines(), good);

  lines.Clear();
  EXPECT_FALSE(lines.found());
  lines.Take(good[0], 1);
  for (std::size_t i = 0; i < 2 * kBulletinLinesMost; ++i) lines.Take(good[3], 2);
  lines.Take(good.back(), 3);
  EXPECT_EQ(lines.lines().size(), kBulletinLinesMost);
  EXPECT_NE(ReadBulletin(lines.lines()).why.find("cut off"), std::string::npos);
}

}  // namespace
}  // namespace paths
