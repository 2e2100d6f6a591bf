#include "trackr-paths/analysis/analysis.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <map>
#include <numeric>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "base/ascii.h"

namespace paths {

namespace {

constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::min();
constexpr double kInfinite = std::numeric_limits<double>::infinity();

// Stamps are whole minutes: a link's fastest round trip is never known closer than this, so an
// estimate from a short round trip counts more, but not without bound.
constexpr double kStampResolution = 60;

using BoardId = std::int32_t;

// Whether a stamp is one a right clock could have written at all (see kFutureSlack).
bool InTime(std::int64_t stamp, std::int64_t now) {
  return stamp >= kEarliestStamp && stamp <= now + kFutureSlack;
}

// A stamp that says when in UTC: local times are hours off by an unknown amount.
bool Timed(const RouteLine& hop, std::int64_t now) {
  return hop.stamp.has_value() && hop.zone != Zone::kLocal && InTime(*hop.stamp, now);
}

// When a path was last handled: its newest stamp, else (none, or out of time) when it was
// ingested.
std::int64_t PathTime(const Path& path, std::int64_t now) {
  return !path.hops.empty() && path.hops.back().stamp && InTime(*path.hops.back().stamp, now)
             ? *path.hops.back().stamp
             : path.seen;
}

// How far above the others `later` stands, as the rank-sum (Mann-Whitney U) statistic in
// standard deviations: each later delay counts the earlier ones below it, a tie as half. Both
// sorted. The variance is the one without ties, which only makes ties count for less.
double RankSumZ(const std::vector<double>& later, const std::vector<double>& earlier) {
  if (later.empty() || earlier.empty()) return 0;
  double u = 0;
  for (double delay : later) {
    const auto below = std::lower_bound(earlier.begin(), earlier.end(), delay);
    const auto above = std::upper_bound(below, earlier.end(), delay);
    u += static_cast<double>(below - earlier.begin()) + static_cast<double>(above - below) / 2;
  }
  const double n1 = static_cast<double>(later.size()), n2 = static_cast<double>(earlier.size());
  return (u - n1 * n2 / 2) / std::sqrt(n1 * n2 * (n1 + n2 + 1) / 12);
}

double Median(const std::vector<double>& sorted) {
  const std::size_t n = sorted.size();
  return n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

// The nearest-rank percentile: the smallest value with at least 90% of them at or below it.
double Percentile90(const std::vector<double>& sorted) {
  const std::size_t rank = (9 * sorted.size() + 9) / 10;
  return sorted[rank - 1];
}

struct Board {
  std::string call;
  std::string address;
  std::int64_t address_when = kNever;
  std::int64_t paths = 0;
  std::int64_t last_path = -1;  // the path last counted in `paths`: each path counts once
  std::map<std::string, std::int64_t> anomalies;
  std::vector<double> trips;  // end-to-end delays of the paths it is the origin of
  std::int64_t out_of_time = 0, furthest = 0;
};

struct Link {
  BoardId from = 0, to = 0;
  std::int64_t count = 0;
  std::int64_t last_seen = kNever;
  std::vector<DelaySample> samples;
};

struct Sender {
  std::string home, address;
  std::int64_t home_when = kNever;
  std::int64_t last_seen = kNever;
};

// One pair of boards as the clock estimate sees it: the fastest trip each way (raw, so the
// offsets are in it), infinite where no trip was timed that way.
struct BoardPair {
  BoardId a = 0, b = 0;  // a < b
  double a_to_b = kInfinite, b_to_a = kInfinite;
};

// A measurement of off[b] - off[a] and how much it counts.
struct Measurement {
  BoardId a = 0, b = 0;
  double value = 0, weight = 0;
};

// Least squares on the measurements: the x that minimises sum weight * (x[b] - x[a] - value)^2,
// by conjugate gradients on the graph's weighted Laplacian. It is singular (adding a constant
// to a connected part changes nothing), but the right-hand side lies in its range, so from 0
// the iteration stays on the solution with no constant added; each part is anchored later.
std::vector<double> LeastSquares(std::size_t boards, const std::vector<Measurement>& measured) {
  auto laplacian = [&](const std::vector<double>& x, std::vector<double>& out) {
    std::fill(out.begin(), out.end(), 0.0);
    for (const Measurement& m : measured) {
      const double flow = m.weight * (x[m.b] - x[m.a]);
      out[m.b] += flow;
      out[m.a] -= flow;
    }
  };
  auto dot = [](const std::vector<double>& u, const std::vector<double>& v) {
    return std::inner_product(u.begin(), u.end(), v.begin(), 0.0);
  };

  std::vector<double> x(boards, 0.0), r(boards, 0.0);
  for (const Measurement& m : measured) {
    r[m.b] += m.weight * m.value;
    r[m.a] -= m.weight * m.value;
  }
  std::vector<double> p = r, ap(boards, 0.0);
  double rr = dot(r, r);
  const double done = rr * 1e-24;
  const std::size_t rounds = 4 * boards + 100;
  for (std::size_t round = 0; round < rounds && rr > done; ++round) {
    laplacian(p, ap);
    const double curvature = dot(p, ap);
    if (curvature <= 0) break;
    const double step = rr / curvature;
    for (std::size_t i = 0; i < boards; ++i) {
      x[i] += step * p[i];
      r[i] -= step * ap[i];
    }
    const double next = dot(r, r);
    for (std::size_t i = 0; i < boards; ++i) p[i] = r[i] + next / rr * p[i];
    rr = next;
  }
  return x;
}

BoardId Root(std::vector<BoardId>& parent, BoardId id) {
  while (parent[id] != id) id = parent[id] = parent[parent[id]];
  return id;
}

// Each board's clock minus the true time, and whether that is a one-way bound (the clock at
// least that far off).
struct Offsets {
  std::vector<std::optional<double>> offsets;
  std::vector<bool> at_least;
};

// The offsets from the fastest trips of the links; see the manual page's REPORT section for the
// method in words.
Offsets EstimateOffsets(std::size_t boards, const std::vector<Link>& links) {
  std::map<std::pair<BoardId, BoardId>, BoardPair> pairs;
  for (const Link& link : links) {
    if (link.samples.empty() || link.from == link.to) continue;
    double fastest = kInfinite;
    for (const DelaySample& sample : link.samples) fastest = std::min(fastest, sample.delay_s);
    const BoardId a = std::min(link.from, link.to), b = std::max(link.from, link.to);
    BoardPair& pair = pairs[{a, b}];
    pair.a = a;
    pair.b = b;
    (link.from == a ? pair.a_to_b : pair.b_to_a) = fastest;
  }

  // Both ways timed: off[b] - off[a] lies in [-b_to_a, a_to_b]; the middle is the estimate, and
  // a narrow interval (a fast round trip) makes a better one.
  std::vector<Measurement> measured;
  std::vector<BoardId> parent(boards);
  std::iota(parent.begin(), parent.end(), 0);
  for (const auto& [ends, pair] : pairs) {
    if (pair.a_to_b == kInfinite || pair.b_to_a == kInfinite) continue;
    const double half_round_trip = std::max(0.0, (pair.a_to_b + pair.b_to_a) / 2);
    const double spread = 1 + half_round_trip / kStampResolution;
    measured.push_back({pair.a, pair.b, (pair.a_to_b - pair.b_to_a) / 2, 1 / (spread * spread)});
    parent[Root(parent, pair.a)] = Root(parent, pair.b);
  }
  const std::vector<double> solved = LeastSquares(boards, measured);

  // Most clocks are right: in each connected part, the board in the middle of the order is
  // taken as right and the others are offsets from it (the lower middle when the count is even).
  std::vector<std::optional<double>> offsets(boards);
  std::vector<bool> at_least(boards, false);
  std::vector<bool> linked(boards, false);
  for (const Measurement& m : measured) linked[m.a] = linked[m.b] = true;
  std::map<BoardId, std::vector<BoardId>> parts;
  for (std::size_t id = 0; id < boards; ++id) {
    if (linked[id]) parts[Root(parent, static_cast<BoardId>(id))].push_back(id);
  }
  for (const auto& [root, members] : parts) {
    std::vector<double> values;
    for (BoardId id : members) values.push_back(solved[id]);
    auto middle = values.begin() + static_cast<std::ptrdiff_t>((values.size() - 1) / 2);
    std::nth_element(values.begin(), middle, values.end());
    for (BoardId id : members) offsets[id] = solved[id] - *middle;
  }

  // Timed one way only: off[to] - off[from] <= fastest. A board with nothing better is taken as
  // right unless such bounds from boards already placed say otherwise; then it goes to the
  // nearest bound. Rounds, so that what a round places is only used by the next.
  for (bool placed = true; placed;) {
    placed = false;
    std::vector<double> low(boards, -kInfinite), high(boards, kInfinite);
    std::vector<bool> bounded(boards, false);
    for (const auto& [ends, pair] : pairs) {
      auto bound = [&](BoardId from, BoardId to, double fastest) {
        if (fastest == kInfinite) return;
        if (offsets[from] && !offsets[to]) {
          high[to] = std::min(high[to], *offsets[from] + fastest);
          bounded[to] = true;
        } else if (offsets[to] && !offsets[from]) {
          low[from] = std::max(low[from], *offsets[to] - fastest);
          bounded[from] = true;
        }
      };
      bound(pair.a, pair.b, pair.a_to_b);
      bound(pair.b, pair.a, pair.b_to_a);
    }
    for (std::size_t id = 0; id < boards; ++id) {
      if (!bounded[id]) continue;
      offsets[id] = low[id] <= high[id] ? std::clamp(0.0, low[id], high[id])
                                        : (low[id] + high[id]) / 2;  // they disagree
      at_least[id] = low[id] <= high[id] && *offsets[id] != 0;
      placed = true;
    }
  }
  return {std::move(offsets), std::move(at_least)};
}

}  // namespace

struct PathAnalysis::State {
  AnalysisSettings settings;
  std::unordered_map<std::string, BoardId> board_ids;
  std::vector<Board> boards;
  std::unordered_map<std::uint64_t, std::size_t> link_ids;
  std::vector<Link> links;
  std::map<std::string, Sender> senders;
  std::vector<LoopReport> loops;
  // Each keyed path's key (a hash of it) and where its boards start in `path_boards`, the
  // boards of every keyed path, each once a path. A message that came two ways is in two
  // paths, and a board on both counts it once: the few keys found twice at the end say which.
  std::vector<std::pair<std::uint64_t, std::size_t>> keyed_paths;
  std::vector<BoardId> path_boards;
  std::int64_t paths = 0;
  std::vector<BoardId> ids;  // the path at hand, as board ids; kept to spare allocations

