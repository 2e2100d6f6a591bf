// The HTML report: the graph handed to Graphviz, the page around it, and the two together as
// Graphviz really draws them.
#include "trackr-paths/render/render_html.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

#include "paths/generated_network.h"
#include "paths/small_network.h"
#include "test_support.h"
#include "trackr-paths/analysis/analysis.h"
#include "trackr-paths/render/delay_plot.h"
#include "trackr-paths/render/graphviz_svg.h"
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

LinkReport Link(std::string from, std::string to, std::int64_t count, double median_s,
                std::optional<double> corrected_s, std::int64_t last_seen) {
  LinkReport link;
  link.from = std::move(from);
  link.to = std::move(to);
  link.count = count;
  link.min_s = median_s / 2;
  link.median_s = median_s;
  link.p90_s = median_s * 2;
  link.median_corrected_s = corrected_s;
  link.last_seen = last_seen;
  return link;
}

StationReport Station(std::string call, std::string address, std::optional<double> offset_s) {
  return {std::move(call), std::move(address), 1, offset_s, {}};
}

std::string Page(const Report& report) {
  std::ostringstream out;
  WriteHtmlPage(report, kStandInSvg, out);
  return out.str();
}

std::string Rendered(const Report& report) {
  std::ostringstream out;
  RenderHtml(report, out);
  return out.str();
}

// The text between `before` and the next `after`, or "(none)" when `before` is not there.
std::string Between(const std::string& text, const std::string& before, const std::string& after) {
  std::size_t start = text.find(before);
  if (start == text.npos) return "(none)";
  start += before.size();
  return text.substr(start, text.find(after, start) - start);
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

TEST(HtmlReport, ElementIdsKeepLettersAndDigitsAndSpellTheRest) {
  const struct {
    const char* call;
    const char* id;
  } cases[] = {
      {"N0AAA", "N0AAA"},
      {"gb7xyz", "gb7xyz"},
      {"GB7XYZ-1", "GB7XYZ_2D1"},
      {"<a href=x>", "_3Ca_20href_3Dx_3E"},
      {"M\xFC", "M_FC"},
      {"A_B", "A_5FB"},  // "_" is spelled too, or "A_5FB" and "A_B" would meet
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ElementId(c.call), c.id) << c.call;

  // Junk a few thousand bytes long: a short id, its start spelled, apart from one that differs
  // only at its end.
  const std::string junk(5000, '"'), other = junk.substr(1) + "'";
  EXPECT_EQ(ElementId(junk.substr(0, kIdBytes)).size(), 3 * kIdBytes);
  const std::string id = ElementId(junk);
  EXPECT_EQ(id.size(), 3 * kIdShownBytes + 2 + 16) << id;
  EXPECT_TRUE(id.starts_with(ElementId(junk.substr(0, kIdShownBytes)) + "__")) << id;
  EXPECT_NE(id, ElementId(other));
}

// Every board once, links naming a board the stations leave out, a wrong clock, a stale link,
// a slower one, and a call with a quote and a backslash that Graphviz would otherwise read.
TEST(HtmlReport, TheGraphGivenToGraphviz) {
  Report report;
  report.now = kNow;
  report.stations = {{"N0AAA", "#NE.USA.NOAM", 40, 0.0, {}},
                     {"GB7XYZ", "", 20, -400.0, {}},
                     {"A\"B\\N", "", 1, std::nullopt, {}},
                     {"N0AAA", "#NE.USA.NOAM", 40, 0.0, {}}};
  report.links = {Link("GB7XYZ", "N0AAA", 1, 93600, std::nullopt, kNow - 20 * kDay),
                  Link("N0AAA", "N0ZZZ", 4, 240, 200, kNow - 3600),
                  Link("A\"B\\N", "N0AAA", 100, 1000, std::nullopt, kNow - 7200)};
  report.links[0].stale = true;
  report.links[1].slower = true;

  EXPECT_EQ(NetworkDot(report), R"dot(digraph network {
graph [id="network", rankdir=LR, bgcolor="transparent", fontname="Helvetica", nodesep=0.35, ranksep=0.7, pad=0.2];
node [shape=box, style="rounded,filled", fillcolor="#ffffff", color="#455a64", fontname="Helvetica", fontsize=11];
edge [fontname="Helvetica", fontsize=9, arrowsize=0.7];
"N0AAA" [id="node-N0AAA", class="board", label="N0AAA", tooltip="N0AAA #NE.USA.NOAM: 40 messages, clock 0s"];
"GB7XYZ" [id="node-GB7XYZ", class="board wrong-clock", label="GB7XYZ\nclock -6m 40s", peripheries=2, color="#6a1b9a", fillcolor="#f3e5f5", tooltip="GB7XYZ: 20 messages, clock -6m 40s, off by more than 5m"];
"A_22B_5CN" [id="node-A_22B_5CN", class="board", label="A&quot;B\\N", tooltip="A&quot;B\\N: 1 message, clock unknown"];
"N0ZZZ" [id="node-N0ZZZ", class="board", label="N0ZZZ", tooltip="N0ZZZ"];
"GB7XYZ" -> "N0AAA" [id="edge-GB7XYZ-N0AAA", class="link stale", penwidth=1.0, color="#c62828", style=dashed, label="1d 02h", tooltip="GB7XYZ → N0AAA: 1 message, median 1d 02h, last seen 2024-11-04 12:00Z, stale"];
"N0AAA" -> "N0ZZZ" [id="edge-N0AAA-N0ZZZ", class="link slower", penwidth=4.0, color="#2e7d32", label="3m 20s", tooltip="N0AAA → N0ZZZ: 4 messages, median 4m (corrected 3m 20s), last seen 2024-11-24 11:00Z, slower"];
"A_22B_5CN" -> "N0AAA" [id="edge-A_22B_5CN-N0AAA", class="link", penwidth=8.0, color="#7cb342", label="16m 40s", tooltip="A&quot;B\\N → N0AAA: 100 messages, median 16m 40s, last seen 2024-11-24 10:00Z"];
}
)dot");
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
  const std::string page = Page(report);
  EXPECT_NE(page.find("<tr id=\"board-GB7FUT\" class=\"wrong-clock\"><td>GB7FUT</td><td></td>"
                      "<td class=\"n\">1</td><td class=\"n wrong\" title=\"stamps over a day "
                      "after the report or before 1980 are in no figure\">unknown; 3 stamps out "
                      "of time, as far as 9999-12-31 23:59Z</td>"),
            page.npos);
  EXPECT_NE(page.find("<tr id=\"board-GB7OK\"><td>GB7OK</td><td></td><td class=\"n\">1</td>"
                      "<td class=\"n\">+20s</td>"),
            page.npos);
}

