#include "trackr-paths/render/network_dot.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <set>

#include "base/ascii.h"
#include "trackr-paths/analysis/judgement.h"
#include "trackr-paths/render/format.h"
#include "trackr-paths/render/html_text.h"

namespace paths {
namespace {

using html::DotText;
using html::Fixed;

struct Band {
  double below_s;
  const char* colour;
  const char* name;
};
constexpr double kEndless = std::numeric_limits<double>::infinity();
constexpr std::array<Band, 5> kBands = {{
    {5 * 60, "#2e7d32", "under 5m"},
    {30 * 60, "#7cb342", "5m to 30m"},
    {2 * 3600, "#f9a825", "30m to 2h"},
    {12 * 3600, "#ef6c00", "2h to 12h"},
    {kEndless, "#c62828", "12h and more"},
}};
constexpr double kWidestPen = 5;
constexpr const char* kClockColour = "#6a1b9a";
constexpr const char* kWrongClockFill = "#f3e5f5";

const Band& BandOf(double delay_s) {
  for (const Band& band : kBands) {
    if (delay_s < band.below_s) return band;
  }
  return kBands.back();
}

// The pen grows with the count's logarithm, a step for each tenfold, so that one busy trunk
// does not drown the rest and three hundred busy links do not make a knot.
double PenWidth(std::int64_t count) {
  const double width = 1 + std::log10(static_cast<double>(std::max<std::int64_t>(count, 1)));
  return std::min(width, kWidestPen);
}

}  // namespace

const char* LinkColour(const LinkReport& link) {
  // A link stamped before it left says nothing of its speed: it is drawn as the clock fault it is.
  return link.clock_fault_s ? kClockColour : BandOf(link.delay_s).colour;
}

std::vector<const LinkReport*> GraphLinks(const Report& report) {
  std::vector<const LinkReport*> links;
  for (const LinkReport& link : report.links) {
    if (link.drawn) links.push_back(&link);
  }
  return links;
}

std::vector<std::string> RegionOf(std::string_view address) {
  std::vector<std::string> region;
  while (region.size() < kRegionDepth) {
    const std::size_t dot = address.rfind('.');
    const std::string_view part = dot == address.npos ? address : address.substr(dot + 1);
    const bool plain =
        !part.empty() && part.size() <= kRegionPartBytes &&
        std::all_of(part.begin(), part.end(), [](char c) {
          return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        });
    if (!plain) break;
    region.push_back(trackr::AsciiUpperCase(part));
    if (dot == address.npos) break;
    address = address.substr(0, dot);
  }
  return region;
}

namespace {

// The look of the boxes, the outermost (a continent) the darkest.
constexpr std::array<const char*, kRegionDepth> kRegionFills = {"#eceff1", "#f5f7f8", "#fbfcfc"};

// What a board's clock is: "+12m00s", "at least -2h00m" (timed one way only), "unknown".
std::string ClockOf(const StationReport& station) {
  if (!station.clock_offset_s) return "unknown";
  return (station.clock_at_least ? "at least " : "") + Duration(*station.clock_offset_s, true);
}

// A board's node: its call, and what is wrong with its clock where something is.
std::string NodeLine(const std::string& call, const StationReport* station) {
  const std::string name = ElementId(call);
  std::string line = "\"" + name + "\" [id=\"node-" + name + "\", class=\"board";
  if (station == nullptr) {
    // A link may name a board the stations leave out; it is drawn all the same.
    return line + "\", label=\"" + DotText(call) + "\", tooltip=\"" + DotText(call) + "\"];\n";
  }
  std::string tooltip = DotText(call);
  if (!station->address.empty()) tooltip += " " + DotText(station->address);
  tooltip += ": " + Counted(station->messages, "message") + ", clock " + ClockOf(*station);
  if (!station->clock_wrong) {
    return line + "\", label=\"" + DotText(call) + "\", tooltip=\"" + tooltip + "\"];\n";
  }
  // Wrong by its offset, or by stamps no right clock writes, which no offset measures.
  const bool off = WrongByOffset(*station);
  const std::string note = "clock " + (off ? ClockOf(*station) : "out of time");
  if (off) tooltip += ", off by more than " + Duration(kNotableClockOffset);
  if (station->stamps_out_of_time > 0) {
    tooltip += ", " + Counted(station->stamps_out_of_time, "stamp") + " out of time";
  }
  return line + " wrong-clock\", label=\"" + DotText(call) + "\\n" + note +
         "\", peripheries=2, color=\"" + kClockColour + "\", fillcolor=\"" + kWrongClockFill +
         "\", tooltip=\"" + tooltip + "\"];\n";
}

// A region's box: the boards whose address names it, and the regions inside it, by name.
struct Region {
  std::vector<std::string> boards;  // node lines
  std::map<std::string, Region> inner;
};

// `outer`: the parts of the regions around it, widest first; `level`: how many boxes are around
// it. A box that holds nothing but one other box is that box, named by both ("USA.NOAM"), so a
// continent of one country costs no frame of its own. Inside a box, osage packs the boards and
// the boxes in rows and columns, about as many of each.
void WriteRegion(std::vector<std::string> outer, std::size_t level, const std::string& part,
                 const Region& region, std::string& dot) {
  std::vector<std::string> name = {part};
  const Region* shown = &region;
  while (shown->boards.empty() && shown->inner.size() == 1) {
    name.push_back(shown->inner.begin()->first);
    shown = &shown->inner.begin()->second;
  }
  std::string label;
  for (const std::string& own : name) label = label.empty() ? own : own + "." + label;
  outer.insert(outer.end(), name.begin(), name.end());
  std::string id = "region";
  for (const std::string& each : outer) id += "-" + ElementId(each);
  dot += "subgraph \"cluster_" + id + "\" {\ngraph [id=\"" + id + "\", label=\"" + DotText(label) +
         "\", tooltip=\"" + DotText(label) +
         "\", packmode=\"array\", style=\"rounded,filled\", color=\"#b0bec5\", fillcolor=\"" +
         kRegionFills[std::min(level, kRegionFills.size() - 1)] + "\"];\n";
  for (const std::string& board : shown->boards) dot += board;
  for (const auto& [inner_part, inner] : shown->inner) {
    WriteRegion(outer, level + 1, inner_part, inner, dot);
  }
  dot += "}\n";
}

// Whether a link's delay is written beside it: where it is news, so that the few that matter
// are not lost among the rest.
bool DelayWorthReading(const LinkReport& link) {
  return link.slower || link.slow || link.clock_fault_s;
}

}  // namespace

std::string NetworkDot(const Report& report) {
  const std::vector<const LinkReport*> links = GraphLinks(report);
  const bool all_links = links.size() == report.links.size();
  std::set<std::string> joined;
  for (const LinkReport* link : links) joined.insert({link->from, link->to});
  // osage packs the boxes of the regions, one continent a row so that the graph keeps to the
  // page's width however many there are, and routes each edge around the boards between its
  // ends (the margins leave the router room) or, on a graph of more boards than it routes
  // around in a moment, straight. Boards are drawn over the edges either way.
  std::size_t boards = joined.size();
  if (all_links) {
    for (const StationReport& station : report.stations) joined.insert(station.call);
    boards = joined.size();
  }
  std::string dot =
      "digraph network {\n"
      "graph [id=\"network\", layout=osage, packmode=\"array_1\", pack=24, splines=" +
      std::string(boards <= kRoutedBoards ? "true" : "line") +
      ", outputorder=edgesfirst, bgcolor=\"transparent\", fontname=\"Helvetica\", fontsize=12, "
      "fontcolor=\"#455a64\", labeljust=l, pad=0.2];\n"
      "node [shape=box, style=\"rounded,filled\", fillcolor=\"#ffffff\", color=\"#455a64\", "
      "fontname=\"Helvetica\", fontsize=11];\n"
      "edge [fontname=\"Helvetica\", fontsize=10, arrowsize=0.7];\n";
  Region world;
  std::set<std::string> drawn;
  auto place = [&](const std::string& call, const StationReport* station) {
    if (!drawn.insert(call).second) return;
    Region* region = &world;
    if (station != nullptr) {
      for (std::string& part : RegionOf(station->address)) region = &region->inner[part];
    }
    region->boards.push_back(NodeLine(call, station));
  };
  for (const StationReport& station : report.stations) {
    if (all_links || joined.contains(station.call)) place(station.call, &station);
  }
  for (const LinkReport* link : links) {
    place(link->from, nullptr);
    place(link->to, nullptr);
  }
  for (const auto& [part, region] : world.inner) WriteRegion({}, 0, part, region, dot);
  if (!world.boards.empty()) {
    // The boards whose address names no region, packed together as a box is, unframed.
    dot +=
        "subgraph \"cluster_elsewhere\" {\ngraph [id=\"elsewhere\", label=\"\", "
        "packmode=\"array\", peripheries=0];\n";
    for (const std::string& board : world.boards) dot += board;
    dot += "}\n";
  }
  for (const LinkReport* drawn_link : links) {
    const LinkReport& link = *drawn_link;
    std::string tooltip = DotText(link.from) + " → " + DotText(link.to) + ": " +
                          Counted(link.count, "message") + ", median " + Duration(link.median_s);
    if (link.median_corrected_s)
      tooltip += " (corrected " + Duration(*link.median_corrected_s) + ")";
    tooltip += ", last seen " + Stamp(link.last_seen);
    if (link.stale) tooltip += ", stale";
    if (link.slower) tooltip += ", slower";
    if (link.clock_fault_s) tooltip += ", a clock fault";
    dot += "\"" + ElementId(link.from) + "\" -> \"" + ElementId(link.to) + "\" [id=\"edge-" +
           ElementId(link.from) + "-" + ElementId(link.to) + "\", class=\"link" +
           (link.stale ? " stale" : "") + (link.slower ? " slower" : "") +
           (link.clock_fault_s ? " clock-fault" : "") +
           "\", penwidth=" + Fixed(PenWidth(link.count), 1) + ", color=\"" + LinkColour(link) +
           "\"" + (link.stale ? ", style=dashed" : "");
    // An external label, which Graphviz places clear of the boards and of the other labels.
    if (DelayWorthReading(link)) dot += ", xlabel=\"" + Duration(link.delay_s) + "\"";
    dot += ", tooltip=\"" + tooltip + "\"];\n";
  }
  dot += "}\n";
  return dot;
}

void WriteNetworkLegend(const Report& report, std::ostream& out) {
  out << "<svg id=\"legend\" width=\"760\" height=\"96\" viewBox=\"0 0 760 96\" role=\"img\" "
         "aria-label=\"legend\">\n";
  out << "<text x=\"0\" y=\"14\" font-size=\"12\">median delay:</text>\n";
  double x = 90;
  for (const Band& band : kBands) {
    out << "<line x1=\"" << Fixed(x, 0) << "\" y1=\"10\" x2=\"" << Fixed(x + 24, 0)
        << "\" y2=\"10\" stroke=\"" << band.colour << "\" stroke-width=\"4\"/>"
        << "<text x=\"" << Fixed(x + 30, 0) << "\" y=\"14\" font-size=\"12\">" << band.name
        << "</text>\n";
    x += 114;
  }
  out << "<text x=\"0\" y=\"40\" font-size=\"12\">width:</text>\n";
  x = 90;
  for (std::int64_t count : {1, 10, 100, 1000}) {
    out << "<line x1=\"" << Fixed(x, 0) << "\" y1=\"36\" x2=\"" << Fixed(x + 24, 0)
        << "\" y2=\"36\" stroke=\"#616161\" stroke-width=\"" << Fixed(PenWidth(count), 1)
        << "\"/><text x=\"" << Fixed(x + 30, 0) << "\" y=\"40\" font-size=\"12\">"
        << Counted(count, "message") << "</text>\n";
    x += 130;  // "1000 messages" is longer than a band's name
  }
  out << "<line x1=\"0\" y1=\"62\" x2=\"24\" y2=\"62\" stroke=\"#616161\" stroke-width=\"2\" "
         "stroke-dasharray=\"5,2\"/><text x=\"30\" y=\"66\" font-size=\"12\">stale: unseen for "
      << Counted(report.stale_days, "day") << "</text>\n";
  out << "<rect x=\"250\" y=\"53\" width=\"22\" height=\"16\" rx=\"3\" fill=\"" << kWrongClockFill
      << "\" stroke=\"" << kClockColour << "\"/><rect x=\"247\" y=\"50\" width=\"28\" "
      << "height=\"22\" rx=\"4\" fill=\"none\" stroke=\"" << kClockColour << "\"/>"
      << "<text x=\"282\" y=\"66\" font-size=\"12\">board whose clock is off by more than "
      << Duration(kNotableClockOffset) << ", or stamps out of time</text>\n";
  out << "<line x1=\"0\" y1=\"86\" x2=\"24\" y2=\"86\" stroke=\"" << kClockColour
      << "\" stroke-width=\"4\"/><text x=\"30\" y=\"90\" font-size=\"12\">clock fault: stamped "
         "before it left, so one of its boards' clocks is off</text>\n";
  out << "<rect x=\"480\" y=\"77\" width=\"28\" height=\"18\" rx=\"4\" fill=\"" << kRegionFills[0]
      << "\" stroke=\"#b0bec5\"/><text x=\"516\" y=\"90\" font-size=\"12\">"
      << "region its boards' addresses name</text>\n";
  out << "</svg>\n";
}

}  // namespace paths
