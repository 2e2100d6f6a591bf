// The judgements a report makes of its figures, once, for every format to show as they are:
// which clock is wrong, which link is slow or a clock fault, which links are the worst and
// which the graph draws, and what needs a sysop's attention first.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "trackr-paths/analysis/model.h"

namespace paths {

// A clock further off than this is worth a sysop's look; below it, the estimate is within what
// minute stamps and uneven trips can tell.
constexpr double kNotableClockOffset = 300;
// A link whose median (corrected where it can be) is this long or longer is slow.
constexpr double kSlowLink = 2 * 60 * 60;
// The slowest links a short report lists (the text; the other formats mark them).
constexpr std::size_t kWorstLinks = 20;
// The most links the graph draws: Graphviz lays out a few hundred in a second, but ten thousand
// take it minutes and gigabytes. A larger network's graph shows its busiest links.
constexpr std::size_t kGraphLinks = 300;

// Sets every station's and link's judgement fields from their figures, puts the links in the
// report's order and lists what needs attention; the figures stay as they are. The analysis
// does it as it finishes; a report made by hand is judged the same way.
void Judge(Report& report);

// Whether a station's clock is wrong by its offset, more than kNotableClockOffset (a wrong
// clock may be wrong by its stamps out of time alone).
bool WrongByOffset(const StationReport& station);

// A line reduced to its form: each run of letters one "a", of digits one "9", of blanks one
// blank, any byte outside printable ASCII "?", the rest as it is. Lines of one shape are one
// kind of line a reader does not know.
std::string ShapeOf(std::string_view line);

}  // namespace paths
