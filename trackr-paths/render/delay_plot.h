// A link's delays over time, as an inline SVG plot for the HTML page.
#pragma once

#include <cstddef>
#include <ostream>
#include <vector>

#include "trackr-paths/analysis/model.h"

namespace paths {

// A page plots at most kPlots links, each by at most kPlotPoints delays, so that it stays one
// a browser shows in a moment whatever the store holds.
inline constexpr std::size_t kPlots = 20;
inline constexpr std::size_t kPlotPoints = 200;

// Whether `link` is worth a plot: it has delays, and the analysis judged it slow or slower.
bool WantsPlot(const LinkReport& link);

// The delays a plot draws: all of them, or, of each of kPlotPoints / 2 stretches of them in time
// order, the fastest and the slowest, so that the plot keeps its shape and every outlier.
std::vector<DelaySample> DrawnSamples(const std::vector<DelaySample>& samples);

// The figure "plot-FROM-TO": a caption, then the delays (as stamped) against the time (UTC),
// in the link's colour. `link` has at least one sample.
void WriteDelayPlot(const LinkReport& link, std::ostream& out);

}  // namespace paths
