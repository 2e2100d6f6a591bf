#include "paths/small_network.h"

#include "trackr-paths/analysis/judgement.h"

namespace paths {

namespace {

constexpr std::int64_t kDay = 86400;
// Texts a station on the air could send: each would run a script or fetch a file if it
// reached the page as markup, and either shows as an error in a browser.
constexpr char kHostileCall[] = "<img src=x onerror=console.error(1)>";
constexpr char kHostileTitle[] = "<script>console.error(\"injected\")</script> & \"more\"";

LinkReport Link(const char* from, const char* to, std::int64_t count, double min_s, double median_s,
                double p90_s, std::optional<double> median_corrected_s, std::int64_t last_seen) {
  LinkReport link;
  link.from = from;
  link.to = to;
  link.count = count;
  link.min_s = min_s;
  link.median_s = median_s;
  link.p90_s = p90_s;
  link.median_corrected_s = median_corrected_s;
  link.last_seen = last_seen;
  link.samples = {{last_seen, median_s}};
  return link;
}

}  // namespace

Report SmallNetwork() {
  Report report;
  report.now = kSmallNetworkNow;
  report.since_days = 30;
  report.stale_days = 14;
  report.stations = {
      {"DB0ZZZ", "#BAY.DEU.EU", 3, -40.0, {}},
      {"GB7XYZ", "#24.GBR.EU", 20, 720.0, {{"skew", 4}, {"zone-local", 1}}},
      {"N0AAA", "#NE.USA.NOAM", 40, 0.0, {}},
      {"N0BBB", "#NE.USA.NOAM", 25, 30.0, {{"no-zone", 2}}},
      {"N0CCC", "#SE.USA.NOAM", 12, std::nullopt, {}},
      {kHostileCall, "[\"'&]", 1, std::nullopt, {}},
  };
  for (StationReport& station : report.stations) station.paths = station.messages;
  report.stations[2].paths = 43;  // three of N0AAA's messages came two ways
  LinkReport slow =
      Link("GB7XYZ", "N0BBB", 6, 3600, 10800, 14400, 10080, kSmallNetworkNow - kDay / 2);
  slow.slower = true;
  slow.week_median_s = 20400;
  slow.month_median_s = 8400;
  // Four weeks, slower towards the end.
  slow.samples.clear();
  for (int i = 0; i < 6; ++i) {
    slow.samples.push_back({kSmallNetworkNow - (27 - 5 * i) * kDay, 3600.0 + i * i * 1200.0});
  }
  LinkReport stale =
      Link("DB0ZZZ", "N0BBB", 3, 1500, 2400, 3000, std::nullopt, kSmallNetworkNow - 20 * kDay);
  stale.stale = true;
  stale.samples = {{kSmallNetworkNow - 29 * kDay, 1500}, {kSmallNetworkNow - 20 * kDay, 2400}};
  report.links = {
      slow,
      stale,
      Link("N0CCC", "N0AAA", 12, 600, 1500, 2700, std::nullopt, kSmallNetworkNow - 3600),
      Link("N0BBB", "N0AAA", 25, 60, 240, 600, 210, kSmallNetworkNow - 1800),
      Link(kHostileCall, "N0CCC", 1, 90, 90, 90, std::nullopt, kSmallNetworkNow - 2 * kDay),
      // Stamped two hours before it left: N0CCC's clock, which nothing else times, is fast.
      Link("N0CCC", "N0BBB", 4, -7140, -7080, -7020, std::nullopt, kSmallNetworkNow - 7200),
  };
  report.loops = {{"12345_N0AAA",
                   "N0USR",
                   kHostileTitle,
                   "N0AAA",
                   {"N0AAA", "N0BBB", "N0AAA"},
                   kSmallNetworkNow - 3 * kDay}};
  report.homes = {{"G4ABC", "GB7XYZ", "#24.GBR.EU", kSmallNetworkNow - kDay},
                  {"N0USR", "N0AAA", "#NE.USA.NOAM", kSmallNetworkNow - 3 * kDay}};
  report.origins = {{"GB7XYZ", 6, 11000, 15000}, {"N0AAA", 30, 300, 1200}};
  report.unparsed = {
      {"exports/ECHO.IN", 14, "R:2411 </code><script>console.error('x')</script>"},
      {"exports/ECHO.IN", 22, "R:241124/0927Z @:DB0ZZZ [M\xFCnchen] \t$:1_DB0ZZZ"},
      {"fbb/mail/mail1/m_17.mes", 0, "no send line"},
  };
  Judge(report);
  return report;
}

}  // namespace paths
