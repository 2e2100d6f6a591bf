// What trackr-paths knows of a forwarding network: routing lines as parsed, the paths messages
// took, and what a report computes from them. The store fills it, the analysis reads it, the
// renderers print it; none of them needs the others' insides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace paths {

// How a routing line's time stamp says its zone: "Z"/"z" (UTC), "l" (local: kept out of delay
// figures) or nothing at all (older boards: taken as UTC).
enum class Zone { kUtc, kLocal, kNone };

// One "R:" line, parsed. Anomalies are short names, listed in the manual page.
struct RouteLine {
  std::string station;                // the board's call sign, upper case: "GE8PZT"
  std::string address;                // the hierarchical address as written after the call:
                                      // "#24.GBR.EU" (empty when the line has none)
  std::optional<std::int64_t> stamp;  // seconds since 1970-01-01 UTC; none when unreadable
  Zone zone = Zone::kNone;
  std::string number;    // "#:2315" or "2315@": the board's message number
  std::string bid;       // "$:..." (empty when absent)
  std::string qth;       // inside "[...]", bytes as written (may hold 80h-FFh)
  std::string software;  // the rest: "XrLin504a", "BPQ6.0.24", "obcm1.07b5"
  std::vector<std::string> anomalies;
};

// A routing line that could not be read, named by where it was found.
struct Unparsed {
  std::string file;
  std::int64_t line = 0;  // 1-based; 0 for "the whole file"
  std::string text;       // the line (or the reason for a file)
};

// One path of one message: its hops bottom-up as they travelled, hops[0] the origin board
// (the bottom R: line), hops.back() the newest (the top line).
struct Path {
  std::string message_key;  // the BID, else a digest of sender, title and routing lines
  std::string sender;       // call sign from the send line or the From: line ("" if unknown)
  std::string title;
  std::int64_t seen = 0;  // when it was ingested (seconds, UTC)
  std::vector<RouteLine> hops;
};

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
