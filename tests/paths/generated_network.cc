#include "generated_network.h"

#include <cmath>
#include <random>
#include <set>

namespace paths::testing {

namespace {

constexpr std::int64_t kMinute = 60;
constexpr std::int64_t kSpan = 60 * 86400;

// The standard fixes mt19937's numbers but not its distributions': the transforms are written
// out, so one seed gives one network with every standard library.
class Random {
 public:
  explicit Random(std::uint32_t seed) : engine_(seed) {}
  double Unit() { return (engine_() >> 5) * (1.0 / 134217728.0); }  // [0, 1)
  int Below(int n) { return static_cast<int>(Unit() * n); }
  double Between(double low, double high) { return low + (high - low) * Unit(); }
  double Exponential(double mean) { return -mean * std::log(1 - Unit()); }

 private:
  std::mt19937 engine_;
};

struct Way {
  int to = 0;
  double base = 0;        // the fastest a trip can be, the same both ways
  double extra_mean = 0;  // the mean of what queues and schedules add to it
};

std::string CallOf(int board) {
  // Two letters, a digit, three letters: "GB1AAA", unique for every number under 17,576,000.
  std::string call = "GB0AAA";
  call[5] = static_cast<char>('A' + board % 26);
  call[4] = static_cast<char>('A' + board / 26 % 26);
  call[3] = static_cast<char>('A' + board / 676 % 26);
  call[2] = static_cast<char>('0' + board / 17576 % 10);
  call[1] = static_cast<char>('A' + board / 175760 % 26);
  return call;
}

}  // namespace

GeneratedNetwork GenerateNetwork(const NetworkShape& shape) {
  Random random(shape.seed);
  GeneratedNetwork network;
  const int boards = shape.boards + shape.outposts;
  for (int board = 0; board < boards; ++board) network.calls.push_back(CallOf(board));
  network.offsets.assign(boards, 0.0);
  for (const auto& [board, offset] : shape.wrong_clocks) network.offsets[board] = offset;

  // A board's region, and the first board and the count of boards of each region.
  const int regions = static_cast<int>(shape.regions.size());
  auto region_of = [&](int board) {
    return regions == 0 ? 0 : std::min(board, shape.boards - 1) * regions / shape.boards;
  };
  std::vector<int> first(regions + 1, shape.boards);
  for (int board = shape.boards - 1; board >= 0; --board) first[region_of(board)] = board;
  for (int board = 0; board < boards; ++board) {
    network.addresses.push_back(regions == 0 ? "#" + std::to_string(board % 7) + ".GBR.EU"
                                             : "#" + std::to_string(board % 3 + 1) + "." +
                                                   shape.regions[region_of(board)]);
  }

  std::vector<std::vector<Way>> ways(boards);
  std::set<std::pair<int, int>> linked;
  auto link = [&](int a, int b, bool both, double base, double extra_low, double extra_high) {
    linked.insert({std::min(a, b), std::max(a, b)});
    ways[a].push_back({b, base, random.Between(extra_low, extra_high)});
    if (both) ways[b].push_back({a, base, random.Between(extra_low, extra_high)});
  };
  // Draws in statements of their own: the order of a call's arguments is the compiler's.
  for (int board = 1; board < shape.boards; ++board) {
    const int region_first = first[region_of(board)];
    const int other = regions == 0 || region_first == board
                          ? random.Below(board)
                          : region_first + random.Below(board - region_first);
    const double base = random.Between(60, 1200);
    link(board, other, true, base, 300, 3600);
  }
  for (int pairs = shape.boards - 1; pairs < shape.pairs;) {
    const int a = random.Below(shape.boards);
    int b = random.Below(shape.boards);
    if (regions != 0 && random.Unit() < shape.local) {
      const int region = region_of(a);
      b = first[region] + random.Below(first[region + 1] - first[region]);
    }
    if (a == b || linked.count({std::min(a, b), std::max(a, b)})) continue;
    const bool both = random.Unit() >= shape.one_way;
    const double base = random.Between(60, 1200);
    link(a, b, both, base, 300, 3600);
    ++pairs;
  }
  // An outpost's link is fast, so the one-way bound on its clock is close.
  for (int outpost = shape.boards; outpost < boards; ++outpost) {
    const int hub = random.Below(shape.boards);
    link(outpost, hub, false, 30, 60, 120);
  }

  std::vector<char> visited(boards, 0);
  std::vector<int> route;
  network.paths.reserve(static_cast<std::size_t>(shape.paths));
  for (std::int64_t number = 0; number < shape.paths; ++number) {
    const int length = 2 + random.Below(shape.max_hops - 1);
    route.assign(1, random.Below(boards));
    std::fill(visited.begin(), visited.end(), 0);
    visited[route[0]] = 1;
    double now = static_cast<double>(shape.start) + random.Between(0, kSpan);
    std::vector<double> times = {now};
    std::vector<const Way*> open;
    while (static_cast<int>(route.size()) < length) {
      open.clear();
      for (const Way& way : ways[route.back()]) {
        if (!visited[way.to]) open.push_back(&way);
      }
      if (open.empty()) break;
      const Way& way = *open[random.Below(static_cast<int>(open.size()))];
      const double delay = way.base + random.Exponential(way.extra_mean);
      if (shape.keep_true_delays) {
        network.true_delays[{network.calls[route.back()], network.calls[way.to]}].push_back(delay);
      }
      now += delay;
      route.push_back(way.to);
      times.push_back(now);
      visited[way.to] = 1;
    }

    Path path;
    path.message_key = "M" + std::to_string(number);
    path.sender = "N" + std::to_string(number % 50) + "USR";
    path.title = "test";
    path.seen = static_cast<std::int64_t>(now);
    for (std::size_t i = 0; i < route.size(); ++i) {
      RouteLine hop;
      hop.station = network.calls[route[i]];
      hop.address = network.addresses[route[i]];
      const double clock = times[i] + network.offsets[route[i]];
      hop.stamp = static_cast<std::int64_t>(std::floor(clock / kMinute)) * kMinute;
      hop.zone = Zone::kUtc;
      path.hops.push_back(std::move(hop));
    }
    network.paths.push_back(std::move(path));
  }
  return network;
}

NetworkShape RegionalShape() {
  NetworkShape shape;
  shape.boards = 60;
  shape.pairs = 150;
  shape.one_way = 0;
  shape.regions = {"NJ.USA.NOAM", "NY.USA.NOAM", "CA.USA.NOAM", "TX.USA.NOAM",
                   "ON.CAN.NOAM", "GBR.EU",      "DEU.EU",      "FRA.EU",
                   "NLD.EU",      "ITA.EU",      "NSW.AUS.OCEA"};
  shape.wrong_clocks = {{4, 3600}, {23, -1800}, {47, 7200}};
  return shape;
}

}  // namespace paths::testing
