// The HTML report's parts, apart so that each can be checked alone: the graph handed to Graphviz
// and the page around the SVG Graphviz made of it.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "trackr-paths/analysis/judgement.h"
#include "trackr-paths/analysis/model.h"

namespace paths {

// What a call becomes in an element id: ASCII letters and digits as they are, any other byte
// "_" and two upper-case hex digits, so ids stay unique and need no escaping anywhere. A call
// longer than kIdBytes is spelled by its first kIdShownBytes, "__" (which no spelling holds)
// and 16 hex digits of a 64-bit hash of it all, so that its ids stay short and, but for a
// collision of hashes, apart.
inline constexpr std::size_t kIdBytes = 64;
inline constexpr std::size_t kIdShownBytes = 40;
std::string ElementId(std::string_view call);

// The rest of the page has bounds of its own, so that it stays one a browser shows in a moment
// whatever the store holds (a network of 10,000 boards made a page of 246 MB): a table lists
// at most kTableRows rows, the worst and the notable ones; at most kPlots links are plotted,
// each by at most kPlotPoints delays; a text from the data shows at most kTextChars
// characters. The page says what it left out; the JSON and CSV reports have it all.
inline constexpr std::size_t kTableRows = 500;
inline constexpr std::size_t kPlots = 20;
inline constexpr std::size_t kPlotPoints = 200;
inline constexpr std::size_t kTextChars = 120;

// The links the graph draws (those the analysis marked `drawn`), in the report's order.
std::vector<const LinkReport*> GraphLinks(const Report& report);

// The forwarding graph in the DOT language: node "node-CALL" per board (the stations, then any
// other board a link names; only the boards of the drawn links when the graph leaves some out),
// edge "edge-FROM-TO" per drawn link; width by count, colour by median
// delay, stale links dashed, boards with a wrong clock in a double border. Texts from the data
// are entities, so Graphviz passes on no markup.
std::string NetworkDot(const Report& report);

// The whole page, with `graph_svg` (the SVG document Graphviz drew, its XML prologue dropped)
// inline. Throws std::runtime_error when `graph_svg` holds no <svg> element.
void WriteHtmlPage(const Report& report, std::string_view graph_svg, std::ostream& out);

}  // namespace paths
