// A report in each of its formats. Each writes the whole report to `out` and nothing else; a
// failing stream is the caller's to notice.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "trackr-paths/analysis/model.h"
#include "trackr-paths/render/format.h"
#include "trackr-paths/text/stamp.h"

namespace paths {

// For a sysop and for a board message: plain ASCII, lines of at most kTextWidth characters,
// each starting with a blank or a letter so that no board takes one as a command. Lines end
// in LF; whoever sends it as a message makes them CR LF.
constexpr std::size_t kTextWidth = 79;
// The whole report is at most kTextBytes, counted with the CR LF line ends of a board message,
// so that the message it travels in stays under 32 KiB whatever the store: when it would be
// longer, sections leave out rows from their end and say how many and where they all are.
constexpr std::size_t kTextBytes = 32000;
void RenderText(const Report& report, std::ostream& out);

// One self-contained HTML page: the forwarding graph laid out by Graphviz, the tables and a plot
// of each slow link's delays, everything inline. Throws std::runtime_error when Graphviz cannot
// lay the graph out.
void RenderHtml(const Report& report, std::ostream& out);

// One JSON object for other tools: stations, links, loops, homes, unparsed (and origins).
void RenderJson(const Report& report, std::ostream& out);

// The links table, RFC 4180: a header line, then one row per link; CR LF line ends.
void RenderCsv(const Report& report, std::ostream& out);

}  // namespace paths
