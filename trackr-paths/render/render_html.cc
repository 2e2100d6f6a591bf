#include "trackr-paths/render/render_html.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <set>
#include <stdexcept>
#include <vector>

#include "trackr-paths/render/graphviz_svg.h"
#include "trackr-paths/render/render.h"
#include "trackr-paths/text/json.h"

namespace paths {
namespace {

// ---- Texts from the air, made safe for the page and for Graphviz ----

// Where every row of a table is that leaves some out.
constexpr const char* kJson = "The JSON report lists";
constexpr const char* kJsonAndCsv = "The JSON and CSV reports list";

constexpr char32_t kReplacement = 0xFFFD;

void AppendCodePoint(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The length of the valid UTF-8 sequence at `at` (json.h's rule), or 0 when none is there or
// it is a C1 control character (C2h 80h-9Fh), which a browser would pass to the screen.
std::size_t ShownUtf8At(std::string_view text, std::size_t at) {
  const std::size_t length = Utf8SequenceAt(text, at);
  const bool c1 = length == 2 && static_cast<unsigned char>(text[at]) == 0xC2 &&
                  static_cast<unsigned char>(text[at + 1]) <= 0x9F;
  return c1 ? 0 : length;
}

// Bytes from the air as UTF-8: well-formed UTF-8 as it is, every other byte from A0h as its
// Latin-1 character (the rule the JSON follows too); a tab as a blank and any other control
// byte, C1 included, as U+FFFD.
std::string Readable(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte == '\t') {
      out += ' ';
    } else if (byte < 0x20 || byte == 0x7F) {
      AppendCodePoint(out, kReplacement);
    } else if (byte < 0x80) {
      out += bytes[i];
    } else if (std::size_t length = ShownUtf8At(bytes, i); length != 0) {
      out.append(bytes.substr(i, length));
      i += length;
      continue;
    } else {
      AppendCodePoint(out, byte >= 0xA0 ? static_cast<char32_t>(byte) : kReplacement);
    }
    ++i;
  }
  return out;
}

// Markup's five characters as entities: good for HTML text, HTML attributes and SVG alike.
std::string Entities(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// `text` (UTF-8) in at most kTextChars characters, the last of them "…" when it is cut.
std::string Shortened(std::string text) {
  std::size_t characters = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
    if (++characters == kTextChars) {
      text.resize(at);
      return text + "…";
    }
  }
  return text;
}

// Text from the data, for the page.
std::string Html(std::string_view bytes) { return Entities(Shortened(Readable(bytes))); }

// Text from the data inside a quoted DOT string. Graphviz turns entities back into characters
// to measure a label and escapes them again in its SVG, so no markup and no quote gets through;
// a backslash is doubled, since Graphviz would read "\N" or "\n" in it as its own.
std::string DotText(std::string_view bytes) {
  std::string out;
  for (char c : Html(bytes)) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// ---- Numbers, times and delays ----

std::string Fixed(double value, int decimals) {
  if (std::abs(value) < 0.5 * std::pow(10.0, -decimals)) value = 0;  // no "-0.0" drawn
  std::array<char, 64> buffer;
  auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                    std::chars_format::fixed, decimals);
  if (error != std::errc()) return "0";
  return std::string(buffer.data(), end);
}

std::string Offset(double seconds) { return Duration(seconds, true); }

bool WrongClock(const StationReport& station) { return station.clock_wrong; }

double JudgedDelay(const LinkReport& link) { return link.delay_s; }

bool PlotsOf(const LinkReport& link) { return !link.samples.empty() && (link.slower || link.slow); }

std::string LinkId(const LinkReport& link) {
  return ElementId(link.from) + "-" + ElementId(link.to);
}

// ---- The graph's look ----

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

// The pen grows with the count's logarithm, so one busy trunk does not drown the rest.
double PenWidth(std::int64_t count) {
  double width = 1 + 1.5 * std::log2(static_cast<double>(std::max<std::int64_t>(count, 1)));
  return std::min(width, 8.0);
}

std::string Messages(std::int64_t count) { return Counted(count, "message"); }

// ---- Page pieces ----

const char kStyle[] =
    R"(body{font-family:Helvetica,Arial,sans-serif;margin:1.5em;color:#212121;background:#fff}
h1{font-size:1.6em;margin:0 0 .3em}
h2{font-size:1.25em;margin:1.6em 0 .5em;border-bottom:1px solid #ccc}
nav a{margin-right:1em}
table{border-collapse:collapse;font-size:.9em}
th,td{border:1px solid #ddd;padding:.25em .6em;text-align:left;vertical-align:top}
th{background:#f5f5f5}
td.n{text-align:right;font-variant-numeric:tabular-nums}
tr.stale td{color:#757575}
tr.slower td,tr.wrong-clock td{background:#fff8e1}
td.wrong{color:#6a1b9a;font-weight:bold}
code{font-size:.95em}
mark{background:#ffe0b2}
.graph svg{max-width:100%;height:auto}
figure.plot{display:inline-block;margin:0 1.5em 1.5em 0}
figcaption{font-size:.9em;margin-bottom:.3em}
svg text{font-family:Helvetica,Arial,sans-serif}
.none{color:#757575}
)";

void WriteLegend(const Report& report, std::ostream& out) {
  out << "<svg id=\"legend\" width=\"660\" height=\"96\" viewBox=\"0 0 660 96\" role=\"img\" "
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
      << Counted(report.stale_days, "day") << "</text>\n";
  out << "<rect x=\"250\" y=\"53\" width=\"22\" height=\"16\" rx=\"3\" fill=\"" << kWrongClockFill
      << "\" stroke=\"" << kWrongClockColour << "\"/><rect x=\"247\" y=\"50\" width=\"28\" "
      << "height=\"22\" rx=\"4\" fill=\"none\" stroke=\"" << kWrongClockColour << "\"/>"
      << "<text x=\"282\" y=\"66\" font-size=\"12\">board whose clock is off by more than "
      << Duration(kNotableClockOffset) << "</text>\n";
  out << "<line x1=\"0\" y1=\"86\" x2=\"24\" y2=\"86\" stroke=\"" << kWrongClockColour
      << "\" stroke-width=\"4\"/><text x=\"30\" y=\"90\" font-size=\"12\">clock fault: stamped "
         "before it left, so one of its boards' clocks is off</text>\n";
  out << "</svg>\n";
}

// The graph as Graphviz drew it, from its root element on: the XML declaration and the doctype
// have no place inside an HTML body.
std::string_view InlineSvg(std::string_view svg) {
  std::size_t start = svg.find("<svg");
  if (start == svg.npos) throw std::runtime_error("graphviz drew no SVG element");
  svg.remove_prefix(start);
  while (!svg.empty() && (svg.back() == '\n' || svg.back() == ' ')) svg.remove_suffix(1);
  return svg;
}

// A section of the page, "None." where it has nothing to show.
template <typename Items, typename Write>
void WriteSection(const char* id, const char* heading, const Items& items, Write write,
                  std::ostream& out) {
  out << "<section id=\"" << id << "\">\n<h2>" << heading << "</h2>\n";
  if (items.empty()) {
    out << "<p class=\"none\">None.</p>\n";
  } else {
    write();
  }
  out << "</section>\n";
}

// The rows a table shows: all of `items`, or the kTableRows first by `before` (the worst and the
// notable first), in the items' own order. Ties go by that order, so the choice is the same
// every time.
template <typename Item, typename Before>
std::vector<const Item*> TableRows(const std::vector<Item>& items, Before before) {
  std::vector<const Item*> rows;
  for (const Item& item : items) rows.push_back(&item);
  if (rows.size() <= kTableRows) return rows;
  std::vector<const Item*> ranked = rows;
  std::partial_sort(ranked.begin(), ranked.begin() + kTableRows, ranked.end(),
                    [&](const Item* x, const Item* y) {
                      if (before(*x, *y)) return true;
                      if (before(*y, *x)) return false;
                      return x < y;
                    });
  ranked.resize(kTableRows);
  std::sort(ranked.begin(), ranked.end());
  return ranked;
}

// Report order: the item first in it is the one to show first.
template <typename Item>
bool InOrder(const Item&, const Item&) {
  return false;
}

// What a table that leaves rows out says under its heading: how many it shows, which, and
// where they all are.
void WriteCut(std::size_t shown, std::size_t all, const char* what, const char* chosen,
              const char* listed_in, std::ostream& out) {
  if (shown == all) return;
  out << "<p>" << shown << " of the " << all << " " << what << ": " << chosen << ".";
  if (listed_in != nullptr) out << " " << listed_in << " them all.";
  out << "</p>\n";
}

// `plotted`: the links with a plot on the page, for a link to it.
void WriteLinks(const Report& report, const std::vector<const LinkReport*>& rows,
                const std::set<const LinkReport*>& plotted, std::ostream& out) {
  WriteCut(rows.size(), report.links.size(), "links",
           "those marked slower, then those of the highest median delay", kJsonAndCsv, out);
  out << "<table>\n<thead><tr><th>From</th><th>To</th><th>Messages</th><th>Fastest</th>"
         "<th>Median</th><th>Median corrected</th><th>90%</th><th>Last seen</th><th>State</th>"
         "</tr></thead>\n<tbody>\n";
  for (const LinkReport* row : rows) {
    const LinkReport& link = *row;
    std::string classes = link.stale ? "stale" : "";
    if (link.slower) classes += classes.empty() ? "slower" : " slower";
    if (link.clock_fault_s) classes += classes.empty() ? "clock-fault" : " clock-fault";
    std::string state = link.stale ? "stale" : "";
    if (link.slower) state += state.empty() ? "slower" : ", slower";
    if (link.clock_fault_s) {
      state += (state.empty() ? "" : ", ") + std::string("clock fault: ") + Html(link.from) +
               " fast or " + Html(link.to) + " slow by " + Duration(*link.clock_fault_s) +
               " or more";
    }
    if (plotted.contains(&link)) {
      state += (state.empty() ? "" : ", ") + std::string("<a href=\"#plot-") + LinkId(link) +
               "\">plot</a>";
    }
    out << "<tr id=\"link-" << LinkId(link) << "\"";
    if (!classes.empty()) out << " class=\"" << classes << "\"";
    out << "><td>" << Html(link.from) << "</td><td>" << Html(link.to) << "</td><td class=\"n\">"
        << link.count << "</td><td class=\"n\">" << Duration(link.min_s) << "</td><td class=\"n\">"
        << Duration(link.median_s) << "</td><td class=\"n\">"
        << (link.median_corrected_s ? Duration(*link.median_corrected_s) : "unknown")
        << "</td><td class=\"n\">" << Duration(link.p90_s) << "</td><td>" << Stamp(link.last_seen)
        << "</td><td>" << state << "</td></tr>\n";
  }
  out << "</tbody>\n</table>\n";
}

// ---- The plots ----

constexpr double kPlotWidth = 600, kPlotHeight = 240;
constexpr double kPlotLeft = 70, kPlotRight = 20, kPlotTop = 14, kPlotBottom = 46;

// The smallest of the steps people count delays in that cuts `span` into at most `most` parts.
double DelayStep(double span, int most) {
  constexpr std::array<double, 16> kSteps = {
      10, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600, 43200, 86400, 172800, 604800};
  for (double step : kSteps) {
    if (span / step <= most) return step;
  }
  return std::ceil(span / most / 604800) * 604800;
}

double TimeStep(double span, int most) {
  constexpr std::array<double, 10> kSteps = {3600,   3 * 3600,  6 * 3600,   12 * 3600,  86400,
                                             172800, 7 * 86400, 14 * 86400, 28 * 86400, 91 * 86400};
  for (double step : kSteps) {
    if (span / step <= most) return step;
  }
  return std::ceil(span / most / 86400) * 86400;
}

// "2024-11-24" on a plot of days, "11-24 09:00" on one of hours.
std::string TimeTick(std::int64_t when, double step) {
  const std::string stamp = Stamp(when);  // 2024-11-24 09:27Z
  return step >= 86400 ? stamp.substr(0, 10) : stamp.substr(5, 11);
}

// The delays a plot draws: all of them, or, of each of kPlotPoints / 2 stretches of them in time
// order, the fastest and the slowest, so that the plot keeps its shape and every outlier.
std::vector<DelaySample> DrawnSamples(const std::vector<DelaySample>& samples) {
  if (samples.size() <= kPlotPoints) return samples;
  std::vector<DelaySample> drawn;
  const std::size_t stretches = kPlotPoints / 2;
  for (std::size_t stretch = 0; stretch < stretches; ++stretch) {
    const auto begin =
        samples.begin() + static_cast<std::ptrdiff_t>(stretch * samples.size() / stretches);
    const auto end =
        samples.begin() + static_cast<std::ptrdiff_t>((stretch + 1) * samples.size() / stretches);
    auto [fastest, slowest] = std::minmax_element(
        begin, end,
        [](const DelaySample& a, const DelaySample& b) { return a.delay_s < b.delay_s; });
    if (slowest < fastest) std::swap(fastest, slowest);
    drawn.push_back(*fastest);
    if (slowest != fastest) drawn.push_back(*slowest);
  }
  return drawn;
}

void WritePlot(const LinkReport& link, std::ostream& out) {
  const std::vector<DelaySample> samples = DrawnSamples(link.samples);
  auto [first, last] = std::minmax_element(
      samples.begin(), samples.end(),
      [](const DelaySample& a, const DelaySample& b) { return a.when < b.when; });
  double t0 = static_cast<double>(first->when), t1 = static_cast<double>(last->when);
  if (t1 - t0 < 3600) t0 -= 1800, t1 += 1800;  // one moment still needs a width to stand in
  double low = 0, high = 60;
  for (const DelaySample& sample : samples) {
    low = std::min(low, sample.delay_s);
    high = std::max(high, sample.delay_s);
  }
  double y_step = DelayStep(high - low, 5);
  low = std::floor(low / y_step) * y_step;
  high = std::ceil(high / y_step) * y_step;
  if (high <= low) high = low + y_step;

  const double width = kPlotWidth - kPlotLeft - kPlotRight;
  const double height = kPlotHeight - kPlotTop - kPlotBottom;
  auto x_of = [&](double when) { return kPlotLeft + (when - t0) / (t1 - t0) * width; };
  auto y_of = [&](double delay) {
    return kPlotTop + height - (delay - low) / (high - low) * height;
  };
  const std::string bottom = Fixed(kPlotTop + height, 1), right = Fixed(kPlotLeft + width, 1);

  std::string id = LinkId(link);
  std::string title = Html(link.from) + " → " + Html(link.to);
  out << "<figure class=\"plot\" id=\"plot-" << id << "\">\n<figcaption>" << title << ": "
      << Messages(link.count) << ", median " << Duration(link.median_s) << ", 90% "
      << Duration(link.p90_s);
  if (samples.size() < link.samples.size()) {
    out << "; " << samples.size() << " of its " << link.samples.size()
        << " delays drawn, the fastest and the slowest of each stretch of time";
  }
  out << "</figcaption>\n";
  out << "<svg width=\"" << Fixed(kPlotWidth, 0) << "\" height=\"" << Fixed(kPlotHeight, 0)
      << "\" viewBox=\"0 0 " << Fixed(kPlotWidth, 0) << " " << Fixed(kPlotHeight, 0)
      << "\" role=\"img\" aria-label=\"delays of " << title << " over time\">\n";
  // The delay axis, its grid and its labels.
  for (double delay = low; delay <= high + y_step / 2; delay += y_step) {
    std::string y = Fixed(y_of(delay), 1);
    out << "<line x1=\"" << Fixed(kPlotLeft, 1) << "\" y1=\"" << y << "\" x2=\"" << right
        << "\" y2=\"" << y << "\" stroke=\"#e0e0e0\"/><text x=\"" << Fixed(kPlotLeft - 6, 1)
        << "\" y=\"" << Fixed(y_of(delay) + 4, 1) << "\" font-size=\"11\" text-anchor=\"end\">"
        << Duration(delay) << "</text>\n";
  }
  // The time axis: ticks on whole steps of UTC time.
  double x_step = TimeStep(t1 - t0, 5);
  for (double tick = std::ceil(t0 / x_step) * x_step; tick <= t1; tick += x_step) {
    std::string x = Fixed(x_of(tick), 1);
    out << "<line x1=\"" << x << "\" y1=\"" << bottom << "\" x2=\"" << x << "\" y2=\""
        << Fixed(kPlotTop + height + 5, 1) << "\" stroke=\"#424242\"/><text x=\"" << x << "\" y=\""
        << Fixed(kPlotTop + height + 18, 1) << "\" font-size=\"11\" text-anchor=\"middle\">"
        << TimeTick(static_cast<std::int64_t>(tick), x_step) << "</text>\n";
  }
  out << "<line x1=\"" << Fixed(kPlotLeft, 1) << "\" y1=\"" << Fixed(kPlotTop, 1) << "\" x2=\""
      << Fixed(kPlotLeft, 1) << "\" y2=\"" << bottom << "\" stroke=\"#424242\"/><line x1=\""
      << Fixed(kPlotLeft, 1) << "\" y1=\"" << bottom << "\" x2=\"" << right << "\" y2=\"" << bottom
      << "\" stroke=\"#424242\"/>\n";
  out << "<text x=\"14\" y=\"" << Fixed(kPlotTop + height / 2, 1)
      << "\" font-size=\"12\" text-anchor=\"middle\" transform=\"rotate(-90 14 "
      << Fixed(kPlotTop + height / 2, 1) << ")\">delay</text><text x=\""
      << Fixed(kPlotLeft + width / 2, 1) << "\" y=\"" << Fixed(kPlotHeight - 6, 1)
      << "\" font-size=\"12\" text-anchor=\"middle\">time (UTC)</text>\n";
  // The samples, joined in the order they came.
  out << "<polyline fill=\"none\" stroke=\"#90a4ae\" points=\"";
  for (std::size_t i = 0; i < samples.size(); ++i) {
    out << (i == 0 ? "" : " ") << Fixed(x_of(static_cast<double>(samples[i].when)), 1) << ","
        << Fixed(y_of(samples[i].delay_s), 1);
  }
  out << "\"/>\n";
  const char* colour = BandOf(JudgedDelay(link)).colour;
  for (const DelaySample& sample : samples) {
    out << "<circle class=\"sample\" cx=\"" << Fixed(x_of(static_cast<double>(sample.when)), 1)
        << "\" cy=\"" << Fixed(y_of(sample.delay_s), 1) << "\" r=\"3\" fill=\"" << colour
        << "\"><title>" << Stamp(sample.when) << ": " << Duration(sample.delay_s)
        << "</title></circle>\n";
  }
  out << "</svg>\n</figure>\n";
}

void WritePlots(const std::vector<const LinkReport*>& slow, std::ostream& out) {
  out << "<p>Each link marked slower, or with a median of " << Duration(kSlowLink)
      << " or more: the delay of each message, as stamped.</p>\n";
  const std::size_t plotted = std::min(slow.size(), kPlots);
  WriteCut(plotted, slow.size(), "links to plot", "those of the highest median", nullptr, out);
  for (std::size_t i = 0; i < plotted; ++i) WritePlot(*slow[i], out);
}

// ---- The other tables ----

// A board's clock worth a look first: stamps out of time, then the furthest off; then the
// busiest.
bool BoardBefore(const StationReport& x, const StationReport& y) {
  if ((x.stamps_out_of_time > 0) != (y.stamps_out_of_time > 0)) return x.stamps_out_of_time > 0;
  if (WrongClock(x) != WrongClock(y)) return WrongClock(x);
  if (WrongClock(x) && std::abs(*x.clock_offset_s) != std::abs(*y.clock_offset_s)) {
    return std::abs(*x.clock_offset_s) > std::abs(*y.clock_offset_s);
  }
  return x.messages > y.messages;
}

void WriteBoards(const Report& report, std::ostream& out) {
  const std::vector<const StationReport*> rows = TableRows(report.stations, BoardBefore);
  WriteCut(rows.size(), report.stations.size(), "boards",
           "those whose clock is off, the furthest first, then the busiest", kJson, out);
  out << "<table>\n<thead><tr><th>Board</th><th>Address</th><th>Messages</th><th>Paths</th>"
         "<th>Clock offset</th><th>Anomalies</th></tr></thead>\n<tbody>\n";
  for (const StationReport* row : rows) {
    const StationReport& station = *row;
    bool wrong = WrongClock(station);
    out << "<tr id=\"board-" << ElementId(station.call) << "\""
        << (wrong || station.stamps_out_of_time > 0 ? " class=\"wrong-clock\"" : "") << "><td>"
        << Html(station.call) << "</td><td>" << Html(station.address) << "</td><td class=\"n\">"
        << station.messages << "</td><td class=\"n\">" << station.paths << "</td>";
    const std::string offset =
        station.clock_offset_s
            ? (station.clock_at_least ? "at least " : "") + Offset(*station.clock_offset_s)
            : std::string("unknown");
    if (station.stamps_out_of_time > 0) {
      out << "<td class=\"n wrong\" title=\"stamps over a day after the report or before 1980 "
             "are in no figure\">"
          << offset << "; " << station.stamps_out_of_time << " stamp"
          << (station.stamps_out_of_time == 1 ? "" : "s") << " out of time, as far as "
          << Stamp(station.furthest_stamp) << "</td>";
    } else if (!station.clock_offset_s) {
      out << "<td class=\"n\">unknown</td>";
    } else if (wrong) {
      out << "<td class=\"n wrong\" title=\"off by more than " << Duration(kNotableClockOffset)
          << "\">" << offset << "</td>";
    } else {
      out << "<td class=\"n\">" << offset << "</td>";
    }
    out << "<td>";
    for (std::size_t i = 0; i < station.anomalies.size(); ++i) {
      out << (i == 0 ? "" : ", ") << Html(station.anomalies[i].first) << " ×"
          << station.anomalies[i].second;
    }
    out << "</td></tr>\n";
  }
  out << "</tbody>\n</table>\n";
}

void WriteLoops(const Report& report, std::ostream& out) {
  const std::vector<const LoopReport*> rows = TableRows(report.loops, InOrder<LoopReport>);
  WriteCut(rows.size(), report.loops.size(), "loops", "the newest", kJson, out);
  out << "<table>\n<thead><tr><th>When</th><th>Board</th><th>Sender</th><th>Title</th>"
         "<th>Path</th><th>Message</th></tr></thead>\n<tbody>\n";
  for (const LoopReport* row : rows) {
    const LoopReport& loop = *row;
    out << "<tr><td>" << Stamp(loop.when) << "</td><td>" << Html(loop.station) << "</td><td>"
        << Html(loop.sender) << "</td><td>" << Html(loop.title) << "</td><td>";
    for (std::size_t i = 0; i < loop.path.size(); ++i) {
      if (i != 0) out << " → ";
      if (loop.left_out > 0 && i == kLoopEnds) out << "… " << loop.left_out << " more … → ";
      if (loop.path[i] == loop.station) {
        out << "<mark>" << Html(loop.path[i]) << "</mark>";
      } else {
        out << Html(loop.path[i]);
      }
    }
    out << "</td><td><code>" << Html(loop.message_key) << "</code></td></tr>\n";
  }
  out << "</tbody>\n</table>\n";
}

void WriteHomes(const Report& report, std::ostream& out) {
  const std::vector<const HomeReport*> rows =
      TableRows(report.homes,
                [](const HomeReport& x, const HomeReport& y) { return x.last_seen > y.last_seen; });
  WriteCut(rows.size(), report.homes.size(), "senders", "those seen last", kJson, out);
  out << "<table>\n<thead><tr><th>Sender</th><th>Home board</th><th>Address</th>"
         "<th>Last seen</th></tr></thead>\n<tbody>\n";
  for (const HomeReport* row : rows) {
    const HomeReport& home = *row;
    out << "<tr><td>" << Html(home.sender) << "</td><td>" << Html(home.home) << "</td><td>"
        << Html(home.address) << "</td><td>" << Stamp(home.last_seen) << "</td></tr>\n";
  }
  out << "</tbody>\n</table>\n";
}

void WriteOrigins(const Report& report, std::ostream& out) {
  const std::vector<const OriginReport*> rows = TableRows(report.origins, InOrder<OriginReport>);
  WriteCut(rows.size(), report.origins.size(), "origins", "those of the highest median", kJson,
           out);
  out << "<table>\n<thead><tr><th>Origin board</th><th>Messages</th><th>Median to the top</th>"
         "<th>90%</th></tr></thead>\n<tbody>\n";
  for (const OriginReport* row : rows) {
    const OriginReport& origin = *row;
    out << "<tr><td>" << Html(origin.origin) << "</td><td class=\"n\">" << origin.count
        << "</td><td class=\"n\">" << Duration(origin.median_s) << "</td><td class=\"n\">"
        << Duration(origin.p90_s) << "</td></tr>\n";
  }
  out << "</tbody>\n</table>\n";
}

void WriteUnparsed(const Report& report, std::ostream& out) {
  // A file that could not be read at all says more than one of its lines.
  const std::vector<const Unparsed*> rows =
      TableRows(report.unparsed,
                [](const Unparsed& x, const Unparsed& y) { return x.line == 0 && y.line != 0; });
  WriteCut(rows.size(), report.unparsed.size(), "unparsed lines",
           "the files that could not be read, then the first lines", kJson, out);
  out << "<table>\n<thead><tr><th>File</th><th>Line</th><th>Text</th></tr></thead>\n<tbody>\n";
  for (const Unparsed* row : rows) {
    const Unparsed& line = *row;
    out << "<tr><td>" << Html(line.file) << "</td><td class=\"n\">"
        << (line.line == 0 ? std::string("file") : std::to_string(line.line)) << "</td><td><code>"
        << Html(line.text) << "</code></td></tr>\n";
  }
  out << "</tbody>\n</table>\n";
}

}  // namespace

std::string ElementId(std::string_view call) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string id;
  std::string_view spelled = call;
  if (call.size() > kIdBytes) spelled = call.substr(0, kIdShownBytes);
  for (char c : spelled) {
    auto byte = static_cast<unsigned char>(c);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      id += c;
    } else {
      id += '_';
      id += kHex[byte >> 4];
      id += kHex[byte & 0xF];
    }
  }
  if (spelled.size() < call.size()) {
    // FNV-1a: a call this long is junk from the air, and its id must only stay apart.
    std::uint64_t hash = 14695981039346656037u;
    for (char c : call) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211u;
    id += "__";
    for (int shift = 60; shift >= 0; shift -= 4) id += kHex[hash >> shift & 0xF];
  }
  return id;
}

std::vector<const LinkReport*> GraphLinks(const Report& report) {
  std::vector<const LinkReport*> links;
  for (const LinkReport& link : report.links) {
    if (link.drawn) links.push_back(&link);
  }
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
      // Wrong by its offset, or only by its stamps out of time.
      const bool by_offset = WrongByOffset(station);
      dot += " wrong-clock\", label=\"" + DotText(station.call) + "\\nclock " +
             (by_offset ? Offset(*station.clock_offset_s) : "out of time") +
             "\", peripheries=2, color=\"" + kWrongClockColour + "\", fillcolor=\"" +
             kWrongClockFill + "\", tooltip=\"" + tooltip +
             (by_offset ? ", off by more than " + Duration(kNotableClockOffset)
                        : ", stamps out of time") +
             "\"];\n";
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
    if (link.clock_fault_s) tooltip += ", a clock fault";
    // A link stamped before it left says nothing of its speed: it is drawn as a clock fault.
    const char* colour = link.clock_fault_s ? kWrongClockColour : BandOf(JudgedDelay(link)).colour;
    dot += "\"" + ElementId(link.from) + "\" -> \"" + ElementId(link.to) + "\" [id=\"edge-" +
           LinkId(link) + "\", class=\"link" + (link.stale ? " stale" : "") +
           (link.slower ? " slower" : "") + (link.clock_fault_s ? " clock-fault" : "") +
           "\", penwidth=" + Fixed(PenWidth(link.count), 1) + ", color=\"" + colour + "\"" +
           (link.stale ? ", style=dashed" : "") + ", label=\"" + Duration(JudgedDelay(link)) +
           "\", tooltip=\"" + tooltip + "\"];\n";
  }
  dot += "}\n";
  return dot;
}

// Whether the page leaves out anything the JSON has, but for the graph, which says so itself.
bool PageLeavesOut(const Report& report, std::size_t link_rows,
                   const std::vector<const LinkReport*>& slow) {
  const std::size_t plotted = std::min(slow.size(), kPlots);
  return link_rows < report.links.size() || slow.size() > plotted ||
         std::any_of(slow.begin(), slow.begin() + static_cast<std::ptrdiff_t>(plotted),
                     [](const LinkReport* link) { return link->samples.size() > kPlotPoints; }) ||
         std::max({report.stations.size(), report.loops.size(), report.homes.size(),
                   report.origins.size(), report.unparsed.size()}) > kTableRows;
}

void WriteHtmlPage(const Report& report, std::string_view graph_svg, std::ostream& out) {
  std::string_view svg = InlineSvg(graph_svg);
  std::string at = Stamp(report.now);
  // Slower links are the notable ones; the report's order puts the highest median first.
  const std::vector<const LinkReport*> link_rows = TableRows(
      report.links, [](const LinkReport& x, const LinkReport& y) { return x.slower && !y.slower; });
  std::vector<const LinkReport*> slow;
  for (const LinkReport& link : report.links) {
    if (PlotsOf(link)) slow.push_back(&link);
  }
  const std::set<const LinkReport*> plotted(
      slow.begin(), slow.begin() + static_cast<std::ptrdiff_t>(std::min(slow.size(), kPlots)));
  out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         // The page needs nothing from anywhere: a browser is told to fetch and run nothing.
         "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
         "style-src 'unsafe-inline'\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
         "<title>Forwarding network at "
      << at << "</title>\n<style>\n"
      << kStyle << "</style>\n</head>\n<body>\n";
  out << "<header>\n<h1>Forwarding network</h1>\n<p>At " << at << ", from "
      << (report.since_days == 0 ? std::string("all of the store")
                                 : "the last " + Counted(report.since_days, "day"))
      << ": " << Counted(report.stations.size(), "board") << ", "
      << Counted(report.links.size(), "link") << ", " << Counted(report.loops.size(), "loop")
      << ", " << Counted(report.unparsed.size(), "unparsed line") << ". A link unseen for "
      << Counted(report.stale_days, "day")
      << " is stale; delays are corrected for the boards' clocks where they are known.</p>\n"
      << "<nav><a href=\"#attention\">Needs attention</a><a href=\"#network\">Network</a>"
         "<a href=\"#links\">Links</a>"
         "<a href=\"#plots\">Slow links</a><a href=\"#boards\">Boards</a>"
         "<a href=\"#loops\">Loops</a><a href=\"#homes\">Homes</a>"
         "<a href=\"#origins\">Origins</a><a href=\"#unparsed\">Unparsed lines</a></nav>\n";
  if (PageLeavesOut(report, link_rows.size(), slow)) {
    out << "<p>So that a browser shows it whatever the store holds, this page lists at most "
        << kTableRows << " rows a table (the worst and the notable ones, as each table says), "
        << "draws at most " << kGraphLinks << " links in the graph and " << kPlots
        << " plots of at most " << kPlotPoints << " delays each, and cuts texts at " << kTextChars
        << " characters. The JSON report has everything, the CSV report every "
        << "link.</p>\n";
  }
  out << "</header>\n";
  out << "<section id=\"attention\">\n<h2>Needs attention</h2>\n<ul>\n";
  for (const AttentionLine& line : AttentionLines(report)) {
    out << "<li class=\"" << (line.about ? ConcernName(line.concern) : "more") << "\">"
        << Html(line.text) << "</li>\n";
  }
  out << "</ul>\n</section>\n";
  out << "<section id=\"network\">\n<h2>Network</h2>\n";
  if (report.links.empty()) {
    // Nothing to draw: what is missing is said above, and a legend over a blank would say less.
    out << "<p class=\"none\">No link to draw.</p>\n</section>\n";
  } else {
    WriteLegend(report, out);
  }
  if (std::size_t drawn = GraphLinks(report).size(); drawn < report.links.size())
    out << "<p>The graph draws the " << drawn << " busiest of the " << report.links.size()
        << " links, and the boards they join; "
        << (link_rows.size() < report.links.size() ? "the JSON and CSV reports"
                                                   : "the tables below")
        << " list them all.</p>\n";
  if (!report.links.empty()) {
    out << "<div class=\"graph\" id=\"graph\">\n" << svg << "\n</div>\n</section>\n";
  }
  WriteSection(
      "links", "Links", report.links, [&] { WriteLinks(report, link_rows, plotted, out); }, out);
  WriteSection(
      "plots", "Slow links over time", slow, [&] { WritePlots(slow, out); }, out);
  WriteSection(
      "boards", "Boards", report.stations, [&] { WriteBoards(report, out); }, out);
  WriteSection(
      "loops", "Loops", report.loops, [&] { WriteLoops(report, out); }, out);
  WriteSection(
      "homes", "Homes", report.homes, [&] { WriteHomes(report, out); }, out);
  WriteSection(
      "origins", "Origins", report.origins, [&] { WriteOrigins(report, out); }, out);
  WriteSection(
      "unparsed", "Unparsed lines", report.unparsed, [&] { WriteUnparsed(report, out); }, out);
  out << "</body>\n</html>\n";
}

void RenderHtml(const Report& report, std::ostream& out) {
  WriteHtmlPage(report, DotToSvg(NetworkDot(report)), out);
}

}  // namespace paths
