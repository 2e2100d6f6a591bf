// What a report of a forwarding network computes from the paths messages took (text/routing.h).
// The analysis fills it, the renderers print it; neither needs the other's insides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "trackr-paths/text/routing.h"

namespace paths {

// What a report computes (see analysis.h); every time is seconds since 1970-01-01 UTC and
// every delay is seconds, raw unless its name says corrected.
struct StationReport {
  std::string call;
  std::string address;                   // the last address seen for it
  std::int64_t messages = 0;             // paths it appears in
  std::optional<double> clock_offset_s;  // its clock minus the true time; none when unknown
  std::vector<std::pair<std::string, std::int64_t>> anomalies;  // name, count; by name
  // Its stamps that no right clock writes (after the report's time, or too early: see
  // analysis.h), left out of every figure, and the one furthest from the report's time.
  std::int64_t stamps_out_of_time = 0;
  std::int64_t furthest_stamp = 0;
};

struct DelaySample {
  std::int64_t when = 0;  // the stamp of the upper hop
  double delay_s = 0;     // raw
};

struct LinkReport {
  std::string from;  // the board of the lower R: line
  std::string to;    // the board of the line above it
  std::int64_t count = 0;
  double min_s = 0, median_s = 0, p90_s = 0;
  std::optional<double> median_corrected_s;  // none when either clock offset is unknown
  std::int64_t last_seen = 0;
  bool stale = false;                // not seen for the stale days
  bool slower = false;               // the last week's median well above the month's
  std::vector<DelaySample> samples;  // for the plots, oldest first
};

// A loop's path is listed by at most this many calls at each end; a message that went round
// and round holds thousands of routing lines, and the ones between are only counted.
inline constexpr std::size_t kLoopEnds = 8;

struct LoopReport {
  std::string message_key;
  std::string sender;
  std::string title;
  std::string station;  // the board seen twice, or this board's own call
  // The calls, origin first: all of them, or the first kLoopEnds and the last kLoopEnds with
  // `left_out` more between them.
  std::vector<std::string> path;
  std::int64_t when = 0;
  std::int64_t left_out = 0;
};

struct HomeReport {
  std::string sender;
  std::string home;     // the board of the message's bottom routing line
  std::string address;  // its hierarchical address there
  std::int64_t last_seen = 0;
};

struct OriginReport {
  std::string origin;  // the board of the bottom routing line
  std::int64_t count = 0;
  double median_s = 0, p90_s = 0;  // from the bottom hop to the top one, raw
};

struct Report {
  std::int64_t now = 0;
  int since_days = 0;  // 0: all of the store
  int stale_days = 14;
  std::vector<StationReport> stations;
  std::vector<LinkReport> links;  // the worst first (highest median), then by name
  std::vector<LoopReport> loops;
  std::vector<HomeReport> homes;
  std::vector<OriginReport> origins;
  std::vector<Unparsed> unparsed;
};

}  // namespace paths
