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
};

struct GeneratedNetwork {
  std::vector<std::string> calls;  // the network's boards, then the outposts
  std::vector<double> offsets;     // the truth, per board: its clock minus the true time
  // Per directed link (calls), the true delay of every trip taken over it, in seconds.
  std::map<std::pair<std::string, std::string>, std::vector<double>> true_delays;
  std::vector<Path> paths;  // stamps in UTC, whole minutes of each board's own clock
};

GeneratedNetwork GenerateNetwork(const NetworkShape& shape);

// One board's day of mail, as its exports give it: the paths of the messages that reached it
// (each ending with its own hop) from the boards that forward to it in a tree around it, most of
// it from the busiest few boards, some of it by a second way, stamped in UTC with whole minutes.
struct DayShape {
  int boards = 150;           // the board itself, "GB0AAA", and the boards around it
  std::int64_t paths = 1000;  // messages it got that day
  double second_way = 0.1;    // the share of messages whose first hop goes another way
  std::int64_t start = 1732449600 - 86400;  // the day's first second
  std::uint32_t seed = 1;
};
std::vector<Path> BusyDay(const DayShape& shape);

}  // namespace paths::testing
