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
  std::int64_t messages = 0;             // messages it handled, each once by its key
  std::optional<double> clock_offset_s;  // its clock minus the true time; none when unknown
  std::vector<std::pair<std::string, std::int64_t>> anomalies;  // name, count; by name
  // Its stamps that no right clock writes (after the report's time, or too early: see
  // analysis.h), left out of every figure, and the one furthest from the report's time.
  std::int64_t stamps_out_of_time = 0;
  std::int64_t furthest_stamp = 0;
  std::int64_t paths = 0;  // paths it is in: a message that came here two ways counts twice
  // Timed one way only: the offset is the bound those trips set, and the clock is at least
  // that far off (the estimate takes a clock as right unless a trip says it cannot be).
  bool clock_at_least = false;
  // The judgement (see judgement.h): its clock is off by more than kNotableClockOffset, or it
  // wrote stamps out of time.
  bool clock_wrong = false;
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
  // What `slower` compared, corrected where `median_corrected_s` is: the medians of the last
  // week and of the last 30 days; none where the week has too few trips to tell.
  std::optional<double> week_median_s, month_median_s;

  // The judgements (see judgement.h), which every format shows as they are.
  // The median the link is ranked and judged by: `median_corrected_s` where both clocks are
  // known, else `median_s` as stamped (0 for a link with no timed trip).
  double delay_s = 0;
  // A clock fault: `delay_s` is below zero, which no trip takes. The value is how far `from`'s
  // clock is ahead of `to`'s at least: one of the two is off by that much or more.
  std::optional<double> clock_fault_s;
  bool slow = false;   // `delay_s` is kSlowLink or more
  bool worst = false;  // among the kWorstLinks slowest
  bool drawn = false;  // the graph draws it: every link, or the kGraphLinks busiest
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

// What a line of the needs-attention part is about, in the order the part lists them.
enum class Concern {
  kNoForwardedMail,  // no link at all: no message came from another board
  kOnlyBoard,        // station: a board seen while no link is, its own users' mail
  kNoAddress,        // station: such a board, whose routing lines name no address
  kSlower,           // link: slower this week
  kStale,            // link: not seen for the stale days
  kClock,            // station: `clock_wrong`
  kClockFault,       // link: `clock_fault_s`
  kLoop,             // loop: the newest at its board; count: the loops at that board
  kUnparsed,         // unparsed: the first line of a shape; count: the lines of that shape
  kUnreadable,       // unparsed: the first file that could not be read for a reason; count:
                     // the files
};

// One thing for a sysop to look at first, named by its place in the report's list of what
// the concern is about (links, stations, loops or unparsed).
struct Attention {
  Concern concern = Concern::kNoForwardedMail;
  std::size_t index = 0;
  std::int64_t count = 0;
};

struct Report {
  std::int64_t now = 0;
  int since_days = 0;  // 0: all of the store
  int stale_days = 14;
  std::vector<StationReport> stations;
  // The worst first: by `delay_s`, the highest first; then the clock faults, the furthest
  // first; then the untimed; ties by name.
  std::vector<LinkReport> links;
  std::vector<LoopReport> loops;
  std::vector<HomeReport> homes;
  std::vector<OriginReport> origins;
  std::vector<Unparsed> unparsed;
  // What needs a look, by concern in the enum's order; empty when all is well.
  std::vector<Attention> attention;
};

}  // namespace paths
