// The analysis on paths made by hand (exact figures) and on a generated network (clocks).
#include "trackr-paths/analysis/analysis.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "generated_network.h"

namespace paths {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

constexpr std::int64_t kNow = 1732449600;  // 2024-11-24 12:00Z
constexpr std::int64_t kHour = 3600;

RouteLine Hop(const std::string& station, std::optional<std::int64_t> stamp,
              Zone zone = Zone::kUtc) {
  RouteLine hop;
  hop.station = station;
  hop.stamp = stamp;
  hop.zone = stamp ? zone : Zone::kNone;
  return hop;
}

// A path through `stations`, the origin first, each stamped at `start` plus its entry of
// `after` (seconds).
Path Through(const std::vector<std::string>& stations, std::int64_t start,
             const std::vector<std::int64_t>& after) {
  Path path;
  for (std::size_t i = 0; i < stations.size(); ++i) {
    path.hops.push_back(Hop(stations[i], start + after[i]));
  }
  path.seen = start + after.back();
  return path;
}

AnalysisSettings Settings(const std::string& board = "", int stale_days = 14) {
  AnalysisSettings settings;
  settings.now = kNow;
  settings.board = board;
  settings.stale_days = stale_days;
  return settings;
}

Report Analyse(const std::vector<Path>& paths, const AnalysisSettings& settings = Settings()) {
  PathAnalysis analysis(settings);
  for (const Path& path : paths) analysis.Add(path);
  return analysis.Finish({});
}

// Copies, so that a test may ask a report it does not keep.
LinkReport LinkOf(const Report& report, const std::string& from, const std::string& to) {
  for (const LinkReport& link : report.links) {
    if (link.from == from && link.to == to) return link;
  }
  throw std::runtime_error("no link " + from + " > " + to);
}

StationReport StationOf(const Report& report, const std::string& call) {
  for (const StationReport& station : report.stations) {
    if (station.call == call) return station;
  }
  throw std::runtime_error("no station " + call);
}

TEST(Analysis, LinkFiguresAreExactAndOnlyUtcStampsAreTimed) {
  const std::int64_t start = kNow - 2 * kHour * 24;
  std::vector<Path> paths;
  // Ten trips A > B: sorted 60 .. 3600; the median is between the fifth and sixth, the 90th
  // percentile is the ninth (nearest rank).
  for (std::int64_t delay : {600, 60, 3600, 720, 120, 840, 180, 660, 240, 780}) {
    paths.push_back(Through({"A", "B"}, start + delay * 10, {0, delay}));
  }
  // Three trips B > C, one of them "faster than light": the clocks disagree.
  paths.push_back(Through({"A", "B", "C"}, start, {0, 60, 360}));
  paths.push_back(Through({"B", "C"}, start + 100, {0, -60}));
  paths.push_back(Through({"B", "C"}, start + 200, {0, 0}));
  // Traffic without a usable delay: a local stamp, and no stamp at all.
  Path local = Through({"B", "C"}, kNow - 3 * kHour, {0, 60});
  local.hops[1].zone = Zone::kLocal;
  paths.push_back(local);
  Path unstamped = Through({"B", "C"}, kNow - 2 * kHour, {0, 60});
  unstamped.hops[0].stamp.reset();
  paths.push_back(unstamped);

  const Report report = Analyse(paths);
  const LinkReport ab = LinkOf(report, "A", "B");
  EXPECT_EQ(ab.count, 11);  // the path on to C as well
  EXPECT_EQ(ab.samples.size(), 11u);
  // With the eleventh trip (60 s) the sorted delays are 60 60 120 180 240 600 660 ...
  EXPECT_EQ(ab.min_s, 60);
  EXPECT_EQ(ab.median_s, 600);
  EXPECT_EQ(ab.p90_s, 840);  // rank ceil(9.9) = 10 of 11
  EXPECT_TRUE(std::is_sorted(ab.samples.begin(), ab.samples.end(),
                             [](const auto& x, const auto& y) { return x.when < y.when; }));

  const LinkReport bc = LinkOf(report, "B", "C");
  EXPECT_EQ(bc.count, 5);
  ASSERT_EQ(bc.samples.size(), 3u);
  EXPECT_EQ(bc.min_s, -60);
  EXPECT_EQ(bc.median_s, 0);
  EXPECT_EQ(bc.p90_s, 300);
  // Its last trip had a local stamp: still when it was last seen.
  EXPECT_EQ(bc.last_seen, kNow - 2 * kHour + 60);
  EXPECT_FALSE(bc.median_corrected_s);  // one way only: no clock is known

  // The slowest first.
  ASSERT_EQ(report.links.size(), 2u);
  EXPECT_EQ(report.links[0].from, "A");
  EXPECT_EQ(report.links[1].from, "B");
}

TEST(Analysis, MedianOfAnEvenCountIsTheMeanOfTheMiddleTwo) {
  const std::int64_t start = kNow - kHour * 24;
  std::vector<Path> paths;
  for (std::int64_t delay : {60, 120, 300, 600}) {
    paths.push_back(Through({"A", "B"}, start + delay, {0, delay}));
  }
  const LinkReport ab = LinkOf(Analyse(paths), "A", "B");
  EXPECT_EQ(ab.median_s, 210);
  EXPECT_EQ(ab.p90_s, 600);
  EXPECT_EQ(ab.min_s, 60);
}

TEST(Analysis, StaleAndSlowerFollowTheirRules) {
  struct Trip {
    double age_days;
    std::int64_t delay;
  };
  struct Case {
    const char* what;
    std::vector<Trip> trips;
    bool stale, slower;
  };
  // Twenty trips of the month before the last week, and trips of the week.
  auto month_of = [](auto delay_of) {
    std::vector<Trip> trips;
    for (int i = 0; i < 20; ++i) trips.push_back({8.0 + i, delay_of(i)});
    return trips;
  };
  auto week_of = [](std::vector<std::int64_t> delays) {
    std::vector<Trip> trips;
    for (std::size_t i = 0; i < delays.size(); ++i) trips.push_back({1 + 0.5 * i, delays[i]});
    return trips;
  };
  auto with = [](std::vector<Trip> month, const std::vector<Trip>& week) {
    month.insert(month.end(), week.begin(), week.end());
    return month;
  };
  const std::vector<Trip> usual = month_of([](int) { return 600; });
  const std::vector<std::int64_t> eight(8, 1200);
  // Delays spread from one to thirty-three minutes, as a queue's are.
  const std::vector<Trip> spread = month_of([](int i) { return 60 + 100 * i; });
  const Case cases[] = {
      {"last seen 15 days ago", {{15, 60}}, true, false},
      {"last seen just 14 days ago", {{14, 60}}, false, false},
      {"last seen 13 days ago", {{13, 60}}, false, false},
      {"eight slow trips this week", with(usual, week_of(eight)), false, true},
      {"three slow trips this week: chance could do as much",
       with(usual, week_of({1200, 1200, 1200})), false, false},
      {"only two slow trips this week", with(usual, week_of({1200, 1200})), false, false},
      {"slow trips older than a week",
       with(usual, {{8, 1200}, {9, 1200}, {10, 1200}, {11, 1200}, {12, 1200}, {13, 1200}}), false,
       false},
      {"a week only 1.5 times the month", with(usual, week_of(std::vector<std::int64_t>(8, 900))),
       false, false},
      {"half again the month but under five minutes more",
       with(month_of([](int) { return 60; }), week_of(std::vector<std::int64_t>(8, 150))), false,
       false},
      {"a whole month of the same slow trips",
       with(month_of([](int) { return 1200; }), week_of(eight)), false, false},
      {"a week's median high among the month's spread, by chance",
       with(spread, week_of({300, 1800, 1900, 1950, 2000})), false, false},
  };
  for (const Case& c : cases) {
    std::vector<Path> paths;
    for (const Trip& trip : c.trips) {
      const auto at = kNow - static_cast<std::int64_t>(trip.age_days * 86400);
      paths.push_back(Through({"A", "B"}, at - trip.delay, {0, trip.delay}));
    }
    const LinkReport link = LinkOf(Analyse(paths), "A", "B");
    EXPECT_EQ(link.stale, c.stale) << c.what;
    EXPECT_EQ(link.slower, c.slower) << c.what;
  }
  // The case of chance: by its medians alone it would be slower.
  std::vector<Path> paths;
  for (const Trip& trip : with(spread, week_of({300, 1800, 1900, 1950, 2000}))) {
    const auto at = kNow - static_cast<std::int64_t>(trip.age_days * 86400);
    paths.push_back(Through({"A", "B"}, at - trip.delay, {0, trip.delay}));
  }
  const LinkReport chance = LinkOf(Analyse(paths), "A", "B");
  ASSERT_TRUE(chance.week_median_s && chance.month_median_s);
  EXPECT_GT(*chance.week_median_s, kSlowerRatio * *chance.month_median_s);
  EXPECT_GE(*chance.week_median_s - *chance.month_median_s, kSlowerMargin);
}

TEST(Analysis, StaleDaysComeFromTheSettings) {
  const std::vector<Path> paths = {Through({"A", "B"}, kNow - 5 * 86400, {0, 60})};
  EXPECT_FALSE(LinkOf(Analyse(paths), "A", "B").stale);
  EXPECT_TRUE(LinkOf(Analyse(paths, Settings("", 3)), "A", "B").stale);
}

TEST(Analysis, LoopsAreABoardTwiceOrThisBoardBeforeTheTop) {
  auto named = [](Path path, const std::string& key, std::int64_t when) {
    path.message_key = key;
    path.sender = "N0USR";
    path.title = "Loop " + key;
    path.hops.back().stamp = when;
    return path;
  };
  const std::vector<Path> paths = {
      named(Through({"A", "B", "C", "A", "N0BBS"}, kNow, {0, 1, 2, 3, 4}), "twice", kNow - 300),
      named(Through({"A", "B", "N0BBS"}, kNow, {0, 1, 2}), "plain", kNow - 200),
      named(Through({"A", "N0BBS", "B", "N0BBS"}, kNow, {0, 1, 2, 3}), "back", kNow - 100),
      named(Through({"N0BBS", "A"}, kNow, {0, 1}), "ours", kNow - 400),
      named(Through({"C", "B", "A", "B", "C"}, kNow, {0, 1, 2, 3, 4}), "first", kNow - 500),
  };
  const Report report = Analyse(paths, Settings("n0bbs"));
  std::vector<std::pair<std::string, std::string>> loops;
  for (const LoopReport& loop : report.loops) loops.push_back({loop.message_key, loop.station});
  // The newest first; this board's own call wins over a board seen twice; of two boards seen
  // twice, the one repeated first.
  EXPECT_THAT(loops, ElementsAre(Pair("back", "N0BBS"), Pair("twice", "A"), Pair("ours", "N0BBS"),
                                 Pair("first", "B")));
  const LoopReport& back = report.loops[0];
  EXPECT_THAT(back.path, ElementsAre("A", "N0BBS", "B", "N0BBS"));
  EXPECT_EQ(back.when, kNow - 100);
  EXPECT_EQ(back.sender, "N0USR");
  EXPECT_EQ(back.title, "Loop back");

  // Without this board's call, only boards seen twice are loops.
  EXPECT_EQ(Analyse(paths).loops.size(), 3u);
}

// A loop's path keeps kLoopEnds calls at each end: a path of twice that many is whole, one
// more and the hop in the middle is only counted.
TEST(Analysis, ALongLoopKeepsTheEndsOfItsPath) {
  for (const std::size_t hops : {2 * kLoopEnds, 2 * kLoopEnds + 1, 100 * kLoopEnds}) {
    std::vector<std::string> calls;
    std::vector<std::int64_t> after;
    for (std::size_t i = 0; i < hops; ++i) {
      calls.push_back("B" + std::to_string(i % 3) + "-" + std::to_string(i));
      after.push_back(static_cast<std::int64_t>(i));
    }
    calls[hops / 2] = calls[0];  // the board seen twice
    const Report report = Analyse({Through(calls, kNow - kHour, after)});
    ASSERT_EQ(report.loops.size(), 1u) << hops;
    const LoopReport& loop = report.loops[0];
    std::vector<std::string> ends = calls;
    if (hops > 2 * kLoopEnds) {
      ends.erase(ends.begin() + kLoopEnds, ends.end() - kLoopEnds);
    }
    EXPECT_EQ(loop.path, ends) << hops;
    EXPECT_EQ(loop.left_out, static_cast<std::int64_t>(hops - ends.size())) << hops;
    EXPECT_EQ(loop.station, calls[0]) << hops;
  }
}

// A board that stamps a year 9999, or 1979, has a clock fault: its hops still count, but the
// stamp is in no figure (delays, last seen, the clock estimate), and the board is named.
TEST(Analysis, StampsOutOfTimeAreInNoFigureAndNamedWithTheirBoard) {
  constexpr std::int64_t kLastMinute = 253402300740;  // 9999-12-31T23:59:00Z
  constexpr std::int64_t k1980 = 315532800;
  const struct {
    const char* what;
    std::int64_t stamp;
    bool out;
  } cases[] = {
      {"in the year 9999", kLastMinute, true},
      {"a day and a minute ahead", kNow + 86400 + 60, true},
      {"a day ahead: an offset, not a fault", kNow + 86400, false},
      {"a minute before 1980", k1980 - 60, true},
      {"at the start of 1980", k1980, false},
  };
  for (const auto& c : cases) {
    // A > B > C twice: once with B's stamp as the case has it, once right.
    Path odd = Through({"A", "B", "C"}, kNow - 2 * kHour, {0, 0, kHour});
    odd.hops[1].stamp = c.stamp;
    const Path right = Through({"A", "B", "C"}, kNow - 3 * kHour, {0, 600, 1200});
    const Report report = Analyse({odd, right});
    const StationReport b = StationOf(report, "B");
    EXPECT_EQ(b.stamps_out_of_time, c.out ? 1 : 0) << c.what;
    if (c.out) {
      EXPECT_EQ(b.furthest_stamp, c.stamp) << c.what;
    }
    EXPECT_EQ(StationOf(report, "A").stamps_out_of_time, 0) << c.what;
    const LinkReport ab = LinkOf(report, "A", "B"), bc = LinkOf(report, "B", "C");
    EXPECT_EQ(ab.count, 2) << c.what;
    EXPECT_EQ(ab.samples.size(), c.out ? 1u : 2u) << c.what;
    EXPECT_EQ(bc.samples.size(), c.out ? 1u : 2u) << c.what;
    // Last seen when the path was, by its top stamp, and never when B said.
    EXPECT_EQ(ab.last_seen, c.out ? kNow - kHour : std::max(c.stamp, kNow - 3 * kHour + 600))
        << c.what;
    if (c.out) {
      EXPECT_EQ(ab.median_s, 600) << c.what;
    }
  }

  // A top stamp out of time: the path is when it was read, so an old link is stale.
  Path path = Through({"A", "B"}, kNow - 30 * 86400, {0, 60});
  path.hops[1].stamp = kLastMinute;
  path.sender = "N0USR";
  const Report report = Analyse({path});
  const LinkReport ab = LinkOf(report, "A", "B");
  EXPECT_EQ(ab.last_seen, path.seen);
  EXPECT_TRUE(ab.stale);
  EXPECT_TRUE(ab.samples.empty());
  ASSERT_EQ(report.homes.size(), 1u);
  EXPECT_EQ(report.homes[0].last_seen, path.seen);
  EXPECT_EQ(StationOf(report, "B").stamps_out_of_time, 1);
}

TEST(Analysis, HomesAreWhatEachSendersLatestMessageNames) {
  auto from = [](const std::string& sender, const std::string& home, const std::string& address,
                 std::int64_t when) {
    Path path = Through({home, "N0BBS"}, when - 60, {0, 60});
    path.sender = sender;
    path.hops[0].address = address;
    return path;
  };
  const std::vector<Path> paths = {
      from("N0USR", "NEWBBS", "#NEW.GBR.EU", kNow - 86400),  // fed first, but the newer
      from("N0USR", "OLDBBS", "#OLD.GBR.EU", kNow - 5 * 86400),
      from("G4ABC", "GB7XYZ", "", kNow - 2 * 86400),
      from("", "GB7ANON", "#ANON.GBR.EU", kNow),
  };
  const Report report = Analyse(paths);
  ASSERT_EQ(report.homes.size(), 2u);
  EXPECT_EQ(report.homes[0].sender, "G4ABC");
  EXPECT_EQ(report.homes[0].home, "GB7XYZ");
  EXPECT_EQ(report.homes[0].address, "");
  EXPECT_EQ(report.homes[0].last_seen, kNow - 2 * 86400);
  EXPECT_EQ(report.homes[1].sender, "N0USR");
  EXPECT_EQ(report.homes[1].home, "NEWBBS");
  EXPECT_EQ(report.homes[1].address, "#NEW.GBR.EU");
  EXPECT_EQ(report.homes[1].last_seen, kNow - 86400);
}

TEST(Analysis, StationsCountTheirPathsAnomaliesAndLatestAddress) {
  Path first = Through({"A", "B", "A"}, kNow - 2 * 86400, {0, 60, 120});
  first.hops[0].anomalies = {"no-zone", "short-year"};
  first.hops[2].anomalies = {"no-zone"};
  first.hops[1].address = "#NEW.DEU.EU";
  Path second = Through({"A", "B"}, kNow - 5 * 86400, {0, 60});
  second.hops[0].anomalies = {"no-zone"};
  second.hops[1].anomalies = {"bad-bid"};
  second.hops[1].address = "#OLD.DEU.EU";
  const Report report = Analyse({first, second});

  ASSERT_EQ(report.stations.size(), 2u);
  const StationReport a = StationOf(report, "A");
  EXPECT_EQ(a.messages, 2);  // twice in the first path, counted once
  EXPECT_EQ(a.paths, 2);
  EXPECT_THAT(a.anomalies, ElementsAre(Pair("no-zone", 3), Pair("short-year", 1)));
  const StationReport b = StationOf(report, "B");
  EXPECT_EQ(b.messages, 2);
  EXPECT_EQ(b.address, "#NEW.DEU.EU");  // the newer path's, though fed first
  EXPECT_THAT(b.anomalies, ElementsAre(Pair("bad-bid", 1)));
}

// A hub that saw seven messages, two of them twice by two ways: seven messages in nine paths.
// A path with no key is a message of its own.
TEST(Analysis, StationsCountMessagesByTheirKeyAndPathsBesideThem) {
  auto keyed = [](const std::string& key, const std::vector<std::string>& boards) {
    Path path = Through(boards, kNow - 86400, std::vector<std::int64_t>(boards.size(), 0));
    path.message_key = key;
    return path;
  };
  std::vector<Path> paths;
  for (const char* key : {"1_A", "2_A", "3_A", "4_A", "5_A"}) {
    paths.push_back(keyed(key, {"A", "HUB", "N0BBS"}));
  }
  paths.push_back(keyed("2_A", {"A", "B", "HUB", "N0BBS"}));
  paths.push_back(keyed("4_A", {"A", "B", "HUB", "N0BBS"}));
  paths.push_back(keyed("", {"C", "HUB", "N0BBS"}));
  paths.push_back(keyed("", {"C", "HUB", "N0BBS"}));
  const Report report = Analyse(paths);
  const struct {
    const char* call;
    std::int64_t messages, paths;
  } expected[] = {{"A", 5, 7}, {"B", 2, 2}, {"C", 2, 2}, {"HUB", 7, 9}, {"N0BBS", 7, 9}};
  for (const auto& e : expected) {
    const StationReport station = StationOf(report, e.call);
    EXPECT_EQ(station.messages, e.messages) << e.call;
    EXPECT_EQ(station.paths, e.paths) << e.call;
  }
}

// The same on a generated network where one message in twenty also came a second way.
TEST(Analysis, StationsCountMessagesAndPathsOfAGeneratedNetwork) {
  testing::NetworkShape shape;
  shape.boards = 30;
  shape.pairs = 70;
  shape.paths = 5000;
  shape.second_way = 0.05;
  shape.loops = 3;
  const testing::GeneratedNetwork network = testing::GenerateNetwork(shape);
  const Report report = Analyse(network.paths);
  std::int64_t twice = 0;
  for (const StationReport& station : report.stations) {
    EXPECT_EQ(station.messages, network.messages_at.at(station.call)) << station.call;
    EXPECT_EQ(station.paths, network.paths_at.at(station.call)) << station.call;
    twice += station.paths - station.messages;
  }
  EXPECT_GT(twice, 100);  // the network has what the counts tell apart
}

TEST(Analysis, OriginsTimeTheWholePathWhereBothEndsAreUtc) {
  const std::int64_t start = kNow - 86400;
  std::vector<Path> paths = {
      Through({"A", "B", "C"}, start, {0, 600, 900}),
      Through({"A", "C"}, start, {0, 300}),
      Through({"A", "B", "C", "D"}, start, {0, 60, 120, 7200}),
      Through({"B", "C"}, start, {0, 60}),
      Through({"D"}, start, {0}),  // one hop: nothing to time
  };
  Path local = Through({"A", "B"}, start, {0, 99999});
  local.hops[1].zone = Zone::kLocal;
  paths.push_back(local);
  const Report report = Analyse(paths);
  ASSERT_EQ(report.origins.size(), 2u);
  EXPECT_EQ(report.origins[0].origin, "A");
  EXPECT_EQ(report.origins[0].count, 3);
  EXPECT_EQ(report.origins[0].median_s, 900);
  EXPECT_EQ(report.origins[0].p90_s, 7200);
  EXPECT_EQ(report.origins[1].origin, "B");
  EXPECT_EQ(report.origins[1].count, 1);
  EXPECT_EQ(report.origins[1].median_s, 60);
}

TEST(Analysis, UnparsedLinesPassThrough) {
  PathAnalysis analysis(Settings());
  const Report report = analysis.Finish({{"ECHO.IN", 12, "R:garbage"}, {"m_1.mes", 0, "empty"}});
  ASSERT_EQ(report.unparsed.size(), 2u);
  EXPECT_EQ(report.unparsed[0].file, "ECHO.IN");
  EXPECT_EQ(report.unparsed[0].line, 12);
  EXPECT_EQ(report.unparsed[1].text, "empty");
}

// Five boards: A, B and C in a triangle timed both ways, B's clock an hour fast; D sends to A
// only, its clock 40 minutes fast; E sends to A only, its clock right; F is on no link.
TEST(ClockOffsets, TwoWayLinksPlaceClocksAndOneWayLinksBoundThem) {
  const std::int64_t start = kNow - 86400;
  const std::vector<Path> paths = {
      // True delays: A-B 60 s, A-C 120 s, B-C 180 s; B's stamps are 3600 s ahead.
      Through({"A", "B"}, start, {0, 60 + 3600}),
      Through({"B", "A"}, start, {0, 60 - 3600}),
      Through({"A", "C"}, start, {0, 120}),
      Through({"C", "A"}, start, {0, 120}),
      Through({"B", "C"}, start, {0, 180 - 3600}),
      Through({"C", "B"}, start, {0, 180 + 3600}),
      Through({"D", "A"}, start, {0, 60 - 2400}),
      Through({"E", "A"}, start, {0, 60}),
      Through({"F"}, start, {0}),
  };
  const Report report = Analyse(paths);
  auto offset = [&](const std::string& call) { return StationOf(report, call).clock_offset_s; };
  ASSERT_TRUE(offset("A") && offset("B") && offset("C"));
  EXPECT_NEAR(*offset("A"), 0, 1e-6);
  EXPECT_NEAR(*offset("B"), 3600, 1e-6);
  EXPECT_NEAR(*offset("C"), 0, 1e-6);
  // D's trip bounds it: its clock is at least 2340 s fast, and that is the nearest to right.
  ASSERT_TRUE(offset("D"));
  EXPECT_NEAR(*offset("D"), 2340, 1e-6);
  ASSERT_TRUE(offset("E"));
  EXPECT_EQ(*offset("E"), 0);
  EXPECT_FALSE(offset("F"));
  // D's offset is a bound (its clock is at least that fast); E is only taken as right.
  for (const char* call : {"A", "B", "C", "E", "F"}) {
    EXPECT_FALSE(StationOf(report, call).clock_at_least) << call;
  }
  EXPECT_TRUE(StationOf(report, "D").clock_at_least);

  EXPECT_EQ(LinkOf(report, "A", "B").median_s, 3660);
  EXPECT_NEAR(*LinkOf(report, "A", "B").median_corrected_s, 60, 1e-6);
  EXPECT_NEAR(*LinkOf(report, "B", "C").median_corrected_s, 180, 1e-6);
  // D is put at its bound, which takes its fastest trip as instant.
  EXPECT_NEAR(*LinkOf(report, "D", "A").median_corrected_s, 0, 1e-6);
}

// Two boards on their own, X sending to Y only, X's clock two hours fast: no clock of theirs
// can be placed, and the link's negative delay says one of them is at least that far off. It
// is a clock fault, not the fastest link, and ranks after every link that is timed.
TEST(ClockOffsets, ANegativeDelayBetweenBoardsOfUnknownClocksIsAClockFault) {
  const std::int64_t start = kNow - 86400;
  std::vector<Path> paths;
  for (std::int64_t delay : {60, 120, 180}) {
    paths.push_back(Through({"X", "Y"}, start + delay * 100, {0, delay - 7200}));
  }
  paths.push_back(Through({"A", "B"}, start, {0, 60}));
  paths.push_back(Through({"B", "A"}, start, {0, 60}));
  const Report report = Analyse(paths);
  EXPECT_FALSE(StationOf(report, "X").clock_offset_s);
  EXPECT_FALSE(StationOf(report, "Y").clock_offset_s);
  const LinkReport xy = LinkOf(report, "X", "Y");
  EXPECT_EQ(xy.delay_s, -7080);
  ASSERT_TRUE(xy.clock_fault_s);
  EXPECT_EQ(*xy.clock_fault_s, 7080);
  EXPECT_FALSE(xy.slow);
  EXPECT_FALSE(xy.worst);
  EXPECT_EQ(report.links.back().from, "X");
  ASSERT_EQ(report.attention.size(), 1u);
  EXPECT_EQ(report.attention[0].concern, Concern::kClockFault);
}

// The generated network: 60 boards on 150 links (a fifth of the extra ones one way only), five
// clocks wrong by 10 minutes to a day, two outposts sending one way, one of them 40 minutes
// fast. Trips are at least as fast both ways (the method's assumption), stamps whole minutes.
TEST(ClockOffsets, EstimatesTheClocksOfAGeneratedNetwork) {
  testing::NetworkShape shape;
  shape.outposts = 2;
  shape.wrong_clocks = {{3, 3600},   {17, -1800},       {29, 600},
                        {41, -7200}, {52, 86400 + 300}, {60, 2400}};
  const testing::GeneratedNetwork network = testing::GenerateNetwork(shape);
  const Report report = Analyse(network.paths);

  // Stamps are whole minutes and each way's fastest trip is a little above the fastest
  // possible: within a minute and a half of the truth, the right clocks within a minute.
  constexpr double kTolerance = 90, kRightTolerance = 60;
  double worst = 0;
  for (std::size_t board = 0; board < network.calls.size(); ++board) {
    const std::optional<double> offset = StationOf(report, network.calls[board]).clock_offset_s;
    ASSERT_TRUE(offset) << network.calls[board];
    const double truth = network.offsets[board];
    const double tolerance = truth == 0 ? kRightTolerance : kTolerance;
    EXPECT_NEAR(*offset, truth, tolerance) << network.calls[board];
    worst = std::max(worst, std::fabs(*offset - truth));
  }
  RecordProperty("worst_offset_error_s", std::to_string(worst));

  // The corrected medians are the true medians, but for the minute stamps and the estimates.
  constexpr double kMedianTolerance = 120;
  for (const LinkReport& link : report.links) {
    std::vector<double> truth = network.true_delays.at({link.from, link.to});
    std::sort(truth.begin(), truth.end());
    const double median = truth.size() % 2 == 1
                              ? truth[truth.size() / 2]
                              : (truth[truth.size() / 2 - 1] + truth[truth.size() / 2]) / 2;
    ASSERT_TRUE(link.median_corrected_s) << link.from << " > " << link.to;
    EXPECT_NEAR(*link.median_corrected_s, median, kMedianTolerance)
        << link.from << " > " << link.to;
  }
}

}  // namespace
}  // namespace paths