  BoardId BoardOf(const std::string& call) {
    auto [at, added] = board_ids.try_emplace(call, static_cast<BoardId>(boards.size()));
    if (added) {
      boards.emplace_back();
      boards.back().call = call;
    }
    return at->second;
  }

  Link& LinkOf(BoardId from, BoardId to) {
    const std::uint64_t key = static_cast<std::uint64_t>(static_cast<std::uint32_t>(from)) << 32 |
                              static_cast<std::uint32_t>(to);
    auto [at, added] = link_ids.try_emplace(key, links.size());
    if (added) {
      links.emplace_back();
      links.back().from = from;
      links.back().to = to;
    }
    return links[at->second];
  }

  // Each board's messages: its paths, less the second and later paths of a key it was on before.
  std::vector<std::int64_t> MessagesPerBoard() {
    std::vector<std::int64_t> messages(boards.size());
    for (std::size_t id = 0; id < boards.size(); ++id) messages[id] = boards[id].paths;
    std::vector<std::pair<std::uint64_t, std::size_t>>& keyed = keyed_paths;
    // Where each keyed path's boards end: where the next one's start.
    std::vector<std::size_t> ends(keyed.size());
    for (std::size_t i = 0; i < keyed.size(); ++i) {
      ends[i] = i + 1 < keyed.size() ? keyed[i + 1].second : path_boards.size();
    }
    std::vector<std::size_t> order(keyed.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [&](std::size_t x, std::size_t y) { return keyed[x].first < keyed[y].first; });
    std::vector<BoardId> seen;
    for (std::size_t first = 0; first < order.size();) {
      std::size_t last = first + 1;
      while (last < order.size() && keyed[order[last]].first == keyed[order[first]].first) ++last;
      if (last - first > 1) {
        seen.clear();
        for (std::size_t n = first; n < last; ++n) {
          const std::size_t i = order[n];
          seen.insert(seen.end(), path_boards.begin() + keyed[i].second,
                      path_boards.begin() + ends[i]);
        }
        std::sort(seen.begin(), seen.end());
        for (std::size_t n = 1; n < seen.size(); ++n) {
          if (seen[n] == seen[n - 1]) --messages[seen[n]];
        }
      }
      first = last;
    }
    keyed = {};
    path_boards = {};
    return messages;
  }

