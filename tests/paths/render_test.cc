// The three formats, each as a whole file for one small report, and the text's rules for a
// board message on a report made to break them.
#include "trackr-paths/render/render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "small_report.h"
#include "test_support.h"
#include "trackr-paths/analysis/analysis.h"
#include "trackr-paths/analysis/judgement.h"

namespace paths {
namespace {

using trackr::testing::ExpectMatchesGolden;

std::string Golden(const std::string& name) {
  return trackr::testing::SourcePath("tests/paths/golden/" + name);
}

// The report judged as the analysis judges it, in a format.
template <typename Renderer>
std::string Rendered(Report report, Renderer render) {
  Judge(report);
  std::ostringstream out;
  render(report, out);
  return out.str();
}

// The network test's chain as A sees it: its own mail from C's and B's users, and what B and C
// reported of the replies' way home, C's clock ten minutes fast. Made by the analysis, as the
// store gives the paths.
Report ChainWithReports() {
  constexpr std::int64_t kNow = 1798120800;  // 2026-12-24T14:00:00Z
  auto through = [](std::vector<const char*> calls, std::int64_t start,
                    std::vector<std::int64_t> after, const char* by) {
    Path path;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      RouteLine hop;
      hop.station = calls[i];
      hop.address = std::string("#") + calls[i][3] + calls[i][4] + ".USA.NOAM";
      hop.stamp = start + after[i];
      hop.zone = Zone::kUtc;
      path.hops.push_back(hop);
    }
    path.message_key = std::to_string(start) + "_" + calls[0];
    path.seen = start + after.back();
    path.reported_by = by;
    return path;
  };
  const std::int64_t day = kNow - 6 * 3600;
  std::vector<Path> paths;
  for (std::int64_t n = 0; n < 3; ++n) {
    const std::int64_t at = day + n * 3600;
    paths.push_back(through({"N0CCC", "N0AAA"}, at, {0, 120 - 600}, ""));
    paths.push_back(through({"N0BBB", "N0CCC", "N0AAA"}, at + 60, {0, 240 + 600, 360}, ""));
    paths.push_back(through({"N0AAA", "N0CCC"}, at + 1200, {0, 180 + 600}, "N0CCC"));
    paths.push_back(through({"N0AAA", "N0CCC", "N0BBB"}, at + 1500, {0, 180 + 600, 300}, "N0BBB"));
  }
  std::stable_sort(paths.begin(), paths.end(), [](const Path& x, const Path& y) {
    return *x.hops.back().stamp < *y.hops.back().stamp;
  });
  AnalysisSettings settings;
  settings.now = kNow;
  settings.board = "N0AAA";
  PathAnalysis analysis(settings);
  for (const Path& path : paths) analysis.Add(path);
  return analysis.Finish({});
}

// Every format names what was reported as such: the links A never saw, with who reported them,
// apart from A's own, and the clocks both ways between reporting boards give.
TEST(RenderReported, EveryFormatMarksWhatOtherBoardsReported) {
  const Report report = ChainWithReports();
  for (const auto& [name, render] :
       std::vector<std::pair<const char*, void (*)(const Report&, std::ostream&)>>{
           {"reported_report.txt", RenderText},
           {"reported_report.json", RenderJson},
           {"reported_report.csv", RenderCsv},
           {"reported_report.html", RenderHtml}}) {
    std::ostringstream out;
    render(report, out);
    ExpectMatchesGolden(Golden(name), out.str());
  }
}

TEST(RenderText, WritesTheSmallReport) {
  ExpectMatchesGolden(Golden("small_report.txt"), Rendered(testing::SmallReport(), RenderText));
}

TEST(RenderJson, WritesTheSmallReport) {
  ExpectMatchesGolden(Golden("small_report.json"), Rendered(testing::SmallReport(), RenderJson));
}

TEST(RenderCsv, WritesTheSmallReportsLinks) {
  ExpectMatchesGolden(Golden("small_report.csv"), Rendered(testing::SmallReport(), RenderCsv));
}

TEST(RenderText, AnEmptyReportSaysNoneInEverySection) {
  Report report;
  report.now = testing::kSmallReportNow;
  ExpectMatchesGolden(Golden("empty_report.txt"), Rendered(report, RenderText));
}

// Long calls and addresses, control and 8-bit bytes, "/EX" and "#" where a line could start,
// long paths and many anomalies: every line must still be one a board passes on as text.
TEST(RenderText, EveryLineIsPlainShortAndNoCommand) {
  Report report;
  report.now = testing::kSmallReportNow;
  for (int i = 0; i < 30; ++i) {
    LinkReport link;
    link.from = "L" + std::to_string(10 + i) + "-VERYLONGCALL";
    link.to = "/EX\x1A\xE9";
    link.count = 123456789;
    link.min_s = -1e9;
    link.median_s = 1e6 - i;
    link.p90_s = 1e12;
    link.median_corrected_s = 1e12 - i;
    link.last_seen = report.now - i * 86400;
    link.stale = i % 3 == 0;
    link.slower = i == 25;
    link.samples.resize(3);
    report.links.push_back(link);
  }
  StationReport station;
  station.call = "#WRONGCALLSIGN";
  station.clock_offset_s = -1e9;
  for (int i = 0; i < 40; ++i)
    station.anomalies.push_back({"anomaly-name-" + std::to_string(i), i});
  station.anomalies.push_back({std::string(100, 'x'), 1});
  report.stations.push_back(station);
  LoopReport loop;
  loop.message_key = std::string(90, 'K');
  loop.title = "/EX\r\n/EX";
  loop.station = "/EX";
  for (int i = 0; i < 40; ++i) loop.path.push_back(i % 2 ? "/EX" : "GB7LONGBOARDCALL");
  report.loops.push_back(loop);
  report.homes.push_back({"/EXSENDERLONGCALL", "#HOME", std::string(200, '.'), report.now});
  report.unparsed.push_back({std::string(200, '/'), 123456, "/EX"});
  report.unparsed.push_back({"", 0, std::string(300, '\xFF')});

  const std::string text = Rendered(report, RenderText);
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    ASSERT_FALSE(line.empty()) << "line " << number;
    EXPECT_LE(line.size(), kTextWidth) << "line " << number << ": " << line;
    const char first = line[0];
    EXPECT_TRUE(first == ' ' || (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z'))
        << "line " << number << ": " << line;
    EXPECT_NE(line.back(), ' ') << "line " << number << ": " << line;
    for (char c : line) {
      ASSERT_TRUE(c >= 0x20 && c <= 0x7E) << "line " << number << ": " << line;
    }
  }
  EXPECT_EQ(text.back(), '\n');

  // The twenty slowest links, and the slower one beyond them.
  const std::string slowest = text.substr(0, text.find("\nStale links"));
  for (int i = 0; i < 30; ++i) {
    const bool shown = slowest.find(" L" + std::to_string(10 + i) + "-VE~ ") != std::string::npos;
    EXPECT_EQ(shown, i < 20 || i == 25) << "link " << i;
  }
  EXPECT_NE(slowest.find("\n 9 more links in the JSON and CSV reports."), std::string::npos);
}

// Boards whose clocks wrote stamps no right clock writes are named with the clocks, whether
// their offset is known, notable or neither.
TEST(RenderText, NamesTheBoardsThatStampedOutOfTime) {
  Report report;
  report.now = testing::kSmallReportNow;
  report.stations = {
      {"GB7BAD", "", 17, 3541.0, {}},
      {"GB7FUT", "", 20, std::nullopt, {}, 3, 253402300740},  // 9999-12-31 23:59Z
      {"GB7OLD", "", 5, 10.0, {}, 1, 297043200},              // 1979-06-01
      {"GB7OK", "", 9, 20.0, {}},
  };
  const std::string text = Rendered(report, RenderText);
  const std::string clocks = text.substr(text.find("Clocks off"));
  EXPECT_EQ(clocks.substr(0, clocks.find("Format anomalies")),
            "Clocks off by more than 5 minutes (the board's clock minus true time)\n"
            " Board    Offset   Msgs\n"
            " GB7BAD  +59m01s     17\n"
            " GB7FUT        -     20  3 stamps out of time, as far as 9999-12-31\n"
            " GB7OLD     +10s      5  1 stamp out of time, as far as 1979-06-01\n"
            " 1 board has no estimate (too few timed links).\n"
            " Out of time: over a day past this report, or before 1980. Left out of figures.\n");

  const std::string json = Rendered(report, RenderJson);
  EXPECT_NE(json.find("{\"call\": \"GB7FUT\", \"address\": \"\", \"messages\": 20, \"paths\": 0, "
                      "\"clock_offset_s\": null, \"clock_at_least\": false, \"clock_wrong\": true, "
                      "\"anomalies\": {}, \"stamps_out_of_time\": 3, "
                      "\"furthest_stamp\": \"9999-12-31T23:59:00Z\", \"seen_here\": true, "
                      "\"network_clock_offset_s\": null}"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("{\"call\": \"GB7OK\", \"address\": \"\", \"messages\": 9, \"paths\": 0, "
                      "\"clock_offset_s\": 20, \"clock_at_least\": false, \"clock_wrong\": false, "
                      "\"anomalies\": {}, \"seen_here\": true, \"network_clock_offset_s\": null}"),
            std::string::npos)
      << json;
}

// One of each is said as one: "1 board", not "1 boards".
TEST(RenderText, OneOfEachIsSaidInTheSingular) {
  Report report;
  report.now = testing::kSmallReportNow;
  report.since_days = report.stale_days = 1;
  report.stations = {{"GB7ONE", "", 1, std::nullopt, {}}};
  LinkReport link;
  link.from = "GB7ONE";
  link.to = "N0BBS";
  link.count = 1;
  link.last_seen = report.now - 2 * 86400;
  link.stale = true;
  report.links = {link};
  report.loops = {{"1_GB7ONE", "", "", "GB7ONE", {"GB7ONE", "GB7ONE"}, report.now}};
  const std::string text = Rendered(report, RenderText);
  EXPECT_TRUE(
      text.starts_with("Forwarding paths report, 2024-11-24 12:00Z\n"
                       " Paths of the last 1 day: 1 board, 1 link, 1 loop.\n"
                       "Needs attention\n"
                       " Stale: GB7ONE > N0BBS, last seen 2024-11-22, 2 days ago\n"
                       " Loop: at GB7ONE, 1_GB7ONE at 2024-11-24 12:00Z\n"))
      << text;
  EXPECT_NE(text.find("\nStale links (not seen for 1 day)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n 1 board has no estimate (too few timed links).\n"), std::string::npos);
}

TEST(RenderFormats, TimesAndNumbers) {
  EXPECT_EQ(IsoStamp(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(IsoStamp(testing::kSmallReportNow), "2024-11-24T12:00:00Z");
  EXPECT_EQ(IsoStamp(951782400), "2000-02-29T00:00:00Z");
  // Before 1970 the day must round down: -1 / 86400 truncates to day 0, but the moment belongs to
  // the day before.
  EXPECT_EQ(IsoStamp(-1), "1969-12-31T23:59:59Z");
  // Past 2147483647, so the seconds need more than 32 signed bits.
  EXPECT_EQ(IsoStamp(4102444799), "2099-12-31T23:59:59Z");
  EXPECT_EQ(PlainNumber(3600), "3600");
  EXPECT_EQ(PlainNumber(-12.25), "-12.25");
  EXPECT_EQ(PlainNumber(1.0 / 3), "0.333");
  // Rounded to three decimals this is zero, and the minus sign must go with the digits.
  EXPECT_EQ(PlainNumber(-0.0001), "0");
}

}  // namespace
}  // namespace paths
