// The report's renderers: each writes a whole report to a stream.
#pragma once

#include <ostream>

#include "trackr-paths/model.h"

namespace paths {

// One self-contained HTML page: the forwarding graph laid out by Graphviz, the tables and a plot
// of each slow link's delays, everything inline. Throws std::runtime_error when Graphviz cannot
// lay the graph out.
void RenderHtml(const Report& report, std::ostream& out);

}  // namespace paths
