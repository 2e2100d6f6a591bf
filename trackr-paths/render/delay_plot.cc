/*
 * Draws one link's delays over time as an SVG figure inside the HTML report. WantsPlot picks the
 * links that get one, and WriteDelayPlot must be given only links with samples, for it reads the
 * earliest and latest without a check. It thins the samples with DrawnSamples, rounds the delay
 * range out to whole steps, and maps times and delays to SVG units through x_of and y_of. Grid and
 * axes are written first, then the joining line, then the dots, since SVG paints later elements
 * over earlier ones.
 */
#include "trackr-paths/render/delay_plot.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>

#include "trackr-paths/render/format.h"
#include "trackr-paths/render/html_text.h"
#include "trackr-paths/render/network_dot.h"
#include "trackr-paths/text/stamp.h"

namespace paths {
namespace {

using html::Fixed;
using html::Html;

// In SVG units. The margins hold the labels and leave 600 - 70 - 20 = 510 by 240 - 14 - 46 = 180
// for the plot itself.
constexpr double kPlotWidth = 600, kPlotHeight = 240;
constexpr double kPlotLeft = 70, kPlotRight = 20, kPlotTop = 14, kPlotBottom = 46;

// The smallest of the steps people count delays in that cuts `span` into at most `most` parts.
double DelayStep(double span, int most) {
  // Must stay in ascending order, as the first step that fits is taken. A span of 3600 with at
  // most 5 parts passes over 600 (6 parts) and gives 900 (4 parts).
  constexpr std::array<double, 16> kSteps = {
      10, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600, 43200, 86400, 172800, 604800};
  for (double step : kSteps) {
    if (span / step <= most) return step;
  }
  // Past five weeks, for `most` of 5, the step is a whole number of weeks: 40 days need 1.14 weeks
  // a part, so the step is 2 weeks.
  return std::ceil(span / most / 604800) * 604800;
}

// Chosen as in DelayStep, but from an hour up, and in whole days beyond the table: 500 days in 5
// parts give steps of 100 days.
double TimeStep(double span, int most) {
  constexpr std::array<double, 10> kSteps = {3600,   3 * 3600,  6 * 3600,   12 * 3600,  86400,
                                             172800, 7 * 86400, 14 * 86400, 28 * 86400, 91 * 86400};
  for (double step : kSteps) {
    if (span / step <= most) return step;
  }
  return std::ceil(span / most / 86400) * 86400;
}

// "2024-10-31" on steps of days, "10-31 09:00" on shorter ones.
std::string TimeTick(std::int64_t when, double step) {
  // The fields are counted from the "T": the five characters before it are "10-31", the five after
  // it "09:00".
  const std::string iso = IsoStamp(when);  // "2024-10-31T09:00:00Z"
  const std::size_t time = iso.find('T');
  if (step >= 86400) return iso.substr(0, time);
  return iso.substr(time - 5, 5) + " " + iso.substr(time + 1, 5);
}

}  // namespace

bool WantsPlot(const LinkReport& link) {
  // The test for samples keeps the rule that WriteDelayPlot relies on.
  return !link.samples.empty() && (link.slower || link.slow);
}

std::vector<DelaySample> DrawnSamples(const std::vector<DelaySample>& samples) {
  if (samples.size() <= kPlotPoints) return samples;
  std::vector<DelaySample> drawn;
  // Each stretch gives at most two samples, so no more than kPlotPoints are drawn.
  const std::size_t stretches = kPlotPoints / 2;
  for (std::size_t stretch = 0; stretch < stretches; ++stretch) {
    // Multiplying before dividing makes the stretches meet without gap or overlap: 10 samples in 4
    // stretches would begin at 0, 2, 5 and 7. None is empty, since there are more samples than
    // stretches.
    const auto begin =
        samples.begin() + static_cast<std::ptrdiff_t>(stretch * samples.size() / stretches);
    const auto end =
        samples.begin() + static_cast<std::ptrdiff_t>((stretch + 1) * samples.size() / stretches);
    auto [fastest, slowest] = std::minmax_element(
        begin, end,
        [](const DelaySample& a, const DelaySample& b) { return a.delay_s < b.delay_s; });
    // Compares positions, not delays: the two go out in the order they had in `samples`, or the
    // joining line would run backwards.
    if (slowest < fastest) std::swap(fastest, slowest);
    drawn.push_back(*fastest);
    // Both iterators are the same in a stretch of one sample, which is then drawn once.
    if (slowest != fastest) drawn.push_back(*slowest);
  }
  return drawn;
}

void WriteDelayPlot(const LinkReport& link, std::ostream& out) {
  const std::vector<DelaySample> samples = DrawnSamples(link.samples);
  auto [first, last] = std::minmax_element(
      samples.begin(), samples.end(),
      [](const DelaySample& a, const DelaySample& b) { return a.when < b.when; });
  double t0 = static_cast<double>(first->when), t1 = static_cast<double>(last->when);
  if (t1 - t0 < 3600) t0 -= 1800, t1 += 1800;  // one moment still needs a width to stand in
  // The axis takes in at least 0 to 60 seconds, and goes below 0 only for a negative delay.
  double low = 0, high = 60;
  for (const DelaySample& sample : samples) {
    low = std::min(low, sample.delay_s);
    high = std::max(high, sample.delay_s);
  }
  double y_step = DelayStep(high - low, 5);
  // Rounded outwards so that both ends fall on grid lines: with delays from 0 to 4000 the step is
  // 900 and `high` becomes 4500.
  low = std::floor(low / y_step) * y_step;
  high = std::ceil(high / y_step) * y_step;
  if (high <= low) high = low + y_step;

  const double width = kPlotWidth - kPlotLeft - kPlotRight;
  const double height = kPlotHeight - kPlotTop - kPlotBottom;
  // The widening above keeps t1 - t0 from being 0 here; a lone sample lands in the middle, at 70 +
  // 510 / 2 = 325.
  auto x_of = [&](double when) { return kPlotLeft + (when - t0) / (t1 - t0) * width; };
  // SVG's y grows downwards, so `low` lies at 194, the bottom, and `high` at 14.
  auto y_of = [&](double delay) {
    return kPlotTop + height - (delay - low) / (high - low) * height;
  };
  const std::string bottom = Fixed(kPlotTop + height, 1), right = Fixed(kPlotLeft + width, 1);

  std::string id = ElementId(link.from) + "-" + ElementId(link.to);
  std::string title = Html(link.from) + " → " + Html(link.to);
  out << "<figure class=\"plot\" id=\"plot-" << id << "\">\n<figcaption>" << title << ": "
      << Counted(link.count, "message") << ", median " << Duration(link.median_s) << ", 90% "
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
    // The half step of slack in the loop's bound keeps the line at `high` even if the repeated
    // additions end slightly above it.
    std::string y = Fixed(y_of(delay), 1);
    out << "<line x1=\"" << Fixed(kPlotLeft, 1) << "\" y1=\"" << y << "\" x2=\"" << right
        << "\" y2=\"" << y << "\" stroke=\"#e0e0e0\"/><text x=\"" << Fixed(kPlotLeft - 6, 1)
        << "\" y=\"" << Fixed(y_of(delay) + 4, 1) << "\" font-size=\"11\" text-anchor=\"end\">"
        << Duration(delay) << "</text>\n";
  }
  // The time axis: ticks on whole steps of UTC time.
  double x_step = TimeStep(t1 - t0, 5);
  // Starts at the first multiple of the step, counted from the epoch, that is not before t0: with
  // steps of 3 hours and t0 at 09:20, the first tick is 12:00.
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
  const char* colour = LinkColour(link);
  // The title inside each circle is what browsers show as a tooltip, here the sample's time and
  // delay.
  for (const DelaySample& sample : samples) {
    out << "<circle class=\"sample\" cx=\"" << Fixed(x_of(static_cast<double>(sample.when)), 1)
        << "\" cy=\"" << Fixed(y_of(sample.delay_s), 1) << "\" r=\"3\" fill=\"" << colour
        << "\"><title>" << Stamp(sample.when) << ": " << Duration(sample.delay_s)
        << "</title></circle>\n";
  }
  out << "</svg>\n</figure>\n";
}

}  // namespace paths
