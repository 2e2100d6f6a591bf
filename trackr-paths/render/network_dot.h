// The forwarding network as a graph for Graphviz (the DOT language), and the legend that reads
// its look: the HTML page lays the one out and shows the other beside it.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "trackr-paths/analysis/model.h"

namespace paths {

// A board whose clock is off by more than this is marked on the graph and in its table.
inline constexpr double kWrongClockS = 5 * 60;

// The most links the graph draws: Graphviz lays out a few hundred in a second, but ten thousand
// take it minutes and gigabytes. A larger network's graph shows its busiest links (and the
// boards they join); the tables list every one.
inline constexpr std::size_t kGraphLinks = 300;

// The links the graph draws: all of them, or the kGraphLinks busiest (the slower of two as busy
// first), in the report's order.
std::vector<const LinkReport*> GraphLinks(const Report& report);

// Whether a board's clock is off by more than kWrongClockS.
bool WrongClock(const StationReport& station);

// The colour a link is drawn in, on the graph and in its plot: by its median delay, corrected
// where both clocks are known.
const char* LinkColour(const LinkReport& link);

// The forwarding graph in the DOT language: node "node-CALL" per board (the stations, then any
// other board a link names; only the boards of the drawn links when the graph leaves some out),
// edge "edge-FROM-TO" per drawn link; width by count, colour by median
// delay, stale links dashed, boards with a wrong clock in a double border. Texts from the data
// are entities, so Graphviz passes on no markup.
std::string NetworkDot(const Report& report);

// The legend of the graph's colours, widths and marks, as an inline SVG element.
void WriteNetworkLegend(const Report& report, std::ostream& out);

}  // namespace paths
