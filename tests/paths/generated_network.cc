#include "generated_network.h"

#include <algorithm>
#include <cmath>
#include <limits>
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

constexpr double kNever = std::numeric_limits<double>::infinity();

struct Way {
  int to = 0;
  double base = 0;              // the fastest a trip can be, the same both ways
  double extra_mean = 0;        // the mean of what queues and schedules add to it
  double quiet_from = kNever;   // no trip leaves on it from then on
  double slower_from = kNever;  // from then on, its queue is `slower_by` longer on average
  double slower_by = 0;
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
  const int islanders = 2 * static_cast<int>(shape.islands.size());
  const int boards = shape.boards + shape.outposts + islanders;
  for (int board = 0; board < boards; ++board) network.calls.push_back(CallOf(board));
  network.offsets.assign(boards, 0.0);
  for (const auto& [board, offset] : shape.wrong_clocks) network.offsets[board] = offset;
  const int first_islander = shape.boards + shape.outposts;
  for (std::size_t i = 0; i < shape.islands.size(); ++i) {
    network.offsets[first_islander + 2 * i] = shape.islands[i].from_offset;
    network.offsets[first_islander + 2 * i + 1] = shape.islands[i].to_offset;
  }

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
  for (int outpost = shape.boards; outpost < first_islander; ++outpost) {
    const int hub = random.Below(shape.boards);
    link(outpost, hub, false, 30, 60, 120);
  }
  for (int islander = first_islander; islander < boards; islander += 2) {
    link(islander, islander + 1, false, 30, 60, 120);
  }

  const double end = static_cast<double>(shape.start + kSpan);
  for (int board : shape.slower_from) {
    Way& way = ways[board].front();
    way.slower_from = end - 7 * 86400;
    way.slower_by = 7200;
    network.slower.push_back({network.calls[board], network.calls[way.to]});
  }
  for (int board : shape.stale_from) {
    Way& way = ways[board].front();
    way.quiet_from = end - 20 * 86400;
    network.stale.push_back({network.calls[board], network.calls[way.to]});
  }

  std::vector<char> visited(boards, 0);
  std::vector<const Way*> open;
  // A trip over `way` leaving at `now`, its true delay kept.
  auto travel = [&](int from, const Way& way, double now) {
    const double queue = way.extra_mean + (now >= way.slower_from ? way.slower_by : 0);
    const double delay = way.base + random.Exponential(queue);
    if (shape.keep_true_delays) {
      network.true_delays[{network.calls[from], network.calls[way.to]}].push_back(delay);
    }
    return delay;
  };
  // A walk of up to `length` boards from `origin`, each board once: the boards and the times.
  auto walk = [&](int origin, double now, int length, std::vector<int>& route,
                  std::vector<double>& times) {
    route.assign(1, origin);
    times.assign(1, now);
    std::fill(visited.begin(), visited.end(), 0);
    visited[origin] = 1;
    while (static_cast<int>(route.size()) < length) {
      open.clear();
      for (const Way& way : ways[route.back()]) {
        if (!visited[way.to] && now < way.quiet_from) open.push_back(&way);
      }
      if (open.empty()) break;
      const Way& way = *open[random.Below(static_cast<int>(open.size()))];
      now += travel(route.back(), way, now);
      route.push_back(way.to);
      times.push_back(now);
      visited[way.to] = 1;
    }
  };
  auto path_of = [&](const std::string& key, std::int64_t number, const std::vector<int>& route,
                     const std::vector<double>& times) {
    Path path;
    path.message_key = key;
    path.sender = "N" + std::to_string(number % 50) + "USR";
    path.title = "test";
    path.seen = static_cast<std::int64_t>(times.back());
    for (std::size_t i = 0; i < route.size(); ++i) {
      RouteLine hop;
      hop.station = network.calls[route[i]];
      hop.address = network.addresses[route[i]];
      const double clock = times[i] + network.offsets[route[i]];
      hop.stamp = static_cast<std::int64_t>(std::floor(clock / kMinute)) * kMinute;
      hop.zone = Zone::kUtc;
      path.hops.push_back(std::move(hop));
    }
    return path;
  };