  // The board a path loops at: this board's own call before the top, else the first board
  // seen a second time; "" when it does not loop.
  std::string LoopAt(const Path& path) const {
    const std::size_t n = path.hops.size();
    if (!settings.board.empty()) {
      for (std::size_t i = 0; i + 1 < n; ++i) {
        if (path.hops[i].station == settings.board) return settings.board;
      }
    }
    for (std::size_t j = 1; j < n; ++j) {
      for (std::size_t i = 0; i < j; ++i) {
        if (ids[i] == ids[j]) return path.hops[j].station;
      }
    }
    return "";
  }
};

PathAnalysis::PathAnalysis(AnalysisSettings settings) : state_(std::make_unique<State>()) {
  settings.board = trackr::AsciiUpperCase(settings.board);
  state_->settings = std::move(settings);
}

PathAnalysis::~PathAnalysis() = default;

void PathAnalysis::Add(const Path& path) {
  State& s = *state_;
  if (path.hops.empty()) return;
  const std::int64_t now = s.settings.now;
  const std::int64_t when = PathTime(path, now);
  const std::int64_t number = s.paths++;
  if (!path.message_key.empty()) {
    s.keyed_paths.emplace_back(std::hash<std::string>{}(path.message_key), s.path_boards.size());
  }

  s.ids.clear();
  for (const RouteLine& hop : path.hops) {
    const BoardId id = s.BoardOf(hop.station);
    s.ids.push_back(id);
    Board& board = s.boards[id];
    if (board.last_path != number) {
      board.last_path = number;
      ++board.paths;
      if (!path.message_key.empty()) s.path_boards.push_back(id);
    }
    if (!hop.address.empty() && when >= board.address_when) {
      board.address = hop.address;
      board.address_when = when;
    }
    for (const std::string& name : hop.anomalies) ++board.anomalies[name];
    if (hop.stamp && !InTime(*hop.stamp, now)) {
      // Stamps and the report's time are years 0 to 9999: no difference overflows.
      auto distance = [now](std::int64_t stamp) { return stamp > now ? stamp - now : now - stamp; };
      if (board.out_of_time++ == 0 || distance(*hop.stamp) > distance(board.furthest)) {
        board.furthest = *hop.stamp;
      }
    }
  }

  for (std::size_t i = 0; i + 1 < path.hops.size(); ++i) {
    const RouteLine& lower = path.hops[i];
    const RouteLine& upper = path.hops[i + 1];
    Link& link = s.LinkOf(s.ids[i], s.ids[i + 1]);
    ++link.count;
    const bool upper_in_time = upper.stamp && InTime(*upper.stamp, now);
    link.last_seen = std::max(link.last_seen, upper_in_time ? *upper.stamp : when);
    if (Timed(lower, now) && Timed(upper, now)) {
      link.samples.push_back({*upper.stamp, static_cast<double>(*upper.stamp - *lower.stamp)});
    }
  }

  const RouteLine& origin = path.hops.front();
  const RouteLine& top = path.hops.back();
  if (path.hops.size() >= 2 && Timed(origin, now) && Timed(top, now)) {
    s.boards[s.ids.front()].trips.push_back(static_cast<double>(*top.stamp - *origin.stamp));
  }

  if (!path.sender.empty()) {
    Sender& sender = s.senders[path.sender];
    if (when >= sender.home_when) {
      sender.home = origin.station;
      sender.address = origin.address;
      sender.home_when = when;
    }
    sender.last_seen = std::max(sender.last_seen, when);
  }

  if (std::string station = s.LoopAt(path); !station.empty()) {
    LoopReport loop;
    loop.message_key = path.message_key;
    loop.sender = path.sender;
    loop.title = path.title;
    loop.station = std::move(station);
    loop.when = when;
    const std::size_t hops = path.hops.size();
    for (std::size_t i = 0; i < hops; ++i) {
      if (i == kLoopEnds && hops > 2 * kLoopEnds) i = hops - kLoopEnds;
      loop.path.push_back(path.hops[i].station);
    }
    loop.left_out = static_cast<std::int64_t>(hops - loop.path.size());
    s.loops.push_back(std::move(loop));
  }
}

Report PathAnalysis::Finish(std::vector<Unparsed> unparsed) {
  State& s = *state_;
  const AnalysisSettings& settings = s.settings;
  Report report;
  report.now = settings.now;
  report.since_days = settings.since_days;
  report.stale_days = settings.stale_days;

  const Offsets estimate = EstimateOffsets(s.boards.size(), s.links);
  const std::vector<std::optional<double>>& offsets = estimate.offsets;

  const std::vector<std::int64_t> messages = s.MessagesPerBoard();

  for (std::size_t id = 0; id < s.boards.size(); ++id) {
    Board& board = s.boards[id];
    report.stations.push_back({.call = board.call,
                               .address = board.address,
                               .messages = messages[id],
                               .clock_offset_s = offsets[id],
                               .anomalies = {board.anomalies.begin(), board.anomalies.end()},
                               .stamps_out_of_time = board.out_of_time,
                               .furthest_stamp = board.furthest,
                               .paths = board.paths,
                               .clock_at_least = estimate.at_least[id]});
    if (!board.trips.empty()) {
      std::sort(board.trips.begin(), board.trips.end());
      report.origins.push_back({.origin = board.call,
                                .count = static_cast<std::int64_t>(board.trips.size()),
                                .median_s = Median(board.trips),
                                .p90_s = Percentile90(board.trips)});
    }
  }

  const std::int64_t stale_before = settings.now - settings.stale_days * kDay;
  std::vector<double> delays, week, month, before;
  for (Link& link : s.links) {
    LinkReport out;
    out.from = s.boards[link.from].call;
    out.to = s.boards[link.to].call;
    out.count = link.count;
    out.last_seen = link.last_seen;
    out.stale = link.last_seen < stale_before;
    std::stable_sort(link.samples.begin(), link.samples.end(),
                     [](const DelaySample& x, const DelaySample& y) { return x.when < y.when; });
    if (!link.samples.empty()) {
      delays.clear();
      for (const DelaySample& sample : link.samples) delays.push_back(sample.delay_s);
      std::sort(delays.begin(), delays.end());
      out.min_s = delays.front();
      out.median_s = Median(delays);
      out.p90_s = Percentile90(delays);

      // The clocks' share of every raw delay on this link: the far end's offset minus the near's.
      double shift = 0;
      if (offsets[link.from] && offsets[link.to]) {
        shift = *offsets[link.to] - *offsets[link.from];
        out.median_corrected_s = out.median_s - shift;
      }
      week.clear();
      before.clear();
      for (const DelaySample& sample : link.samples) {
        if (sample.when < settings.now - kSlowerMonth) continue;
        (sample.when >= settings.now - kSlowerWeek ? week : before)
            .push_back(sample.delay_s - shift);
      }
      if (static_cast<int>(week.size()) >= kSlowerSamples) {
        std::sort(week.begin(), week.end());
        std::sort(before.begin(), before.end());
        month.resize(week.size() + before.size());
        std::merge(week.begin(), week.end(), before.begin(), before.end(), month.begin());
        const double recent = Median(week), usual = Median(month);
        out.week_median_s = recent;
        out.month_median_s = usual;
        out.slower = recent > kSlowerRatio * usual && recent - usual >= kSlowerMargin &&
                     RankSumZ(week, before) >= kSlowerZ;
      }
    }
    out.samples = std::move(link.samples);
    report.links.push_back(std::move(out));
  }

  std::sort(report.stations.begin(), report.stations.end(),
            [](const StationReport& x, const StationReport& y) { return x.call < y.call; });
  std::sort(report.origins.begin(), report.origins.end(),
            [](const OriginReport& x, const OriginReport& y) {
              if (x.median_s != y.median_s) return x.median_s > y.median_s;
              return x.origin < y.origin;
            });
  report.loops = std::move(s.loops);
  std::stable_sort(report.loops.begin(), report.loops.end(),
                   [](const LoopReport& x, const LoopReport& y) {
                     if (x.when != y.when) return x.when > y.when;
                     return x.message_key < y.message_key;
                   });
  for (const auto& [call, sender] : s.senders) {
    report.homes.push_back({.sender = call,
                            .home = sender.home,
                            .address = sender.address,
                            .last_seen = sender.last_seen});
  }
  report.unparsed = std::move(unparsed);
  Judge(report);
  return report;
}

}  // namespace paths
