// Which links get a plot of their delays, and what the plot draws of them.
#include "trackr-paths/render/delay_plot.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "paths/made_report.h"
#include "paths/small_network.h"
#include "test_support.h"

namespace paths {
namespace {

using testing::Judged;
using testing::Link;
using trackr::testing::CountOf;

constexpr std::int64_t kNow = kSmallNetworkNow;  // 2024-11-24 12:00Z
constexpr std::int64_t kDay = 86400;

std::string Plot(const LinkReport& link) {
  std::ostringstream out;
  WriteDelayPlot(link, out);
  return out.str();
}

TEST(DelayPlot, PlotsTheLinksThatAreSlowOrGotSlower) {
  // Every case below gets these same samples, so "fast" also shows that a single delay of 8000
  // seconds does not earn a plot.
  const std::vector<DelaySample> three = {
      {kNow - 3 * kDay, 600}, {kNow - 2 * kDay, 900}, {kNow - kDay, 8000}};
  // A corrected delay, where there is one, decides over the stamped one: 10800 stamped but 3600
  // corrected gets no plot, 3600 stamped but 7200 corrected gets one. The limit therefore lies
  // above 3600 and no higher than 7200 seconds.
  const struct {
    const char* what;
    LinkReport link;
    bool slower;
    bool plotted;
  } cases[] = {
      {"marked slower", Link("A", "B", 3, 900, std::nullopt, kNow), true, true},
      {"slow as stamped", Link("A", "B", 3, 7200, std::nullopt, kNow), false, true},
      {"slow only as stamped", Link("A", "B", 3, 10800, 3600, kNow), false, false},
      {"slow once corrected", Link("A", "B", 3, 3600, 7200, kNow), false, true},
      {"fast", Link("A", "B", 3, 900, std::nullopt, kNow), false, false},
  };
  for (const auto& c : cases) {
    Report report;
    report.links = {c.link};
    report.links[0].slower = c.slower;
    report.links[0].samples = three;
    // The mark and the samples must be set before this, since the checks read the link from the
    // report Judged returns.
    const Report judged = Judged(report);
    const LinkReport& link = judged.links[0];
    EXPECT_EQ(WantsPlot(link), c.plotted) << c.what;
    if (!c.plotted) continue;
    const std::string plot = Plot(link);
    EXPECT_TRUE(plot.starts_with("<figure class=\"plot\" id=\"plot-A-B\">")) << c.what;
    EXPECT_EQ(CountOf(plot, "<circle class=\"sample\""), three.size()) << c.what;
    EXPECT_NE(plot.find(">delay</text>"), plot.npos) << c.what;
    EXPECT_NE(plot.find(">time (UTC)</text>"), plot.npos) << c.what;
  }

  // A link without samples has nothing to plot, however slow.
  Report report;
  // 9000 seconds and the slower mark would each earn a plot, so only the missing samples can
  // prevent it.
  report.links = {Link("A", "B", 3, 9000, std::nullopt, kNow)};
  report.links[0].slower = true;
  report.links[0].samples.clear();
  EXPECT_FALSE(WantsPlot(Judged(report).links[0]));
}

// Ten thousand delays: the plot draws the fastest and the slowest of each stretch, the outliers
// among them, and says so.
TEST(DelayPlot, ManyDelaysKeepTheirOutliers) {
  LinkReport link = Link("A", "B", 10000, 900, std::nullopt, kNow);
  link.samples.clear();
  for (int i = 0; i < 10000; ++i) {
    // Ordinary delays stay between 600 and 696 seconds, so these two stand alone.
    const double delay = i == 4321 ? 90000 : i == 8765 ? -3000 : 600 + i % 97;
    link.samples.push_back({kNow - 20 * kDay + i * 60, delay});
  }
  const std::string plot = Plot(link);
  // Drawing every 50th sample from the first would also give 200 points but skip both 4321 and
  // 8765, so the count needs the two title checks below.
  EXPECT_EQ(CountOf(plot, "<circle class=\"sample\""), kPlotPoints);
  // 90000 seconds are 25 hours, hence 1d01h; the -3000 below must keep its sign.
  EXPECT_NE(plot.find(": 1d01h</title>"), plot.npos) << "the slowest is drawn";
  EXPECT_NE(plot.find(": -50m00s</title>"), plot.npos) << "the fastest is drawn";
  EXPECT_NE(plot.find("; 200 of its 10000 delays drawn, the fastest and the slowest of each "
                      "stretch of time</figcaption>"),
            plot.npos);
}

}  // namespace
}  // namespace paths
