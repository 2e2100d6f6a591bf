#include "trackr-paths/render/network_dot.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>

#include "trackr-paths/render/html_text.h"

namespace paths {
namespace {

using html::DotText;
using html::Duration;
using html::Fixed;
using html::Messages;
using html::Offset;
using html::Stamp;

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
constexpr const char* kWrongClockColour = "#6a1b9a";
constexpr const char* kWrongClockFill = "#f3e5f5";

const Band& BandOf(double delay_s) {
  for (const Band& band : kBands) {
    if (delay_s < band.below_s) return band;
  }
  return kBands.back();
}

// The delay a link is judged by: corrected where both clocks are known, else as stamped.
double JudgedDelay(const LinkReport& link) {
  return link.median_corrected_s.value_or(link.median_s);
}

// The pen grows with the count's logarithm, so one busy trunk does not drown the rest.
double PenWidth(std::int64_t count) {
  double width = 1 + 1.5 * std::log2(static_cast<double>(std::max<std::int64_t>(count, 1)));
  return std::min(width, 8.0);
}

}  // namespace

bool WrongClock(const StationReport& station) {
  return station.clock_offset_s && std::abs(*station.clock_offset_s) > kWrongClockS;
}

const char* LinkColour(const LinkReport& link) { return BandOf(JudgedDelay(link)).colour; }

std::vector<const LinkReport*> GraphLinks(const Report& report) {
  std::vector<const LinkReport*> links;
  for (const LinkReport& link : report.links) links.push_back(&link);
  if (links.size() <= kGraphLinks) return links;
  std::vector<const LinkReport*> busiest = links;
  std::stable_sort(busiest.begin(), busiest.end(), [](const LinkReport* a, const LinkReport* b) {
    return a->count != b->count ? a->count > b->count : a->median_s > b->median_s;
  });
  std::set<const LinkReport*> kept(busiest.begin(), busiest.begin() + kGraphLinks);
  std::erase_if(links, [&](const LinkReport* link) { return !kept.contains(link); });
  return links;
}

std::string NetworkDot(const Report& report) {
  const std::vector<const LinkReport*> links = GraphLinks(report);
  const bool all_links = links.size() == report.links.size();
  std::set<std::string> joined;
  for (const LinkReport* link : links) joined.insert({link->from, link->to});
  std::string dot =
      "digraph network {\n"
      "graph [id=\"network\", rankdir=LR, bgcolor=\"transparent\", fontname=\"Helvetica\", "
      "nodesep=0.35, ranksep=0.7, pad=0.2];\n"
      "node [shape=box, style=\"rounded,filled\", fillcolor=\"#ffffff\", color=\"#455a64\", "
      "fontname=\"Helvetica\", fontsize=11];\n"
      "edge [fontname=\"Helvetica\", fontsize=9, arrowsize=0.7];\n";
  std::set<std::string> drawn;
  for (const StationReport& station : report.stations) {
    if (!all_links && !joined.contains(station.call)) continue;
    if (!drawn.insert(station.call).second) continue;
    std::string name = ElementId(station.call);
    std::string tooltip = DotText(station.call);
    if (!station.address.empty()) tooltip += " " + DotText(station.address);
    tooltip += ": " + Messages(station.messages) + ", clock ";
    tooltip += station.clock_offset_s ? Offset(*station.clock_offset_s) : "unknown";
    dot += "\"" + name + "\" [id=\"node-" + name + "\", class=\"board";
    if (WrongClock(station)) {
      dot += " wrong-clock\", label=\"" + DotText(station.call) + "\\nclock " +
             Offset(*station.clock_offset_s) + "\", peripheries=2, color=\"" + kWrongClockColour +
             "\", fillcolor=\"" + kWrongClockFill + "\", tooltip=\"" + tooltip +
             ", off by more than " + Duration(kWrongClockS) + "\"];\n";
    } else {
      dot += "\", label=\"" + DotText(station.call) + "\", tooltip=\"" + tooltip + "\"];\n";
    }
  }
  // A link may name a board the stations leave out; it is drawn all the same.
  for (const LinkReport* drawn_link : links) {
    const LinkReport& link = *drawn_link;
    for (const std::string& call : {link.from, link.to}) {
      if (!drawn.insert(call).second) continue;
      std::string name = ElementId(call);
      dot += "\"" + name + "\" [id=\"node-" + name + "\", class=\"board\", label=\"" +
             DotText(call) + "\", tooltip=\"" + DotText(call) + "\"];\n";
    }
  }
  for (const LinkReport* drawn_link : links) {
    const LinkReport& link = *drawn_link;
    std::string tooltip = DotText(link.from) + " → " + DotText(link.to) + ": " +
                          Messages(link.count) + ", median " + Duration(link.median_s);
    if (link.median_corrected_s)
      tooltip += " (corrected " + Duration(*link.median_corrected_s) + ")";
    tooltip += ", last seen " + Stamp(link.last_seen);
    if (link.stale) tooltip += ", stale";
    if (link.slower) tooltip += ", slower";
    dot += "\"" + ElementId(link.from) + "\" -> \"" + ElementId(link.to) + "\" [id=\"edge-" +
           ElementId(link.from) + "-" + ElementId(link.to) + "\", class=\"link" +
           (link.stale ? " stale" : "") + (link.slower ? " slower" : "") +
           "\", penwidth=" + Fixed(PenWidth(link.count), 1) + ", color=\"" + LinkColour(link) +
           "\"" + (link.stale ? ", style=dashed" : "") + ", label=\"" +
           Duration(JudgedDelay(link)) + "\", tooltip=\"" + tooltip + "\"];\n";
  }
  dot += "}\n";
  return dot;
}

void WriteNetworkLegend(const Report& report, std::ostream& out) {
  out << "<svg id=\"legend\" width=\"660\" height=\"74\" viewBox=\"0 0 660 74\" role=\"img\" "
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
  for (std::int64_t count : {1, 10, 100}) {
    out << "<line x1=\"" << Fixed(x, 0) << "\" y1=\"36\" x2=\"" << Fixed(x + 24, 0)
        << "\" y2=\"36\" stroke=\"#616161\" stroke-width=\"" << Fixed(PenWidth(count), 1)
        << "\"/><text x=\"" << Fixed(x + 30, 0) << "\" y=\"40\" font-size=\"12\">"
        << Messages(count) << "</text>\n";
    x += 114;
  }
  out << "<line x1=\"0\" y1=\"62\" x2=\"24\" y2=\"62\" stroke=\"#616161\" stroke-width=\"2\" "
         "stroke-dasharray=\"5,2\"/><text x=\"30\" y=\"66\" font-size=\"12\">stale: unseen for "
      << report.stale_days << " days</text>\n";
  out << "<rect x=\"250\" y=\"53\" width=\"22\" height=\"16\" rx=\"3\" fill=\"" << kWrongClockFill
      << "\" stroke=\"" << kWrongClockColour << "\"/><rect x=\"247\" y=\"50\" width=\"28\" "
      << "height=\"22\" rx=\"4\" fill=\"none\" stroke=\"" << kWrongClockColour << "\"/>"
      << "<text x=\"282\" y=\"66\" font-size=\"12\">board whose clock is off by more than "
      << Duration(kWrongClockS) << "</text>\n";
  out << "</svg>\n";
}

}  // namespace paths
