// The judgements of a report: on a generated network with faults planted, whose
// needs-attention part must name exactly those; and the rules one by one on reports by hand.
#include "trackr-paths/analysis/judgement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "generated_network.h"
#include "test_support.h"
#include "trackr-paths/analysis/analysis.h"
#include "trackr-paths/render/render.h"

namespace paths {
namespace {

constexpr std::int64_t kNow = 1732449600;  // 2024-11-24 12:00Z, where the networks end

// Thirty boards as the sysop's measure had them, with two outposts that only send (one 40
// minutes fast), an island of two boards that no link joins to the rest (the sender two hours
// fast: its mail arrives before it left), three wrong clocks and one a minute off, two links
// slower this week, two gone quiet, a loop and messages that came two ways.
testing::NetworkShape Planted() {
  testing::NetworkShape shape;
  shape.boards = 30;
  shape.pairs = 70;
  shape.outposts = 2;
  shape.paths = 8000;
  shape.seed = 7;
  shape.wrong_clocks = {{4, 3600}, {11, -1800}, {23, 60}, {30, 2400}};
  shape.slower_from = {7, 19};
  shape.stale_from = {14, 26};
  shape.islands = {{7140, 0}};
  shape.loops = 1;
  shape.second_way = 0.02;
  return shape;
}

Report Analysed(const testing::GeneratedNetwork& network) {
  AnalysisSettings settings;
  settings.now = kNow;
  PathAnalysis analysis(settings);
  for (const Path& path : network.paths) analysis.Add(path);
  return analysis.Finish({});
}

std::string Text(const Report& report) {
  std::ostringstream out;
  RenderText(report, out);
  return out.str();
}

// The first lines of the text, up to the section after the needs-attention part.
std::string Opening(const std::string& text) { return text.substr(0, text.find("Slowest links")); }

using Subject = std::tuple<Concern, std::string, std::string>;

// What each attention item is about, by call: a link's two, a board's one.
std::set<Subject> Named(const Report& report) {
  std::set<Subject> named;
  for (const Attention& item : report.attention) {
    switch (item.concern) {
      case Concern::kSlower:
      case Concern::kStale:
      case Concern::kClockFault:
        named.insert({item.concern, report.links[item.index].from, report.links[item.index].to});
        break;
      case Concern::kLoop:
        named.insert({item.concern, report.loops[item.index].station, ""});
        break;
      case Concern::kUnparsed:
      case Concern::kUnreadable:
        named.insert({item.concern, report.unparsed[item.index].text, ""});
        break;
      default:
        named.insert({item.concern, report.stations[item.index].call, ""});
    }
  }
  return named;
}

TEST(NeedsAttention, NamesExactlyWhatWasPlantedInAGeneratedNetwork) {
  const testing::NetworkShape shape = Planted();
  const testing::GeneratedNetwork network = testing::GenerateNetwork(shape);
  const Report report = Analysed(network);

  // The truth: what the generator planted, and no clock within kNotableClockOffset.
  std::set<Subject> planted;
  for (const auto& [from, to] : network.slower) planted.insert({Concern::kSlower, from, to});
  for (const auto& [from, to] : network.stale) planted.insert({Concern::kStale, from, to});
  for (const auto& [board, offset] : shape.wrong_clocks) {
    if (std::abs(offset) > kNotableClockOffset) {
      planted.insert({Concern::kClock, network.calls[board], ""});
    }
  }
  const std::size_t island = network.calls.size() - 2;
  planted.insert({Concern::kClockFault, network.calls[island], network.calls[island + 1]});
  for (const std::string& call : network.looped) planted.insert({Concern::kLoop, call, ""});
  EXPECT_EQ(Named(report), planted);

  // As the report opens with it: the two slower links, the two stale ones, the two clocks
  // placed by links both ways, the outpost's bounded by its one way, the island's link stamped
  // before it left, and the loop.
  EXPECT_EQ(Opening(Text(report)),
            "Forwarding paths report, 2024-11-24 12:00Z\n"
            " Every path in the store: 34 boards, 136 links, 1 loop.\n"
            "Needs attention\n"
            " Slower: GA0AAT > GA0AAO, median 1h44m this week against 34m04s in 30 days\n"
            " Slower: GA0AAH > GA0AAC, median 49m02s this week against 13m02s in 30 days\n"
            " Stale: GA0ABA > GA0AAK, last seen 2024-11-03, 20 days ago\n"
            " Stale: GA0AAO > GA0AAH, last seen 2024-11-03, 20 days ago\n"
            " Clock: GA0AAE is 1h00m fast; tell GA0AAE\n"
            " Clock: GA0ABE is at least 39m52s fast; tell GA0ABE\n"
            " Clock: GA0AAL is 30m07s slow; tell GA0AAL\n"
            " Clock: GA0ABG > GA0ABH at -1h58m: GA0ABG fast or GA0ABH slow; tell both\n"
            " Loop: at GA0AAL, LOOP0 at 2024-11-23 09:27Z\n");
}

// A link timed by `delays`, its median the middle one, corrected where `corrected` says.
LinkReport Timed(const std::string& from, const std::string& to, double median,
                 std::optional<double> corrected = std::nullopt, std::int64_t count = 1) {
  LinkReport link;
  link.from = from;
  link.to = to;
  link.count = count;
  link.min_s = link.median_s = link.p90_s = median;
  link.median_corrected_s = corrected;
  link.last_seen = kNow;
  link.samples = {{kNow, median}};
  return link;
}

// The links' order is by the median corrected where both clocks are known, else as stamped;
// a negative one is a clock fault, after every timed link; an untimed link comes last. Slow is
// kSlowLink or more of that median, never a clock fault's.
TEST(Judgement, LinksAreRankedAndJudgedByTheCorrectedMedianWhereItIsKnown) {
  Report report;
  report.now = kNow;
  LinkReport untimed = Timed("U", "V", 0);
  untimed.samples.clear();
  report.links = {
      untimed,
      Timed("FAST", "CLOCK", 8160, 960),  // 2h16m as stamped into a board two hours fast
      Timed("SLOW", "LINK", 7200),        // unknown clocks: as stamped
      Timed("NEAR", "SLOW", 7100, 7199),
      Timed("BACK", "WARD", -7140),
      Timed("LESS", "BACK", -600),
      Timed("CORR", "BACK", 300, -400),  // the clocks' estimates disagree
  };
  Judge(report);
  std::vector<std::tuple<std::string, double, bool, std::optional<double>>> judged;
  for (const LinkReport& link : report.links) {
    judged.push_back({link.from, link.delay_s, link.slow, link.clock_fault_s});
  }
  using J = std::tuple<std::string, double, bool, std::optional<double>>;
  EXPECT_EQ(judged, (std::vector<J>{{"SLOW", 7200, true, std::nullopt},
                                    {"NEAR", 7199, false, std::nullopt},
                                    {"FAST", 960, false, std::nullopt},
                                    {"BACK", -7140, false, 7140},
                                    {"LESS", -600, false, 600},
                                    {"CORR", -400, false, 400},
                                    {"U", 0, false, std::nullopt}}));
  // The text names what it ranked by, in its column.
  const std::string text = Text(report);
  EXPECT_NE(text.find(" Ranked by Corr. where both clocks are known, else by Median (Corr. -).\n"
                      " From    To        Msgs     Min  Median     P90   Corr.  Last seen\n"
                      " SLOW    LINK         1   2h00m   2h00m   2h00m       -  2024-11-24\n"
                      " NEAR    SLOW         1   1h58m   1h58m   1h58m   1h59m  2024-11-24\n"
                      " FAST    CLOCK        1   2h16m   2h16m   2h16m  16m00s  2024-11-24\n"
                      " 4 more links in the JSON and CSV reports.\n"),
            std::string::npos)
      << text;
}

// The worst cut is the analysis's: the 20 slowest timed links, the clock faults never among
// them; every link is drawn up to kGraphLinks, then the busiest.
TEST(Judgement, TheWorstAndTheDrawnAreCutOnce) {
  Report report;
  report.now = kNow;
  for (int i = 0; i < 30; ++i) {
    report.links.push_back(Timed("L" + std::to_string(i), "N0BBS", 600 + i, std::nullopt, i));
  }
  report.links.push_back(Timed("BACK", "N0BBS", -7200));
  Judge(report);
  std::size_t worst = 0;
  for (const LinkReport& link : report.links) {
    worst += link.worst;
    EXPECT_EQ(link.worst, link.from != "BACK" && link.delay_s >= 610) << link.from;
    EXPECT_TRUE(link.drawn) << link.from;
  }
  EXPECT_EQ(worst, kWorstLinks);

  for (std::size_t i = 0; i < kGraphLinks; ++i) {
    report.links.push_back(Timed("M" + std::to_string(i), "N0BBS", 60, std::nullopt, 1000));
  }
  Judge(report);
  std::size_t drawn = 0;
  for (const LinkReport& link : report.links) {
    drawn += link.drawn;
    EXPECT_EQ(link.drawn, link.from.starts_with("M")) << link.from;
  }
  EXPECT_EQ(drawn, kGraphLinks);
}

TEST(Judgement, AClockIsWrongBeyondFiveMinutesOrForItsStampsOutOfTime) {
  Report report;
  report.now = kNow;
  const struct {
    const char* call;
    std::optional<double> offset;
    std::int64_t out_of_time;
    bool wrong;
  } cases[] = {
      {"RIGHT", 300, 0, false},  {"FAST", 301, 0, true},  {"SLOW", -301, 0, true},
      {"UNKNOWN", {}, 0, false}, {"FUTURE", {}, 2, true}, {"BOTH", 10, 1, true},
  };
  for (const auto& c : cases) {
    StationReport station;
    station.call = c.call;
    station.clock_offset_s = c.offset;
    station.stamps_out_of_time = c.out_of_time;
    report.stations.push_back(station);
  }
  Judge(report);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(report.stations[i].clock_wrong, cases[i].wrong) << cases[i].call;
  }
}

// A store with no forwarded mail says so first; with this board's own users' mail only, it
// says that too, and plainly what its routing lines lack.
TEST(NeedsAttention, AThinStoreSaysWhatIsMissing) {
  Report empty;
  empty.now = kNow;
  Judge(empty);
  EXPECT_EQ(Opening(Text(empty)),
            "Forwarding paths report, 2024-11-24 12:00Z\n"
            " Every path in the store: 0 boards, 0 links, 0 loops.\n"
            "Needs attention\n"
            " No forwarded mail yet: the report needs messages that came from other boards.\n");

  Report local = empty;
  local.since_days = 30;
  StationReport board;
  board.call = "N0BPQ";
  board.messages = board.paths = 1;
  board.anomalies = {{"no-address", 1}};
  local.stations = {board};
  Judge(local);
  EXPECT_EQ(Opening(Text(local)),
            "Forwarding paths report, 2024-11-24 12:00Z\n"
            " Paths of the last 30 days: 1 board, 0 links, 0 loops.\n"
            "Needs attention\n"
            " No forwarded mail in 30 days: the report needs messages from other boards.\n"
            " N0BPQ has mail from its own users only (1 message): no link to show yet.\n"
            " N0BPQ's routing lines name no hierarchical address (no-address).\n");
}

// A part that stays short: eight lines of a concern, then how many more; all is well in one.
TEST(NeedsAttention, EachConcernIsCutAtEightLinesAndAllIsWellIsOne) {
  Report report;
  report.now = kNow;
  report.links.push_back(Timed("A", "B", 60));
  Judge(report);
  EXPECT_EQ(Opening(Text(report)),
            "Forwarding paths report, 2024-11-24 12:00Z\n"
            " Every path in the store: 0 boards, 1 link, 0 loops.\n"
            "Needs attention\n"
            " All is well: no link slower or stale, no clock off, no loop, every line read.\n");

  // Eleven kinds of line once each, and one three times, which comes first.
  for (int i = 0; i < 11; ++i) {
    report.unparsed.push_back({"ECHO.IN", i + 1, "R:" + std::string(i + 1, '/') + "x"});
  }
  for (int i = 0; i < 3; ++i) {
    report.unparsed.push_back({"ECHO.IN", 20 + i, "R:12345" + std::to_string(i) + " abc"});
  }
  Judge(report);
  const std::string opening = Opening(Text(report));
  EXPECT_NE(opening.find("Needs attention\n Unparsed: 3 lines like \"R:123450 abc\" (ECHO.IN:20)\n"
                         " Unparsed: 1 line like \"R:/x\" (ECHO.IN:1)\n"),
            std::string::npos)
      << opening;
  EXPECT_TRUE(opening.ends_with("\n And 4 more kinds of line not understood.\n")) << opening;
  EXPECT_EQ(trackr::testing::CountOf(opening, "\n Unparsed: "), kAttentionEach);
}

TEST(Judgement, AShapeIsALinesForm) {
  const struct {
    const char* line;
    const char* shape;
  } cases[] = {
      {"R:241124/0927Z @:GB7XYZ.#24.GBR.EU", "a:9/9a @:a9a.#9.a.a"},
      {"R:2411  garbage\there", "a:9 a a"},
      {"R:\xE9t\xE9", "a:?a?"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ShapeOf(c.line), c.shape) << c.line;
}

}  // namespace
}  // namespace paths
