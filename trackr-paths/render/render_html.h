// The HTML report's page, apart from the graph Graphviz draws for it (network_dot.h), so that
// each can be checked alone.
#pragma once

#include <cstddef>
#include <ostream>
#include <string_view>

#include "trackr-paths/analysis/model.h"

namespace paths {

// The page has bounds of its own, so that it stays one a browser shows in a moment whatever the
// store holds (a network of 10,000 boards made a page of 246 MB): a table lists at most
// kTableRows rows, the worst and the notable ones; the graph, the plots (delay_plot.h) and the
// texts (html_text.h) have theirs. The page says what it left out; the JSON and CSV reports
// have it all.
inline constexpr std::size_t kTableRows = 500;

// The whole page, with `graph_svg` (the SVG document Graphviz drew, its XML prologue dropped)
// inline. Throws std::runtime_error when `graph_svg` holds no <svg> element.
void WriteHtmlPage(const Report& report, std::string_view graph_svg, std::ostream& out);

}  // namespace paths
