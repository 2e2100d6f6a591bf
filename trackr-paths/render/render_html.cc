/*
 * Writes a finished report as one HTML page, front to back, straight to the stream. RenderHtml
 * turns the report into DOT text and then SVG, and WriteHtmlPage sets that SVG between the header,
 * the attention list and the tables. It chooses the link rows and the links to plot once, up
 * front, because the header's note, the links table and the graph's caption must agree on them.
 * The tables share one path: TableRows picks pointers into the report's vectors, WriteCut says
 * what was left out, and the rows follow with their texts passed through Html. Those pointers need
 * the report unchanged until the page is written.
 */
#include "trackr-paths/render/render_html.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <set>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "trackr-paths/analysis/judgement.h"
#include "trackr-paths/render/delay_plot.h"
#include "trackr-paths/render/format.h"
#include "trackr-paths/render/graphviz_svg.h"
#include "trackr-paths/render/html_text.h"
#include "trackr-paths/render/network_dot.h"
#include "trackr-paths/render/render.h"

namespace paths {
namespace {

using html::Html;

// The shared tail of a link's ids: the table row is "link-" plus this, and the row's anchor to the
// plot is "#plot-" plus this. The id that WriteDelayPlot gives its figure has to be built the same
// way, or the anchor leads nowhere.
std::string LinkId(const LinkReport& link) {
  return ElementId(link.from) + "-" + ElementId(link.to);
}

// Where every row of a table is that leaves some out.
constexpr const char* kJson = "The JSON report lists";
// For the links table alone: the CSV holds one row per link and none of the other tables.
constexpr const char* kJsonAndCsv = "The JSON and CSV reports list";

// ---- Page pieces ----

const char kStyle[] =
    R"(body{font-family:Helvetica,Arial,sans-serif;margin:1.5em;color:#212121;background:#fff}
h1{font-size:1.6em;margin:0 0 .3em}
h2{font-size:1.25em;margin:1.6em 0 .5em;border-bottom:1px solid #ccc}
nav a{margin-right:1em}
table{border-collapse:collapse;font-size:.9em}
th,td{border:1px solid #ddd;padding:.25em .6em;text-align:left;vertical-align:top}
th{background:#f5f5f5}
td.n{text-align:right;font-variant-numeric:tabular-nums}
tr.stale td{color:#757575}
tr.slower td,tr.wrong-clock td{background:#fff8e1}
tr.clock-fault td{background:#f3e5f5}
td.wrong{color:#6a1b9a;font-weight:bold}
code{font-size:.95em}
mark{background:#ffe0b2}
.graph{overflow-x:auto}
.graph svg{max-width:100%;height:auto}
figure.plot{display:inline-block;margin:0 1.5em 1.5em 0}
figcaption{font-size:.9em;margin-bottom:.3em}
svg text{font-family:Helvetica,Arial,sans-serif}
.none{color:#757575}
)";

// The graph as Graphviz drew it, from its root element on: the XML declaration and the doctype
// have no place inside an HTML body.
std::string_view InlineSvg(std::string_view svg) {
  // Only narrows the view and copies nothing, so the result lives as long as the caller's SVG
  // text.
  std::size_t start = svg.find("<svg");
  if (start == svg.npos) throw std::runtime_error("graphviz drew no SVG element");
  svg.remove_prefix(start);
  while (!svg.empty() && (svg.back() == '\n' || svg.back() == ' ')) svg.remove_suffix(1);
  return svg;
}

// The least share of the size Graphviz drew it at that the graph is shown at, so that its
// labels stay over 10 px high on the screen: a graph too wide for the page at that size scrolls
// sideways in its place rather than shrink.
constexpr double kLeastGraphScale = 0.65;

// The width of `svg` (its root element's, "1303pt") at kLeastGraphScale, in CSS pixels; 0 when
// the root names no width in points.
double LeastGraphWidthPx(std::string_view svg) {
  // The search stops at the end of the root's opening tag, so the width of some element inside the
  // drawing can't be taken for that of the whole.
  const std::string_view root = svg.substr(0, svg.find('>'));
  // The leading blank is part of the match: it keeps an attribute that merely ends in the word,
  // such as stroke-width, from being found.
  constexpr std::string_view kWidth = " width=\"";
  const std::size_t at = root.find(kWidth);
  if (at == root.npos) return 0;
  const char* number = root.data() + at + kWidth.size();
  double points = 0;
  // The number ends at the first character that can't belong to it, and what follows must be the
  // unit and the closing quote. "1303pt" gives 1303; "100%" parses as 100 but fails the unit test,
  // so the result is 0 and the caller sets no least width.
  auto [end, error] = std::from_chars(number, root.data() + root.size(), points);
  if (error != std::errc() || !root.substr(end - root.data()).starts_with("pt\"")) return 0;
  // CSS has 96 pixels to 72 points, hence 4/3. A width of 1303pt is about 1737 px, and 0.65 of
  // that about 1129 px.
  return points * 4 / 3 * kLeastGraphScale;
}

// A section of the page, "None." where it has nothing to show.
template <typename Items, typename Write>
void WriteSection(const char* id, const char* heading, const Items& items, Write write,
                  std::ostream& out) {
  // The id is the target of the header's navigation links, so the two must be changed together.
  // `items` is only asked whether it is empty; `write` runs at once, and only when there is
  // something to show, so the writers need no case for an empty table.
  out << "<section id=\"" << id << "\">\n<h2>" << heading << "</h2>\n";
  if (items.empty()) {
    out << "<p class=\"none\">None.</p>\n";
  } else {
    write();
  }
  out << "</section>\n";
}

// The rows a table shows: all of `items`, or the kTableRows first by `before` (the worst and the
// notable first), in the items' own order. Ties go by that order, so the choice is the same
// every time.
template <typename Item, typename Before>
std::vector<const Item*> TableRows(const std::vector<Item>& items, Before before) {
  std::vector<const Item*> rows;
  for (const Item& item : items) rows.push_back(&item);
  // Besides saving the sort, this return guarantees that more than kTableRows items remain below,
  // so that begin() + kTableRows is a valid position.
  if (rows.size() <= kTableRows) return rows;
  std::vector<const Item*> ranked = rows;
  // `before` is asked both ways round to tell a tie from a loss. In a tie the lower address wins,
  // which is the earlier item since all of them sit in one vector. `before` must be a strict
  // ordering, false for equal items, as the standard sort requires.
  std::partial_sort(ranked.begin(), ranked.begin() + kTableRows, ranked.end(),
                    [&](const Item* x, const Item* y) {
                      if (before(*x, *y)) return true;
                      if (before(*y, *x)) return false;
                      return x < y;
                    });
  ranked.resize(kTableRows);
  // Sorting by address puts the chosen rows back in the report's order. With room for two rows and
  // items A, B, C ranked C, B, A, the cut keeps C and B, and this step shows them as B, C.
  std::sort(ranked.begin(), ranked.end());
  return ranked;
}

// Report order: the item first in it is the one to show first.
template <typename Item>
bool InOrder(const Item&, const Item&) {
  // Calls every pair a tie, so TableRows falls back on position and keeps the first kTableRows
  // items. The caption of a table that uses it is therefore true only as long as the report's own
  // order fits it.
  return false;
}

// What a table that leaves rows out says under its heading: how many it shows, which, and
// where they all are.
void WriteCut(std::size_t shown, std::size_t all, const char* what, const char* chosen,
              const char* listed_in, std::ostream& out) {
  // Equal counts mean that nothing was left out, so an uncut table gets no note.
  if (shown == all) return;
  out << "<p>" << shown << " of the " << all << " " << what << ": " << chosen << ".";
  // The plots pass null here and so name no other report.
  if (listed_in != nullptr) out << " " << listed_in << " them all.";
  out << "</p>\n";
}

// `plotted`: the links with a plot on the page, for a link to it.
void WriteLinks(const Report& report, const std::vector<const LinkReport*>& rows,
                const std::set<const LinkReport*>& plotted, std::ostream& out) {
  WriteCut(rows.size(), report.links.size(), "links",
           "those marked slower, then those of the highest median delay", kJsonAndCsv, out);
  out << "<table>\n<thead><tr><th>From</th><th>To</th><th>Messages</th><th>Fastest</th>"
         "<th>Median</th><th>Median corrected</th><th>90%</th><th>Last seen</th><th>State</th>"
         "</tr></thead>\n<tbody>\n";
  for (const LinkReport* row : rows) {
    const LinkReport& link = *row;
    // The class names and the words of the State column are built side by side from the same
    // flags: the classes pick the row's colours in kStyle, the words say the same without colour.
    // A link may carry several at once, as in "stale, slower".
    std::string classes = link.stale ? "stale" : "";
    if (link.slower) classes += classes.empty() ? "slower" : " slower";
    if (link.clock_fault_s) classes += classes.empty() ? "clock-fault" : " clock-fault";
    std::string state = link.stale ? "stale" : "";
    if (link.slower) state += state.empty() ? "slower" : ", slower";
    // A delay compares the clocks of two boards, so the fault can't be pinned on one of them:
    // either the sender runs ahead or the receiver runs behind, and the text names both.
    if (link.clock_fault_s) {
      // The std::string in the middle is needed: the choice before it and the text after it are
      // plain C strings, which can't be added to each other.
      state += (state.empty() ? "" : ", ") + std::string("clock fault: ") + Html(link.from) +
               " fast or " + Html(link.to) + " slow by " + Duration(*link.clock_fault_s) +
               " or more";
    }
    // Only links that really get a plot are given an anchor to one. The set holds addresses, so
    // the lookup works because `link` refers to the element in report.links itself; a copy of it
    // would never be found.
    if (plotted.contains(&link)) {
      state += (state.empty() ? "" : ", ") + std::string("<a href=\"#plot-") + LinkId(link) +
               "\">plot</a>";
    }
    out << "<tr id=\"link-" << LinkId(link) << "\"";
    if (!classes.empty()) out << " class=\"" << classes << "\"";
    out << "><td>" << Html(link.from) << "</td><td>" << Html(link.to) << "</td><td class=\"n\">"
        << link.count << "</td><td class=\"n\">" << Duration(link.min_s) << "</td><td class=\"n\">"
        << Duration(link.median_s) << "</td><td class=\"n\">"
        << (link.median_corrected_s ? Duration(*link.median_corrected_s) : "unknown")
        << "</td><td class=\"n\">" << Duration(link.p90_s) << "</td><td>" << Stamp(link.last_seen)
        << "</td><td>" << state << "</td></tr>\n";
  }
  out << "</tbody>\n</table>\n";
}

// What only other boards' bulletins tell, apart from this board's own links: named as reported,
// by whom, and in no figure above.
void WriteReportedLinks(const Report& report, std::ostream& out) {
  out << "<p>Links this board never saw, as other boards reported them in their bulletins: "
         "their paths, not this board's.</p>\n";
  out << "<table>\n<thead><tr><th>From</th><th>To</th><th>Messages</th><th>Median</th>"
         "<th>Median corrected</th><th>Last seen</th><th>Reported by</th></tr></thead>\n"
         "<tbody>\n";
  for (const LinkReport& link : report.reported_links) {
    std::string by;
    for (const std::string& call : link.reported_by) by += (by.empty() ? "" : ", ") + Html(call);
    // A link without samples has no median to print and gets "-", while "unknown" marks a link
    // whose median could not be corrected for the clocks.
    out << "<tr><td>" << Html(link.from) << "</td><td>" << Html(link.to) << "</td><td class=\"n\">"
        << link.count << "</td><td class=\"n\">"
        << (link.samples.empty() ? std::string("-") : Duration(link.median_s))
        << "</td><td class=\"n\">"
        << (link.median_corrected_s ? Duration(*link.median_corrected_s) : "unknown") << "</td><td>"
        << Stamp(link.last_seen) << "</td><td>" << by << "</td></tr>\n";
  }
  out << "</tbody>\n</table>\n";
}

void WritePlots(const std::vector<const LinkReport*>& slow, std::ostream& out) {
  out << "<p>Each link marked slower, or with a median of " << Duration(kSlowLink)
      << " or more: the delay of each message, as stamped.</p>\n";
  // The first kPlots of `slow` are plotted, and they are those of the highest median only because
  // `slow` keeps the report's order. WriteHtmlPage builds its set of plotted links with the same
  // limit; were the two to differ, the links table would point at plots that aren't there.
  const std::size_t plotted = std::min(slow.size(), kPlots);
  WriteCut(plotted, slow.size(), "links to plot", "those of the highest median", nullptr, out);
  for (std::size_t i = 0; i < plotted; ++i) WriteDelayPlot(*slow[i], out);
}

// ---- The other tables ----

// A board's clock worth a look first: stamps out of time, then the furthest off; then the
// busiest.
bool BoardBefore(const StationReport& x, const StationReport& y) {
  // Each test decides only where the two boards differ and otherwise hands on to the next. A board
  // with two stamps out of time thus comes before one whose clock is merely three hours off,
  // however busy the second is.
  if ((x.stamps_out_of_time > 0) != (y.stamps_out_of_time > 0)) return x.stamps_out_of_time > 0;
  if (x.clock_wrong != y.clock_wrong) return x.clock_wrong;
  // A clock wrong by its stamps alone may have no offset.
  const double x_off = std::abs(x.clock_offset_s.value_or(0));
  const double y_off = std::abs(y.clock_offset_s.value_or(0));
  // The size of the offset counts only among wrong clocks, and without its sign: 7200 s slow ranks
  // ahead of 3600 s fast. Boards whose clocks are not wrong skip this and go by traffic, so a few
  // seconds of offset don't push a quiet board up.
  if (x.clock_wrong && x_off != y_off) return x_off > y_off;
  return x.messages > y.messages;
}

void WriteBoards(const Report& report, std::ostream& out) {
  const std::vector<const StationReport*> rows = TableRows(report.stations, BoardBefore);
  WriteCut(rows.size(), report.stations.size(), "boards",
           "those whose clock is off, the furthest first, then the busiest", kJson, out);
  out << "<table>\n<thead><tr><th>Board</th><th>Address</th><th>Messages</th><th>Paths</th>"
         "<th>Clock offset</th><th>Anomalies</th></tr></thead>\n<tbody>\n";
  for (const StationReport* row : rows) {
    const StationReport& station = *row;
    bool wrong = station.clock_wrong;
    // The row is tinted for either sign of a bad clock, the offset or the stamps.
    out << "<tr id=\"board-" << ElementId(station.call) << "\""
        << (wrong || station.stamps_out_of_time > 0 ? " class=\"wrong-clock\"" : "") << "><td>"
        << Html(station.call) << "</td><td>" << Html(station.address) << "</td><td class=\"n\">"
        << station.messages << "</td><td class=\"n\">" << station.paths << "</td>";
    // Made before the cases below because two of them print it. A bound rather than a measured
    // value is marked "at least".
    const std::string offset =
        station.clock_offset_s
            ? (station.clock_at_least ? "at least " : "") + Duration(*station.clock_offset_s, true)
            : std::string("unknown");
    // Has to come before the test for a missing offset, since a board can have such stamps and no
    // offset. Its cell then reads "unknown; 1 stamp out of time, as far as" and the furthest
    // stamp, where the next case would show just "unknown".
    if (station.stamps_out_of_time > 0) {
      out << "<td class=\"n wrong\" title=\"stamps over a day after the report or before 1980 "
             "are in no figure\">"
          << offset << "; " << station.stamps_out_of_time << " stamp"
          << (station.stamps_out_of_time == 1 ? "" : "s") << " out of time, as far as "
          << Stamp(station.furthest_stamp) << "</td>";
    } else if (!station.clock_offset_s) {
      out << "<td class=\"n\">unknown</td>";
    } else if (wrong) {
      out << "<td class=\"n wrong\" title=\"off by more than " << Duration(kNotableClockOffset)
          << "\">" << offset << "</td>";
    } else {
      out << "<td class=\"n\">" << offset << "</td>";
    }
    out << "<td>";
    for (std::size_t i = 0; i < station.anomalies.size(); ++i) {
      // Each anomaly is a pair of its name and how often it was seen.
      out << (i == 0 ? "" : ", ") << Html(station.anomalies[i].first) << " ×"
          << station.anomalies[i].second;
    }
    out << "</td></tr>\n";
  }
  out << "</tbody>\n</table>\n";
}

void WriteLoops(const Report& report, std::ostream& out) {
  // InOrder keeps the front of the list, so "the newest" in the note below relies on report.loops
  // being ordered newest first.
  const std::vector<const LoopReport*> rows = TableRows(report.loops, InOrder<LoopReport>);
  WriteCut(rows.size(), report.loops.size(), "loops", "the newest", kJson, out);
  out << "<table>\n<thead><tr><th>When</th><th>Board</th><th>Sender</th><th>Title</th>"
         "<th>Path</th><th>Message</th></tr></thead>\n<tbody>\n";
  for (const LoopReport* row : rows) {
    const LoopReport& loop = *row;
    out << "<tr><td>" << Stamp(loop.when) << "</td><td>" << Html(loop.station) << "</td><td>"
        << Html(loop.sender) << "</td><td>" << Html(loop.title) << "</td><td>";
    for (std::size_t i = 0; i < loop.path.size(); ++i) {
      if (i != 0) out << " → ";
      // A long path arrives already shortened, with left_out hops missing just before index
      // kLoopEnds. The arrow for this hop is already written, so the gap brings only the one that
      // follows it: were kLoopEnds 1 and left_out 5, the cell would read "A → … 5 more … → B".
      if (loop.left_out > 0 && i == kLoopEnds) out << "… " << loop.left_out << " more … → ";
      // Marks every place where the board itself stands in the path, which makes the return to it
      // visible.
      if (loop.path[i] == loop.station) {
        out << "<mark>" << Html(loop.path[i]) << "</mark>";
      } else {
        out << Html(loop.path[i]);
      }
    }
    out << "</td><td><code>" << Html(loop.message_key) << "</code></td></tr>\n";
  }
  out << "</tbody>\n</table>\n";
}

void WriteHomes(const Report& report, std::ostream& out) {
  // The time last seen only decides which senders make the cut; those chosen are still listed in
  // the order of report.homes.
  const std::vector<const HomeReport*> rows =
      TableRows(report.homes,
                [](const HomeReport& x, const HomeReport& y) { return x.last_seen > y.last_seen; });
  WriteCut(rows.size(), report.homes.size(), "senders", "those seen last", kJson, out);
  out << "<table>\n<thead><tr><th>Sender</th><th>Home board</th><th>Address</th>"
         "<th>Last seen</th></tr></thead>\n<tbody>\n";
  for (const HomeReport* row : rows) {
    const HomeReport& home = *row;
    out << "<tr><td>" << Html(home.sender) << "</td><td>" << Html(home.home) << "</td><td>"
        << Html(home.address) << "</td><td>" << Stamp(home.last_seen) << "</td></tr>\n";
  }
  out << "</tbody>\n</table>\n";
}

void WriteOrigins(const Report& report, std::ostream& out) {
  // As with the loops, the front of the list is kept, so the note about the highest median depends
  // on the report's order.
  const std::vector<const OriginReport*> rows = TableRows(report.origins, InOrder<OriginReport>);
  WriteCut(rows.size(), report.origins.size(), "origins", "those of the highest median", kJson,
           out);
  out << "<table>\n<thead><tr><th>Origin board</th><th>Messages</th><th>Median to the top</th>"
         "<th>90%</th></tr></thead>\n<tbody>\n";
  for (const OriginReport* row : rows) {
    const OriginReport& origin = *row;
    out << "<tr><td>" << Html(origin.origin) << "</td><td class=\"n\">" << origin.count
        << "</td><td class=\"n\">" << Duration(origin.median_s) << "</td><td class=\"n\">"
        << Duration(origin.p90_s) << "</td></tr>\n";
  }
  out << "</tbody>\n</table>\n";
}

void WriteUnparsed(const Report& report, std::ostream& out) {
  // A file that could not be read at all says more than one of its lines.
  const std::vector<const Unparsed*> rows =
      TableRows(report.unparsed,
                [](const Unparsed& x, const Unparsed& y) { return x.line == 0 && y.line != 0; });
  WriteCut(rows.size(), report.unparsed.size(), "unparsed lines",
           "the files that could not be read, then the first lines", kJson, out);
  out << "<table>\n<thead><tr><th>File</th><th>Line</th><th>Text</th></tr></thead>\n<tbody>\n";
  for (const Unparsed* row : rows) {
    const Unparsed& line = *row;
    out << "<tr><td>" << Html(line.file) << "</td><td class=\"n\">"
        << (line.line == 0 ? std::string("file") : std::to_string(line.line)) << "</td><td><code>"
        << Html(line.text) << "</code></td></tr>\n";
  }
  out << "</tbody>\n</table>\n";
}

// Whether the page leaves out anything the JSON has, but for the graph, which says so itself.
bool PageLeavesOut(const Report& report, std::size_t link_rows,
                   const std::vector<const LinkReport*>& slow) {
  const std::size_t plotted = std::min(slow.size(), kPlots);
  // Any one cut is enough. Only the links that get a plot are checked for too many samples,
  // because a link beyond kPlots has already made the test before it true. The links table is
  // judged by the rows chosen for it, the other tables by their sizes against kTableRows.
  return link_rows < report.links.size() || slow.size() > plotted ||
         std::any_of(slow.begin(), slow.begin() + static_cast<std::ptrdiff_t>(plotted),
                     [](const LinkReport* link) { return link->samples.size() > kPlotPoints; }) ||
         std::max({report.stations.size(), report.loops.size(), report.homes.size(),
                   report.origins.size(), report.unparsed.size()}) > kTableRows;
}

}  // namespace

void WriteHtmlPage(const Report& report, std::string_view graph_svg, std::ostream& out) {
  // Comes before the first write, so an SVG text without a root element throws while `out` is
  // still untouched. It also runs when the report has no links, so the caller must pass a drawing
  // even then.
  std::string_view svg = InlineSvg(graph_svg);
  std::string at = Stamp(report.now);
  // Slower links are the notable ones; the report's order puts the highest median first.
  const std::vector<const LinkReport*> link_rows = TableRows(
      report.links, [](const LinkReport& x, const LinkReport& y) { return x.slower && !y.slower; });
  // Filled in the report's order, on which both the set below and WritePlots rely when they take
  // the first kPlots.
  std::vector<const LinkReport*> slow;
  for (const LinkReport& link : report.links) {
    if (WantsPlot(link)) slow.push_back(&link);
  }
  // The smaller of the two counts keeps the end of the range inside `slow` when fewer links than
  // kPlots want a plot.
  const std::set<const LinkReport*> plotted(
      slow.begin(), slow.begin() + static_cast<std::ptrdiff_t>(std::min(slow.size(), kPlots)));
  // 'unsafe-inline' has to stay for styles: the style block and the min-width on the graph's
  // wrapper are both inline, and a browser would ignore them under default-src 'none' alone.
  out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         // The page needs nothing from anywhere: a browser is told to fetch and run nothing.
         "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
         "style-src 'unsafe-inline'\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
         "<title>Forwarding network at "
      << at << "</title>\n<style>\n"
      << kStyle << "</style>\n</head>\n<body>\n";
  out << "<header>\n<h1>Forwarding network</h1>\n<p>At " << at << ", from "
      << (report.since_days == 0 ? std::string("all of the store")
                                 : "the last " + Counted(report.since_days, "day"))
      << ": " << Counted(report.stations.size(), "board") << ", "
      << Counted(report.links.size(), "link") << ", " << Counted(report.loops.size(), "loop")
      << ", " << Counted(report.unparsed.size(), "unparsed line") << ". A link unseen for "
      << Counted(report.stale_days, "day")
      << " is stale; delays are corrected for the boards' clocks where they are known.</p>\n"
      << "<nav><a href=\"#attention\">Needs attention</a><a href=\"#network\">Network</a>"
         "<a href=\"#links\">Links</a>"
         "<a href=\"#plots\">Slow links</a><a href=\"#boards\">Boards</a>"
         "<a href=\"#loops\">Loops</a><a href=\"#homes\">Homes</a>"
         "<a href=\"#origins\">Origins</a><a href=\"#unparsed\">Unparsed lines</a></nav>\n";
  if (PageLeavesOut(report, link_rows.size(), slow)) {
    out << "<p>So that a browser shows it whatever the store holds, this page lists at most "
        << kTableRows << " rows a table (the worst and the notable ones, as each table says), "
        << "draws at most " << kGraphLinks << " links in the graph and " << kPlots
        << " plots of at most " << kPlotPoints << " delays each, and cuts texts at " << kTextChars
        << " characters. The JSON report has everything, the CSV report every "
        << "link.</p>\n";
  }
  out << "</header>\n";
  out << "<section id=\"attention\">\n<h2>Needs attention</h2>\n<ul>\n";
  for (const AttentionLine& line : AttentionLines(report)) {
    // The concern is read only when the line is about something; any other line gets the class
    // "more".
    out << "<li class=\"" << (line.about ? ConcernName(line.concern) : "more") << "\">"
        << Html(line.text) << "</li>\n";
  }
  out << "</ul>\n</section>\n";
  out << "<section id=\"network\">\n<h2>Network</h2>\n";
  if (report.links.empty()) {
    // Nothing to draw: what is missing is said above, and a legend over a blank would say less.
    out << "<p class=\"none\">No link to draw.</p>\n</section>\n";
  } else {
    WriteNetworkLegend(report, out);
    // The caption sends the reader to the tables below only when the links table is complete. With
    // 300 links of which the table shows fewer, it names the JSON and CSV reports instead.
    if (std::size_t drawn = GraphLinks(report).size(); drawn < report.links.size())
      out << "<p>The graph draws the " << drawn << " busiest of the " << report.links.size()
          << " links, and the boards they join; "
          << (link_rows.size() < report.links.size() ? "the JSON and CSV reports"
                                                     : "the tables below")
          << " list them all.</p>\n";
    out << "<div class=\"graph\" id=\"graph\">\n";
    // kStyle lets the SVG shrink to the width of its container, so the least width is set on a
    // wrapper around it. At 1129 px in a window of 800, the wrapper keeps its width and the outer
    // box scrolls; in a wider window the graph grows with the page, up to its own size.
    if (const double least = LeastGraphWidthPx(svg); least > 0) {
      out << "<div style=\"min-width:" << html::Fixed(least, 0) << "px\">\n" << svg << "\n</div>\n";
    } else {
      out << svg << "\n";
    }
    out << "</div>\n</section>\n";
  }
  WriteSection(
      "links", "Links", report.links, [&] { WriteLinks(report, link_rows, plotted, out); }, out);
  // Unlike the other sections this one is dropped when empty instead of saying "None.", and the
  // navigation has no entry for it, so no anchor is left dangling.
  if (!report.reported_links.empty()) {
    WriteSection(
        "reported", "Links other boards reported", report.reported_links,
        [&] { WriteReportedLinks(report, out); }, out);
  }
  // Passes `slow`, not report.links, so that the section says "None." when there are links but
  // none that wants a plot.
  WriteSection(
      "plots", "Slow links over time", slow, [&] { WritePlots(slow, out); }, out);
  WriteSection(
      "boards", "Boards", report.stations, [&] { WriteBoards(report, out); }, out);
  WriteSection(
      "loops", "Loops", report.loops, [&] { WriteLoops(report, out); }, out);
  WriteSection(
      "homes", "Homes", report.homes, [&] { WriteHomes(report, out); }, out);
  WriteSection(
      "origins", "Origins", report.origins, [&] { WriteOrigins(report, out); }, out);
  WriteSection(
      "unparsed", "Unparsed lines", report.unparsed, [&] { WriteUnparsed(report, out); }, out);
  out << "</body>\n</html>\n";
}

// The layout is finished before WriteHtmlPage starts, so when Graphviz fails the exception leaves
// `out` without a single byte of the page. A temporary returned by DotToSvg lives until the whole
// statement ends, which keeps the view of it valid throughout the call.
void RenderHtml(const Report& report, std::ostream& out) {
  WriteHtmlPage(report, DotToSvg(NetworkDot(report)), out);
}

}  // namespace paths
