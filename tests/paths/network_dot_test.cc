// The network's graph as it is handed to Graphviz: boards in the boxes of their regions, links
// drawn by their figures and judgements.
#include "trackr-paths/render/network_dot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "paths/made_report.h"
#include "paths/small_network.h"
#include "test_support.h"

namespace paths {
namespace {

using testing::Judged;
using testing::Link;
using testing::Station;

constexpr std::int64_t kNow = kSmallNetworkNow;  // 2024-11-24 12:00Z
constexpr std::int64_t kDay = 86400;

TEST(RegionOf, ReadsContinentCountryAndStateFromTheAddressesEnd) {
  const struct {
    const char* address;
    std::vector<std::string> region;
  } cases[] = {
      {"#NJ.NJ.USA.NOAM", {"NOAM", "USA", "NJ"}},
      {"#24.GBR.EU", {"EU", "GBR"}},
      {"GBR.EU", {"EU", "GBR"}},
      {"NNJ.NJ.USA.NOAM", {"NOAM", "USA", "NJ"}},  // no local area marked: the last three
      {"#24.gbr.eu", {"EU", "GBR"}},               // one region, however written
      {"EU", {"EU"}},
      {"#1.<b>.EU", {"EU"}},      // a part no plain word ends the region
      {"#1.GERMANY.EU", {"EU"}},  // as does one too long for a region's code
      {"#1..EU", {"EU"}},
      {"#1.M\xDC.EU", {"EU"}},
      {"EU.", {}},  // the last part is none
      {"#24", {}},
      {"[\"'&]", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(RegionOf(c.address), c.region) << c.address;
}

// Boards in their regions' boxes (a box of one box is one box, named by both), a board of no
// region and one only a link names outside them; a wrong clock and one wrong by its stamps; a
// stale link, a slower one, a clock fault and an unremarkable one, of which only the remarkable
// carry their delay; and a call with a quote and a backslash that Graphviz would otherwise read.
TEST(NetworkDot, TheGraphGivenToGraphviz) {
  Report report;
  report.now = kNow;
  report.stations = {
      Station("N0AAA", "#NE.USA.NOAM", 0.0),        Station("N0NJ", "#NNJ.NJ.USA.NOAM", 10.0),
      Station("GB7XYZ", "#24.gbr.eu", -400.0),      Station("A\"B\\N", "", std::nullopt),
      Station("GB7FUT", "#1.<b>.EU", std::nullopt), Station("N0AAA", "#NE.USA.NOAM", 0.0)};
  report.stations[0].messages = 40;
  report.stations[4].stamps_out_of_time = 2;
  report.links = {Link("GB7XYZ", "N0AAA", 1, 93600, std::nullopt, kNow - 20 * kDay),
                  Link("N0AAA", "N0ZZZ", 4, 240, 200, kNow - 3600),
                  Link("A\"B\\N", "N0AAA", 100, 1000, std::nullopt, kNow - 7200),
                  Link("N0NJ", "N0AAA", 10, -120, std::nullopt, kNow - 600)};
  report.links[0].stale = true;
  report.links[1].slower = true;

  EXPECT_EQ(NetworkDot(Judged(report)), R"dot(digraph network {
graph [id="network", layout=osage, packmode="array_1", pack=24, splines=true, outputorder=edgesfirst, bgcolor="transparent", fontname="Helvetica", fontsize=12, fontcolor="#455a64", labeljust=l, pad=0.2];
node [shape=box, style="rounded,filled", fillcolor="#ffffff", color="#455a64", fontname="Helvetica", fontsize=11];
edge [fontname="Helvetica", fontsize=10, arrowsize=0.7];
subgraph "cluster_region-EU" {
graph [id="region-EU", label="EU", tooltip="EU", packmode="array", style="rounded,filled", color="#b0bec5", fillcolor="#eceff1"];
"GB7FUT" [id="node-GB7FUT", class="board wrong-clock", label="GB7FUT\nclock out of time", peripheries=2, color="#6a1b9a", fillcolor="#f3e5f5", tooltip="GB7FUT #1.&lt;b&gt;.EU: 1 message, clock unknown, 2 stamps out of time"];
subgraph "cluster_region-EU-GBR" {
graph [id="region-EU-GBR", label="GBR", tooltip="GBR", packmode="array", style="rounded,filled", color="#b0bec5", fillcolor="#f5f7f8"];
"GB7XYZ" [id="node-GB7XYZ", class="board wrong-clock", label="GB7XYZ\nclock -6m40s", peripheries=2, color="#6a1b9a", fillcolor="#f3e5f5", tooltip="GB7XYZ #24.gbr.eu: 1 message, clock -6m40s, off by more than 5m00s"];
}
}
subgraph "cluster_region-NOAM-USA" {
graph [id="region-NOAM-USA", label="USA.NOAM", tooltip="USA.NOAM", packmode="array", style="rounded,filled", color="#b0bec5", fillcolor="#eceff1"];
"N0AAA" [id="node-N0AAA", class="board", label="N0AAA", tooltip="N0AAA #NE.USA.NOAM: 40 messages, clock 0s"];
subgraph "cluster_region-NOAM-USA-NJ" {
graph [id="region-NOAM-USA-NJ", label="NJ", tooltip="NJ", packmode="array", style="rounded,filled", color="#b0bec5", fillcolor="#f5f7f8"];
"N0NJ" [id="node-N0NJ", class="board", label="N0NJ", tooltip="N0NJ #NNJ.NJ.USA.NOAM: 1 message, clock +10s"];
}
}
subgraph "cluster_elsewhere" {
graph [id="elsewhere", label="", packmode="array", peripheries=0];
"A_22B_5CN" [id="node-A_22B_5CN", class="board", label="A&quot;B\\N", tooltip="A&quot;B\\N: 1 message, clock unknown"];
"N0ZZZ" [id="node-N0ZZZ", class="board", label="N0ZZZ", tooltip="N0ZZZ"];
}
"GB7XYZ" -> "N0AAA" [id="edge-GB7XYZ-N0AAA", class="link stale", penwidth=1.0, color="#c62828", style=dashed, xlabel="1d02h", tooltip="GB7XYZ → N0AAA: 1 message, median 1d02h, last seen 2024-11-04 12:00Z, stale"];
"A_22B_5CN" -> "N0AAA" [id="edge-A_22B_5CN-N0AAA", class="link", penwidth=3.0, color="#7cb342", tooltip="A&quot;B\\N → N0AAA: 100 messages, median 16m40s, last seen 2024-11-24 10:00Z"];
"N0AAA" -> "N0ZZZ" [id="edge-N0AAA-N0ZZZ", class="link slower", penwidth=1.6, color="#2e7d32", xlabel="3m20s", tooltip="N0AAA → N0ZZZ: 4 messages, median 4m00s (corrected 3m20s), last seen 2024-11-24 11:00Z, slower"];
"N0NJ" -> "N0AAA" [id="edge-N0NJ-N0AAA", class="link clock-fault", penwidth=2.0, color="#6a1b9a", xlabel="-2m00s", tooltip="N0NJ → N0AAA: 10 messages, median -2m00s, last seen 2024-11-24 11:50Z, a clock fault"];
}
)dot");
}

// Graphviz routes the edges of a graph of up to kRoutedBoards boards around the boards, and
// draws those of a larger one straight, which it does in a moment; a board both a station and a
// link's end is one board.
TEST(NetworkDot, RoutesEdgesAroundTheBoardsOfASmallGraphOnly) {
  for (const std::size_t boards : {kRoutedBoards, kRoutedBoards + 1}) {
    Report report;
    report.now = kNow;
    report.stations = {Station("B0", "", std::nullopt), Station("B1", "", std::nullopt)};
    for (std::size_t i = 1; i < boards; ++i) {
      report.links.push_back(Link("B0", "B" + std::to_string(i), 1, 60, std::nullopt, kNow));
    }
    const std::string dot = NetworkDot(Judged(report));
    const bool routed = boards <= kRoutedBoards;
    EXPECT_NE(dot.find(routed ? ", splines=true," : ", splines=line,"), dot.npos) << boards;
  }
}

}  // namespace
}  // namespace paths