  std::vector<int> route;
  std::vector<double> times;
  network.paths.reserve(static_cast<std::size_t>(shape.paths));
  for (std::int64_t number = 0; number < shape.paths; ++number) {
    const int length = 2 + random.Below(shape.max_hops - 1);
    const int origin = random.Below(boards);
    const double now = static_cast<double>(shape.start) + random.Between(0, kSpan);
    walk(origin, now, length, route, times);
    const std::string key = "M" + std::to_string(number);
    network.paths.push_back(path_of(key, number, route, times));
    // The same message from the same board, sent on a second way as well.
    if (shape.second_way > 0 && random.Unit() < shape.second_way) {
      walk(origin, now, length, route, times);
      network.paths.push_back(path_of(key, number, route, times));
    }
  }

  // To a neighbour that sends back, and back: the origin twice in one path.
  for (int number = 0; number < shape.loops; ++number) {
    int origin = random.Below(shape.boards);
    const Way* out = nullptr;
    const Way* back = nullptr;
    for (; !back; origin = (origin + 1) % shape.boards) {
      for (const Way& way : ways[origin]) {
        for (const Way& home : ways[way.to]) {
          if (home.to == origin && !back) out = &way, back = &home;
        }
      }
      if (back) break;
    }
    const double now = end - random.Between(86400, 2 * 86400);
    route = {origin, out->to, origin};
    times = {now};
    times.push_back(times.back() + travel(origin, *out, times.back()));
    times.push_back(times.back() + travel(out->to, *back, times.back()));
    network.paths.push_back(path_of("LOOP" + std::to_string(number), number, route, times));
    network.looped.push_back(network.calls[origin]);
  }

  std::set<std::pair<std::string, std::string>> passed;  // (key, call)
  for (const Path& path : shape.keep_true_delays ? network.paths : std::vector<Path>{}) {
    std::set<std::string> calls;
    for (const RouteLine& hop : path.hops) calls.insert(hop.station);
    for (const std::string& call : calls) {
      ++network.paths_at[call];
      if (passed.insert({path.message_key, call}).second) ++network.messages_at[call];
    }
  }
  return network;
}

std::vector<Path> BusyDay(const DayShape& shape) {
  Random random(shape.seed);
  // Board 0 is the board itself; every other forwards to one nearer it, over a link of its own
  // speed, and its users post as much as its rank in a Zipf law says.
  std::vector<int> toward(shape.boards, 0);
  std::vector<double> base(shape.boards, 0);
  std::vector<double> weight(shape.boards, 0);
  double weights = 0;
  for (int board = 1; board < shape.boards; ++board) {
    toward[board] = random.Below(board);
    base[board] = random.Between(60, 1800);
    weight[board] = 1.0 / board;
    weights += weight[board];
  }
  std::vector<Path> day;
  for (std::int64_t number = 0; number < shape.paths; ++number) {
    double pick = random.Unit() * weights;
    int origin = 1;
    while (origin + 1 < shape.boards && (pick -= weight[origin]) > 0) ++origin;
    std::vector<int> route = {origin};
    // A second way: the first hop to another board nearer, the rest as usual from there.
    if (origin > 1 && random.Unit() < shape.second_way) route.push_back(random.Below(origin));
    while (route.back() != 0) route.push_back(toward[route.back()]);
    double now = static_cast<double>(shape.start) + random.Between(0, 86400);
    Path path;
    path.message_key = std::to_string(number) + "_" + CallOf(origin);
    path.sender = "N" + std::to_string(number % 300) + "USR";
    path.title = "day";
    for (std::size_t i = 0; i < route.size(); ++i) {
      if (i > 0) now += base[route[i - 1]] + random.Exponential(300);
      RouteLine hop;
      hop.station = CallOf(route[i]);
      hop.address = "#" + std::to_string(route[i] % 40) + ".GBR.EU";
      hop.stamp = static_cast<std::int64_t>(std::floor(now / kMinute)) * kMinute;
      hop.zone = Zone::kUtc;
      path.hops.push_back(std::move(hop));
    }
    path.seen = *path.hops.back().stamp;
    day.push_back(std::move(path));
  }
  std::sort(day.begin(), day.end(), [](const Path& a, const Path& b) { return a.seen < b.seen; });
  return day;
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
  shape.slower_from = {10, 30};
  shape.stale_from = {50};
  return shape;
}

}  // namespace paths::testing
