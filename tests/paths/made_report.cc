/*
 * Fills link and station reports from a few arguments and fixed rules, so a test can compose a
 * Report, have it judged in one expression and cut a piece out of rendered text.
 */
#include "paths/made_report.h"

#include <utility>

#include "trackr-paths/analysis/judgement.h"

namespace paths::testing {

LinkReport Link(std::string from, std::string to, std::int64_t count, double median_s,
                std::optional<double> corrected_s, std::int64_t last_seen) {
  LinkReport link;
  link.from = std::move(from);
  link.to = std::move(to);
  link.count = count;
  link.min_s = median_s / 2;
  link.median_s = median_s;
  link.p90_s = median_s * 2;
  link.median_corrected_s = corrected_s;
  link.last_seen = last_seen;
  link.samples = {{last_seen, median_s}};
  return link;
}

StationReport Station(std::string call, std::string address, std::optional<double> offset_s) {
  StationReport station{std::move(call), std::move(address), 1, offset_s, {}};
  station.paths = 1;
  return station;
}

Report Judged(Report report) {
  Judge(report);
  return report;
}

std::string Between(const std::string& text, const std::string& before, const std::string& after) {
  std::size_t start = text.find(before);
  if (start == text.npos) return "(none)";
  start += before.size();
  // With no `after` behind `start`, find gives npos; the count is then larger than what is left,
  // and substr stops at the end of the text.
  return text.substr(start, text.find(after, start) - start);
}

}  // namespace paths::testing
