// The forwarding network as a graph for Graphviz (the DOT language), and the legend that reads
// its look: the HTML page lays the one out and shows the other beside it.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "trackr-paths/analysis/model.h"

namespace paths {

// Graphviz routes the edges around the boards between their ends on a graph of at most this
// many boards (in about two seconds at 300 links), and draws them straight on a larger one.
inline constexpr std::size_t kRoutedBoards = 80;

// The links the graph draws (those the analysis marked `drawn`), in the report's order.
std::vector<const LinkReport*> GraphLinks(const Report& report);

// The colour a link is drawn in, on the graph and in its plot: that of a clock fault where it
// is one, else by the delay it is judged by (`delay_s`).
const char* LinkColour(const LinkReport& link);

// The region a hierarchical address names, widest first: {"NOAM", "USA", "NJ"} of
// "#NJ.NJ.USA.NOAM", {"EU", "GBR"} of "#24.GBR.EU" (continent, country, state). Its parts are
// the address's last kRegionDepth, upper case, up to one that starts with "#" (a board's local
// area) or is no plain word of at most kRegionPartBytes ASCII letters and digits; none when the
// last part is none.
inline constexpr std::size_t kRegionDepth = 3;
inline constexpr std::size_t kRegionPartBytes = 6;
std::vector<std::string> RegionOf(std::string_view address);

// The forwarding graph in the DOT language, for Graphviz's osage layout: node "node-CALL" per
// board (the stations, then any other board a link names; only the boards of the drawn links
// when the graph leaves some out), each inside the box "region-CONTINENT-COUNTRY-STATE" of its
// address's region (RegionOf), the boards of none together unframed; edge "edge-FROM-TO" per
// drawn link, width by count, colour by LinkColour, stale links dashed, the delay written where
// it is news (slower, slow, or a clock fault); boards with a wrong clock in a double border.
// Texts from the data are entities, so Graphviz passes on no markup.
std::string NetworkDot(const Report& report);

// The legend of the graph's colours, widths and marks, as an inline SVG element.
void WriteNetworkLegend(const Report& report, std::ostream& out);

}  // namespace paths
