#include "trackr-paths/analysis/judgement.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <set>
#include <tuple>
#include <vector>

namespace paths {

namespace {

bool Timed(const LinkReport& link) { return !link.samples.empty(); }

// The order of the links: the slowest timed ones first, then the clock faults (the furthest
// apart first), then those with no timed trip; ties by name, so the order is the same however
// the links came.
bool WorseFirst(const LinkReport& x, const LinkReport& y) {
  auto rank = [](const LinkReport& link) { return !Timed(link) ? 2 : link.clock_fault_s ? 1 : 0; };
  if (rank(x) != rank(y)) return rank(x) < rank(y);
  const double x_by = x.clock_fault_s.value_or(x.delay_s),
               y_by = y.clock_fault_s.value_or(y.delay_s);
  if (x_by != y_by) return x_by > y_by;
  return std::tie(x.from, x.to) < std::tie(y.from, y.to);
}

void JudgeStations(Report& report) {
  for (StationReport& station : report.stations) {
    station.clock_wrong = WrongByOffset(station) || station.stamps_out_of_time > 0;
  }
}

void JudgeLinks(Report& report) {
  for (LinkReport& link : report.links) {
    link.delay_s = Timed(link) ? link.median_corrected_s.value_or(link.median_s) : 0;
    link.clock_fault_s.reset();
    if (Timed(link) && link.delay_s < 0) link.clock_fault_s = -link.delay_s;
    link.slow = Timed(link) && !link.clock_fault_s && link.delay_s >= kSlowLink;
  }
  std::sort(report.links.begin(), report.links.end(), WorseFirst);

  std::size_t ranked = 0;
  for (LinkReport& link : report.links) {
    link.worst = Timed(link) && !link.clock_fault_s && ranked++ < kWorstLinks;
    link.drawn = report.links.size() <= kGraphLinks;
  }
  if (report.links.size() > kGraphLinks) {
    // The busiest, and of two as busy the slower: the order above breaks the ties.
    std::vector<std::size_t> busiest(report.links.size());
    std::iota(busiest.begin(), busiest.end(), 0);
    std::stable_sort(busiest.begin(), busiest.end(), [&](std::size_t x, std::size_t y) {
      return report.links[x].count > report.links[y].count;
    });
    for (std::size_t i = 0; i < kGraphLinks; ++i) report.links[busiest[i]].drawn = true;
  }
}

bool HasAnomaly(const StationReport& station, std::string_view name) {
  return std::any_of(station.anomalies.begin(), station.anomalies.end(),
                     [&](const auto& anomaly) { return anomaly.first == name; });
}

void ListAttention(Report& report) {
  std::vector<Attention>& attention = report.attention;
  attention.clear();
  auto add = [&](Concern concern, std::size_t index, std::int64_t count = 0) {
    attention.push_back({concern, index, count});
  };

  // A store with no link has nothing to show but why: the boards seen are this board's own
  // users' mail, and one whose lines give no address says so for the reader.
  if (report.links.empty()) {
    add(Concern::kNoForwardedMail, 0);
    for (std::size_t i = 0; i < report.stations.size(); ++i) add(Concern::kOnlyBoard, i);
    for (std::size_t i = 0; i < report.stations.size(); ++i) {
      if (HasAnomaly(report.stations[i], "no-address")) add(Concern::kNoAddress, i);
    }
  }

  for (std::size_t i = 0; i < report.links.size(); ++i) {
    if (report.links[i].slower) add(Concern::kSlower, i);
  }
  // The newest silence first: the one a sysop may still catch.
  std::vector<std::size_t> stale;
  for (std::size_t i = 0; i < report.links.size(); ++i) {
    if (report.links[i].stale) stale.push_back(i);
  }
  std::stable_sort(stale.begin(), stale.end(), [&](std::size_t x, std::size_t y) {
    return report.links[x].last_seen > report.links[y].last_seen;
  });
  for (std::size_t i : stale) add(Concern::kStale, i);

  // The furthest off first, then those that wrote stamps out of time, the most first.
  std::vector<std::size_t> clocks;
  for (std::size_t i = 0; i < report.stations.size(); ++i) {
    if (report.stations[i].clock_wrong) clocks.push_back(i);
  }
  auto off = [&](std::size_t i) {
    const StationReport& station = report.stations[i];
    return WrongByOffset(station) ? std::fabs(*station.clock_offset_s) : -1.0;
  };
  std::stable_sort(clocks.begin(), clocks.end(), [&](std::size_t x, std::size_t y) {
    if (off(x) != off(y)) return off(x) > off(y);
    return report.stations[x].stamps_out_of_time > report.stations[y].stamps_out_of_time;
  });
  for (std::size_t i : clocks) add(Concern::kClock, i);
  for (std::size_t i = 0; i < report.links.size(); ++i) {
    const LinkReport& link = report.links[i];
    if (link.clock_fault_s && *link.clock_fault_s > kNotableClockOffset) {
      add(Concern::kClockFault, i);
    }
  }

  // One line a board that loops, by its newest loop (the loops are the newest first).
  std::map<std::string, std::size_t> loop_line;
  for (std::size_t i = 0; i < report.loops.size(); ++i) {
    auto [at, added] = loop_line.try_emplace(report.loops[i].station, attention.size());
    if (added) add(Concern::kLoop, i);
    ++attention[at->second].count;
  }

  // One line a shape of line not understood, the commonest first, and one a reason a file
  // could not be read.
  std::map<std::string, std::size_t> shape_line;
  std::vector<Attention> shapes;
  for (std::size_t i = 0; i < report.unparsed.size(); ++i) {
    const Unparsed& line = report.unparsed[i];
    const std::string shape = line.line == 0 ? "\n" + line.text : ShapeOf(line.text);
    auto [at, added] = shape_line.try_emplace(shape, shapes.size());
    if (added) shapes.push_back({line.line == 0 ? Concern::kUnreadable : Concern::kUnparsed, i, 0});
    ++shapes[at->second].count;
  }
  std::stable_sort(shapes.begin(), shapes.end(), [](const Attention& x, const Attention& y) {
    if (x.concern != y.concern) return x.concern < y.concern;
    return x.count > y.count;
  });
  attention.insert(attention.end(), shapes.begin(), shapes.end());
}

}  // namespace

bool WrongByOffset(const StationReport& station) {
  return station.clock_offset_s && std::fabs(*station.clock_offset_s) > kNotableClockOffset;
}

std::string ShapeOf(std::string_view line) {
  std::string shape;
  auto kind = [](char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return 'a';
    if (c >= '0' && c <= '9') return '9';
    if (c == ' ' || c == '\t') return ' ';
    if (c < 0x20 || c > 0x7E) return '?';
    return c;
  };
  for (char c : line) {
    const char k = kind(c);
    const bool run = k == 'a' || k == '9' || k == ' ';
    if (run && !shape.empty() && shape.back() == k) continue;
    shape += k;
  }
  return shape;
}

void Judge(Report& report) {
  JudgeStations(report);
  JudgeLinks(report);
  ListAttention(report);
}

}  // namespace paths