TEST(HtmlReport, TextFromTheAirIsReadableAndInert) {
  const struct {
    const char* bytes;
    const char* shown;
  } cases[] = {
      {"M\xFCnchen", "München"},       // Latin-1, as the JSON reads it too
      {"M\x81nchen", "M\uFFFDnchen"},  // a C1 control byte
      {"M\xC3\xBCnchen", "München"},   // UTF-8 stays
      {"\xC3", "Ã"},                   // a lone lead byte is not UTF-8
      {"\xC2\x85", "Â\uFFFD"},         // nor is a C1 control in UTF-8's clothes
      {"\xE0\x80\xAF", "à\uFFFD¯"},    // nor an overlong "/"
      {"a\tb\x01", "a b\uFFFD"},       // a tab is a blank; other controls show as such
      {"<b>&\"'", "&lt;b&gt;&amp;&quot;&#39;"},
      // Cut at kTextChars characters, however many bytes each is.
      {"\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC"
       "\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC"
       "\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC",
       "üüüüüüüüüüüüüüüüüüüüüüüüüüüüüü"},
  };
  for (const auto& c : cases) {
    Report report;
    report.stations = {Station("N0AAA", c.bytes, std::nullopt)};
    EXPECT_EQ(Between(Page(report), "<td>N0AAA</td><td>", "</td>"), c.shown) << c.bytes;
  }
  Report report;
  report.stations = {Station("N0AAA", std::string(1000, '&'), std::nullopt)};
  std::string shown;
  for (std::size_t i = 0; i + 1 < kTextChars; ++i) shown += "&amp;";
  EXPECT_EQ(Between(Page(report), "<td>N0AAA</td><td>", "</td>"), shown + "…");
}

