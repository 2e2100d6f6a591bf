// What trackr-paths reads of a message's routing block: its lines as parsed, the path they
// give, and the lines that could not be read. The readers and the store make these; the analysis
// takes them one path at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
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
  // "" for a path this board saw; else the board whose bulletin reported it, and then only the
  // hops' stations, addresses and stamps are known (the message's key is "=" and its hash).
  std::string reported_by;
};

}  // namespace paths
