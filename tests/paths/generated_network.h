// A forwarding network made up from a seed, with every clock's offset and every trip's true
// delay known: what the analysis is checked against, and what the benchmark feeds it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "trackr-paths/analysis/model.h"

namespace paths::testing {

// Two boards beside the network: the first sends to the second, one way only, and neither
// does anything else, so no clock of theirs can be placed.
struct Island {
  double from_offset = 0, to_offset = 0;  // their clocks' offsets (s)
};

struct NetworkShape {
  int boards = 60;
  int pairs = 150;       // pairs of boards with a link; a spanning tree of them goes both ways
  double one_way = 0.2;  // the share of the other pairs that carry mail one way only
  int outposts = 0;      // more boards that only send, one way, to one board of the network
  std::int64_t paths = 20000;
  int max_hops = 6;  // a path has 2 to this many hops, fewer where the walk gets stuck
  std::uint32_t seed = 1;
  std::int64_t start = 1732449600 - 60 * 86400;      // the paths start in the 60 days to this+60d
  std::vector<std::pair<int, double>> wrong_clocks;  // board number, its clock's offset (s)
  bool keep_true_delays = true;
  // The regions of the boards' hierarchical addresses ("NJ.USA.NOAM"), each holding a block of
  // consecutive boards, which a share `local` of the links keeps within (the spanning tree's
  // too, but for each region's first board). None: every board somewhere in "GBR.EU", each
  // link between any two.
  std::vector<std::string> regions;
  double local = 0.8;

  // Faults to find, by board number: the first way out of each of these boards gets slower in
  // the last week (its queue two hours longer on average), or goes quiet for the last 20 days.
  std::vector<int> slower_from, stale_from;
  std::vector<Island> islands;  // boards after the outposts
  int loops = 0;                // paths that go to a neighbour and come back
  double second_way = 0;        // the share of messages that come a second way too
};

struct GeneratedNetwork {
  std::vector<std::string> calls;      // the network's boards, then the outposts
  std::vector<double> offsets;         // the truth, per board: its clock minus the true time
  std::vector<std::string> addresses;  // per board, as its routing lines write it
  // Per directed link (calls), the true delay of every trip taken over it, in seconds.
  std::map<std::pair<std::string, std::string>, std::vector<double>> true_delays;
  std::vector<Path> paths;  // stamps in UTC, whole minutes of each board's own clock
  // The faults planted, as (from, to) calls, and the boards the loops came back to.
  std::vector<std::pair<std::string, std::string>> slower, stale;
  std::vector<std::string> looped;
  // Per call, the messages that passed it (by key) and the paths; kept with the true delays.
  std::map<std::string, std::int64_t> messages_at, paths_at;
};

GeneratedNetwork GenerateNetwork(const NetworkShape& shape);

// One board's day of mail, as its exports give it: the paths of the messages that reached it
// (each ending with its own hop) from the boards that forward to it in a tree around it, most of
// it from the busiest few boards, some of it by a second way, stamped in UTC with whole minutes.
struct DayShape {
  int boards = 150;           // the board itself, "GA0AAA", and the boards around it
  std::int64_t paths = 1000;  // messages it got that day
  double second_way = 0.1;    // the share of messages whose first hop goes another way
  std::int64_t start = 1732449600 - 86400;  // the day's first second
  std::uint32_t seed = 1;
};
std::vector<Path> BusyDay(const DayShape& shape);

// The network the HTML report's graph is measured on: 60 boards in 11 regions of three
// continents, 300 links (150 pairs, both ways), a few clocks wrong, two links slower and one
// stale.
NetworkShape RegionalShape();

}  // namespace paths::testing