TEST(HtmlReport, PlotsTheLinksThatAreSlowOrGotSlower) {
  const std::vector<DelaySample> three = {
      {kNow - 3 * kDay, 600}, {kNow - 2 * kDay, 900}, {kNow - kDay, 8000}};
  const struct {
    const char* what;
    LinkReport link;
    bool slower;
    bool plotted;
  } cases[] = {
      {"marked slower", Link("A", "B", 3, 900, std::nullopt, kNow), true, true},
      {"slow as stamped", Link("A", "B", 3, 7200, std::nullopt, kNow), false, true},
      {"slow only as stamped", Link("A", "B", 3, 10800, 3600, kNow), false, false},
      {"slow once corrected", Link("A", "B", 3, 3600, 7200, kNow), false, true},
      {"fast", Link("A", "B", 3, 900, std::nullopt, kNow), false, false},
  };
  for (const auto& c : cases) {
    Report report;
    report.links = {c.link};
    report.links[0].slower = c.slower;
    report.links[0].samples = three;
    std::string plot =
        Between(Page(report), "<figure class=\"plot\" id=\"plot-A-B\">", "</figure>");
    if (!c.plotted) {
      EXPECT_EQ(plot, "(none)") << c.what;
      continue;
    }
    std::size_t circles = 0;
    for (std::size_t at = 0; (at = plot.find("<circle class=\"sample\"", at)) != plot.npos; ++at) {
      ++circles;
    }
    EXPECT_EQ(circles, three.size()) << c.what;
    EXPECT_NE(plot.find(">delay</text>"), plot.npos) << c.what;
    EXPECT_NE(plot.find(">time (UTC)</text>"), plot.npos) << c.what;
  }
  // Ten thousand delays: the plot draws the fastest and the slowest of each stretch, the
  // outliers among them, and says so.
  Report many;
  many.links = {Link("A", "B", 10000, 900, std::nullopt, kNow)};
  many.links[0].slower = true;
  for (int i = 0; i < 10000; ++i) {
    const double delay = i == 4321 ? 90000 : i == 8765 ? -3000 : 600 + i % 97;
    many.links[0].samples.push_back({kNow - 20 * kDay + i * 60, delay});
  }
  const std::string plot =
      Between(Page(many), "<figure class=\"plot\" id=\"plot-A-B\">", "</figure>");
  EXPECT_EQ(trackr::testing::CountOf(plot, "<circle class=\"sample\""), kPlotPoints);
  EXPECT_NE(plot.find(": 1d 01h</title>"), plot.npos) << "the slowest is drawn";
  EXPECT_NE(plot.find(": -50m</title>"), plot.npos) << "the fastest is drawn";
  EXPECT_NE(plot.find("; 200 of its 10000 delays drawn, the fastest and the slowest of each "
                      "stretch of time</figcaption>"),
            plot.npos);

  // A link without samples has nothing to plot, however slow.
  Report report;
  report.links = {Link("A", "B", 3, 900, std::nullopt, kNow)};
  report.links[0].slower = true;
  EXPECT_EQ(Between(Page(report), "<figure", ">"), "(none)");
}

TEST(HtmlReport, WantsAnSvgElementFromGraphviz) {
  std::ostringstream out;
  EXPECT_THROW(WriteHtmlPage(Report{}, "<?xml version=\"1.0\"?>\n", out), std::runtime_error);
}

// ---- With Graphviz ----

TEST(HtmlReportDrawn, EveryBoardAndLinkByItsIdStaleLinksDashedWrongClocksMarked) {
  Report network = SmallNetwork();
  auto objects = DrawnObjects(Rendered(network));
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
  EXPECT_NE(objects["node-GB7XYZ"].find("clock +12m</text>"), std::string::npos);
  EXPECT_NE(objects["node-N0AAA"].find("class=\"node board\""), std::string::npos);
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

// A store with nothing in the period still gives a whole page, each section saying so.
TEST(HtmlReportDrawn, AnEmptyReportIsAPageOfNones) {
  std::string page = Rendered(Report{});
  EXPECT_TRUE(DrawnObjects(page).empty());
  EXPECT_NE(Between(page, "<div class=\"graph\" id=\"graph\">\n", ">"), "(none)");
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

TEST(DotToSvg, NamesWhatGraphvizSaidAndPrintsNothing) {
  ::testing::internal::CaptureStderr();
  try {
    DotToSvg("digraph { a -> ");
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("graphviz: cannot read the graph: ", 0), 0u) << e.what();
    EXPECT_NE(std::string(e.what()).find("syntax error"), std::string::npos) << e.what();
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // Graphviz is still good for the next graph.
  EXPECT_NE(DotToSvg("digraph { a -> b }").find("<svg"), std::string::npos);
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
  const std::string dot = NetworkDot(report);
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
