// The HTML report: the page around a stand-in drawing, and the page with the graph as Graphviz
// really draws it.
#include "trackr-paths/render/render_html.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

#include "paths/generated_network.h"
#include "paths/made_report.h"
#include "paths/small_network.h"
#include "test_support.h"
#include "trackr-paths/analysis/analysis.h"
#include "trackr-paths/analysis/judgement.h"
#include "trackr-paths/render/delay_plot.h"
#include "trackr-paths/render/html_text.h"
#include "trackr-paths/render/network_dot.h"
#include "trackr-paths/render/render.h"

namespace paths {
namespace {

constexpr std::int64_t kNow = kSmallNetworkNow;  // 2024-11-24 12:00Z
constexpr std::int64_t kDay = 86400;

// A drawing that stands in for Graphviz's, with the prologue Graphviz writes before its root.
constexpr char kStandInSvg[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
    "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\"\n"
    " \"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n"
    "<svg id=\"stand-in\"><g id=\"node-N0AAA\"/></svg>\n";

using testing::Between;
using testing::Judged;
using testing::Link;
using testing::Station;

std::string Page(const Report& report) {
  std::ostringstream out;
  WriteHtmlPage(Judged(report), kStandInSvg, out);
  return out.str();
}

std::string Rendered(const Report& report) {
  std::ostringstream out;
  RenderHtml(Judged(report), out);
  return out.str();
}

// Graphviz's SVG cut into its drawn objects, keyed by id: each node and each edge follows a
// comment of its own. Graphviz writes "-" in ids as "&#45;".
std::map<std::string, std::string> DrawnObjects(const std::string& page) {
  std::map<std::string, std::string> objects;
  std::string svg = Between(page, "<div class=\"graph\" id=\"graph\">", "</div>");
  std::size_t at = 0;
  while ((at = svg.find("<!-- ", at)) != svg.npos) {
    std::size_t end = svg.find("<!-- ", at + 1);
    std::string object = svg.substr(at, end == svg.npos ? svg.npos : end - at);
    std::string id = Between(object, "<g id=\"", "\"");
    for (std::size_t dash; (dash = id.find("&#45;")) != id.npos;) id.replace(dash, 5, "-");
    objects[id] = object;
    at += 1;
  }
  return objects;
}

// A link stamped before it left is drawn and listed as a clock fault, not in the colour of a
// fast link, and the page opens with it.
TEST(HtmlReport, ALinkStampedBeforeItLeftIsAClockFault) {
  Report report;
  report.now = kNow;
  report.links = {Link("DB0527", "MD2BBS", 12, -7140, std::nullopt, kNow - 3600)};
  const std::string dot = NetworkDot(Judged(report));
  EXPECT_NE(dot.find("[id=\"edge-DB0527-MD2BBS\", class=\"link clock-fault\", penwidth=2.1, "
                     "color=\"#6a1b9a\", xlabel=\"-1h59m\""),
            std::string::npos)
      << dot;
  const std::string page = Page(report);
  EXPECT_NE(page.find("<tr id=\"link-DB0527-MD2BBS\" class=\"clock-fault\">"), std::string::npos);
  EXPECT_NE(page.find("<td>clock fault: DB0527 fast or MD2BBS slow by 1h59m or more</td>"),
            std::string::npos);
  EXPECT_NE(page.find("<li class=\"clock-fault\">Clock: DB0527 &gt; MD2BBS at -1h59m: DB0527 fast "
                      "or MD2BBS slow; tell both</li>"),
            std::string::npos);
}

// The whole page of the small network around a stand-in drawing: the tables, the plot, the
// legend, texts from the air as text.
TEST(HtmlReport, ThePageOfTheSmallNetwork) {
  trackr::testing::ExpectMatchesGolden(
      trackr::testing::SourcePath("tests/paths/golden/small_network.html"), Page(SmallNetwork()));
}

// A board that stamped out of time is marked as a wrong clock, says how, and leads the boards.
TEST(HtmlReport, MarksABoardThatStampedOutOfTime) {
  Report report;
  report.stations = {Station("GB7FUT", "", std::nullopt), Station("GB7OK", "", 20.0)};
  report.stations[0].stamps_out_of_time = 3;
  report.stations[0].furthest_stamp = 253402300740;  // 9999-12-31 23:59Z
  EXPECT_NE(NetworkDot(Judged(report))
                .find("\"GB7FUT\" [id=\"node-GB7FUT\", class=\"board wrong-clock\", "
                      "label=\"GB7FUT\\nclock out of time\", peripheries=2"),
            std::string::npos);
  const std::string page = Page(report);
  EXPECT_NE(page.find("<tr id=\"board-GB7FUT\" class=\"wrong-clock\"><td>GB7FUT</td><td></td>"
                      "<td class=\"n\">1</td><td class=\"n\">1</td><td class=\"n wrong\" "
                      "title=\"stamps over a day "
                      "after the report or before 1980 are in no figure\">unknown; 3 stamps out "
                      "of time, as far as 9999-12-31 23:59Z</td>"),
            page.npos);
  EXPECT_NE(page.find("<tr id=\"board-GB7OK\"><td>GB7OK</td><td></td><td class=\"n\">1</td>"
                      "<td class=\"n\">1</td><td class=\"n\">+20s</td>"),
            page.npos);
}

// A graph too wide to read at the page's width keeps to a size its labels can be read at, and
// scrolls sideways in its place; one that names no width in points is left to the page.
TEST(HtmlReport, AWideGraphScrollsRatherThanShrinks) {
  Report report = SmallNetwork();
  std::ostringstream out;
  WriteHtmlPage(Judged(report), "<svg width=\"3000pt\" height=\"800pt\"><g/></svg>\n", out);
  EXPECT_NE(out.str().find("<div class=\"graph\" id=\"graph\">\n<div style=\"min-width:2600px\">"
                           "\n<svg width=\"3000pt\""),
            std::string::npos);
  EXPECT_EQ(Between(Page(report), "<div class=\"graph\" id=\"graph\">\n", "\n"),
            "<svg id=\"stand-in\"><g id=\"node-N0AAA\"/></svg>");
}

TEST(HtmlReport, WantsAnSvgElementFromGraphviz) {
  std::ostringstream out;
  EXPECT_THROW(WriteHtmlPage(Report{}, "<?xml version=\"1.0\"?>\n", out), std::runtime_error);
}

// ---- With Graphviz ----

TEST(HtmlReportDrawn, EveryBoardAndLinkByItsIdStaleLinksDashedWrongClocksMarked) {
  Report network = SmallNetwork();
  const std::string page = Rendered(network);
  auto objects = DrawnObjects(page);
  std::map<std::string, bool> expected;  // id: dashed
  for (const StationReport& station : network.stations) {
    expected["node-" + ElementId(station.call)] = false;
  }
  for (const LinkReport& link : network.links) {
    expected["edge-" + ElementId(link.from) + "-" + ElementId(link.to)] = link.stale;
  }
  ASSERT_EQ(objects.size(), expected.size());
  for (const auto& [id, dashed] : expected) {
    ASSERT_TRUE(objects.contains(id)) << id;
    EXPECT_EQ(objects[id].find("stroke-dasharray") != std::string::npos, dashed) << id;
  }
  EXPECT_NE(objects["node-GB7XYZ"].find("class=\"node board wrong&#45;clock\""), std::string::npos);
  EXPECT_NE(objects["node-GB7XYZ"].find("clock +12m00s</text>"), std::string::npos);
  EXPECT_NE(objects["node-N0AAA"].find("class=\"node board\""), std::string::npos);
  // A box for each region the addresses name, labelled with it.
  const std::pair<const char*, const char*> regions[] = {{"region&#45;EU", "EU"},
                                                         {"region&#45;EU&#45;DEU", "DEU"},
                                                         {"region&#45;EU&#45;GBR", "GBR"},
                                                         {"region&#45;NOAM&#45;USA", "USA.NOAM"}};
  for (const auto& [id, label] : regions) {
    const std::string box =
        Between(page, std::string("<g id=\"") + id + "\" class=\"cluster\">", "</g>");
    EXPECT_NE(box.find(std::string(">") + label + "</text>"), box.npos) << id << box;
  }
}

TEST(HtmlReportDrawn, HostileCallsAndTitlesStayText) {
  Report network = SmallNetwork();
  network.stations.push_back(Station("A\"B\\N", "", std::nullopt));
  std::string page = Rendered(network);
  for (const char* markup : {"<script", "<img", "\"B\\"}) {
    EXPECT_EQ(page.find(markup), std::string::npos) << markup;
  }
  auto objects = DrawnObjects(page);
  EXPECT_NE(objects["node-_3Cimg_20src_3Dx_20onerror_3Dconsole_2Eerror_281_29_3E"].find(
                ">&lt;img src=x onerror=console.error(1)&gt;</text>"),
            std::string::npos);
  // Graphviz read the backslash as a backslash, not as its "\N" for the node's name.
  EXPECT_NE(objects["node-A_22B_5CN"].find(">A&quot;B\\N</text>"), std::string::npos);
  EXPECT_NE(page.find("<td>&lt;script&gt;console.error(&quot;injected&quot;)&lt;/script&gt; "
                      "&amp; &quot;more&quot;</td>"),
            std::string::npos);
}

// Nothing to fetch: every src and href points into the page, and the only web addresses left
// are the SVG namespaces, which are names, not links.
TEST(HtmlReportDrawn, NeedsNothingFromElsewhere) {
  std::string page = Rendered(SmallNetwork());
  EXPECT_TRUE(page.starts_with("<!DOCTYPE html>\n"));
  EXPECT_EQ(page.find("<?xml"), std::string::npos);
  EXPECT_EQ(page.find("<!DOCTYPE svg"), std::string::npos);
  for (const char* attribute : {"src=\"", "href=\""}) {
    for (std::size_t at = 0; (at = page.find(attribute, at)) != page.npos; ++at) {
      std::string value = Between(page.substr(at), attribute, "\"");
      EXPECT_TRUE(value.starts_with("#")) << attribute << value;
    }
  }
  for (const char* name :
       {"xmlns=\"http://www.w3.org/2000/svg\"", "xmlns:xlink=\"http://www.w3.org/1999/xlink\""}) {
    for (std::size_t at; (at = page.find(name)) != page.npos;) page.erase(at, std::strlen(name));
  }
  for (const char* address : {"http:", "https:", "//"}) {
    EXPECT_EQ(page.find(address), std::string::npos) << address;
  }
}

// A store with nothing in the period still gives a whole page, each section saying so, and
// what is missing first, with no legend over a blank graph.
TEST(HtmlReportDrawn, AnEmptyReportIsAPageOfNones) {
  std::string page = Rendered(Report{});
  EXPECT_TRUE(DrawnObjects(page).empty());
  EXPECT_EQ(Between(page, "<div class=\"graph\" id=\"graph\">\n", ">"), "(none)");
  EXPECT_EQ(Between(page, "<svg id=\"legend\"", ">"), "(none)");
  EXPECT_EQ(Between(page, "<section id=\"attention\">\n<h2>Needs attention</h2>\n", "</section>"),
            "<ul>\n<li class=\"no-forwarded-mail\">No forwarded mail yet: the report needs "
            "messages that came from other boards.</li>\n</ul>\n");
  EXPECT_EQ(Between(page, "<section id=\"network\">\n<h2>Network</h2>\n", "</section>"),
            "<p class=\"none\">No link to draw.</p>\n");
  const std::pair<const char*, const char*> sections[] = {{"links", "Links"},
                                                          {"plots", "Slow links over time"},
                                                          {"boards", "Boards"},
                                                          {"loops", "Loops"},
                                                          {"homes", "Homes"},
                                                          {"origins", "Origins"},
                                                          {"unparsed", "Unparsed lines"}};
  for (const auto& [id, heading] : sections) {
    EXPECT_EQ(Between(page, std::string("<section id=\"") + id + "\">", "</section>"),
              std::string("\n<h2>") + heading + "</h2>\n<p class=\"none\">None.</p>\n")
        << id;
  }
  EXPECT_TRUE(page.ends_with("</section>\n</body>\n</html>\n"));
}

// A network too large to lay out whole: the graph draws the busiest links and only their boards,
// says so, and the links table still lists every link.
TEST(HtmlReport, ALargeNetworksGraphDrawsItsBusiestLinks) {
  Report report;
  const std::size_t total = kGraphLinks + 50;
  for (std::size_t i = 0; i < total; ++i) {
    const std::string from = "F" + std::to_string(i), to = "T" + std::to_string(i % 7);
    report.stations.push_back(Station(from, "", std::nullopt));
    // Every link has a count of its own: link i carries i + 1 messages.
    report.links.push_back(Link(from, to, static_cast<std::int64_t>(i) + 1, 60, 60, 0));
  }
  const std::string dot = NetworkDot(Judged(report));
  for (std::size_t i = 0; i < total; ++i) {
    const bool busiest = i >= total - kGraphLinks;
    const std::string from = "F" + std::to_string(i);
    EXPECT_EQ(dot.find("id=\"edge-" + from + "-") != std::string::npos, busiest) << from;
    EXPECT_EQ(dot.find("id=\"node-" + from + "\"") != std::string::npos, busiest) << from;
  }
  const std::string page = Page(report);
  EXPECT_NE(page.find("The graph draws the " + std::to_string(kGraphLinks) + " busiest of the " +
                      std::to_string(total) + " links"),
            std::string::npos);
  EXPECT_NE(page.find(">F0<"), std::string::npos) << "the quietest link is still in the table";
}

// A network too large for a page whole: generated, 3,000 boards on 12,000 pairs, with a loop,
// a sender and an unreadable line for each of 2,000 messages besides. Every table shows its
// worst and notable rows and says how many of how many; the plots are few; the page stays
// under kLargePageBytes.
TEST(HtmlReportDrawn, ALargeNetworksPageStaysSmallAndSaysWhatItLeftOut) {
  constexpr std::size_t kLargePageBytes = 2 * 1024 * 1024;
  testing::NetworkShape shape;
  shape.boards = 3000;
  shape.pairs = 12000;
  shape.paths = 30000;
  shape.keep_true_delays = false;
  shape.wrong_clocks = {{7, 3 * 3600}, {11, -7200}};
  const testing::GeneratedNetwork network = testing::GenerateNetwork(shape);
  AnalysisSettings settings;
  settings.now = shape.start + 61 * kDay;
  PathAnalysis analysis(settings);
  for (const Path& path : network.paths) analysis.Add(path);
  std::vector<Unparsed> unparsed;
  for (int i = 1; i <= 2000; ++i) unparsed.push_back({"ECHO.IN", i, "R:garbage"});
  unparsed.push_back({"m_99.mes", 0, "cannot read: Permission denied"});
  Report report = analysis.Finish(unparsed);
  for (int i = 0; i < 2000; ++i) {
    const std::string n = std::to_string(i);
    report.loops.push_back({n + "_LOOP",
                            "S" + n,
                            "Loop " + n,
                            "GB0AAA",
                            {"GB0AAA", "GB0AAB", "GB0AAA"},
                            report.now - i * 60});
    report.homes.push_back({"S" + n, "GB0AAA", "#1.GBR.EU", report.now - (i % 1000) * 60});
  }
  // Thirty links slower, with more delays than a plot draws.
  for (LinkReport& link : report.links) link.slower = false;
  for (std::size_t i = 0; i < 30; ++i) {
    report.links[i].slower = true;
    report.links[i].samples.resize(1000, report.links[i].samples.front());
  }
  ASSERT_GT(report.links.size(), 20000u);
  ASSERT_EQ(report.stations.size(), 3000u);
  ASSERT_GT(report.origins.size(), kTableRows);

  const std::string page = Rendered(report);
  EXPECT_LT(page.size(), kLargePageBytes);
  RecordProperty("page_bytes", std::to_string(page.size()));
  EXPECT_NE(page.find("<p>So that a browser shows it whatever the store holds, this page lists at "
                      "most 500 rows a table"),
            page.npos);
  const std::string links = std::to_string(report.links.size()),
                    origins = std::to_string(report.origins.size());
  const struct {
    const char* section;
    std::string says;
  } kTables[] = {
      {"links", "<p>500 of the " + links +
                    " links: those marked slower, then those of the highest median delay. The "
                    "JSON and CSV reports list them all.</p>"},
      {"boards",
       "<p>500 of the 3000 boards: those whose clock is off, the furthest first, then "
       "the busiest. The JSON report lists them all.</p>"},
      {"loops", "<p>500 of the 2000 loops: the newest. The JSON report lists them all.</p>"},
      {"homes", "<p>500 of the 2050 senders: those seen last. The JSON report lists them all.</p>"},
      {"origins", "<p>500 of the " + origins +
                      " origins: those of the highest median. The JSON report lists them all.</p>"},
      {"unparsed",
       "<p>500 of the 2001 unparsed lines: the files that could not be read, then the "
       "first lines. The JSON report lists them all.</p>"},
  };
  for (const auto& table : kTables) {
    const std::string section =
        Between(page, "<section id=\"" + std::string(table.section) + "\">", "</section>");
    EXPECT_NE(section.find(table.says), section.npos) << table.section;
    EXPECT_EQ(trackr::testing::CountOf(section, "<tr"), kTableRows + 1) << table.section;
  }
  // The slower links are all among the rows; the wrong clocks lead the boards.
  const std::string link_rows = Between(page, "<section id=\"links\">", "</section>");
  EXPECT_EQ(trackr::testing::CountOf(link_rows, " class=\"slower\"") +
                trackr::testing::CountOf(link_rows, " class=\"stale slower\""),
            30u);
  EXPECT_EQ(trackr::testing::CountOf(link_rows, "<a href=\"#plot-"), kPlots)
      << "a link to a plot the page does not draw";
  const std::string boards = Between(page, "<section id=\"boards\">", "</section>");
  EXPECT_NE(boards.find("<tr id=\"board-" + network.calls[7] + "\" class=\"wrong-clock\">"),
            boards.npos);
  const std::string plots = Between(page, "<section id=\"plots\">", "</section>");
  EXPECT_EQ(trackr::testing::CountOf(plots, "<figure"), kPlots);
  const std::string plot_cut = Between(plots, "<p>20 of the ", "</p>");
  EXPECT_TRUE(plot_cut.ends_with(" links to plot: those of the highest median.")) << plot_cut;
  EXPECT_GE(std::stoi(plot_cut), 30) << plot_cut;
  EXPECT_EQ(trackr::testing::CountOf(plots,
                                     " delays drawn, the fastest and the slowest of each "
                                     "stretch of time</figcaption>"),
            kPlots);
  EXPECT_NE(Between(page, "<section id=\"unparsed\">", "</section>").find("<td>m_99.mes</td>"),
            std::string::npos)
      << "a file that could not be read is shown first";
}

}  // namespace
}  // namespace paths
