// The network's health from the paths of messages: per link, per board and per origin. Paths
// are fed one at a time, as the store streams them; what is kept is per link (its delay
// samples), per board and per sender, never the paths themselves.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "trackr-paths/analysis/judgement.h"
#include "trackr-paths/analysis/model.h"

namespace paths {

constexpr std::int64_t kDay = 86400;

// A link is slower when its last week's delays have a median above kSlowerRatio times the
// last month's (the week included), by at least kSlowerMargin, from at least kSlowerSamples
// in the week, and the week's delays stand above the rest of the month's by more than chance
// would put them: a one-sided rank-sum test (Mann-Whitney) at kSlowerZ. The margin is there
// because stamps are whole minutes: a link of one minute that takes two is not slower in any
// way a sysop cares about. The test is there because a queue's delays spread widely: a week
// of a dozen trips has a median half again above the month's on one link in twenty by chance
// alone, and a report of a hundred links would call five of them slower every day.
constexpr std::int64_t kSlowerWeek = 7 * kDay;
constexpr std::int64_t kSlowerMonth = 30 * kDay;
constexpr int kSlowerSamples = 3;
constexpr double kSlowerRatio = 1.5;
constexpr double kSlowerMargin = 300;
constexpr double kSlowerZ = 3.1;  // one-sided, about one link in a thousand by chance

// A stamp no right clock can have written is a fault of the board that wrote it: one more than
// kFutureSlack after the report's time (a clock minutes or hours fast is an offset, which the
// estimate measures; a day ahead is a wrong date or year), or one before kEarliestStamp
// (1980-01-01, the first year a two-digit stamp names; no packet mail was forwarded before).
// Its hop counts as traffic, but the stamp is in no figure: no delay, no last seen, no plot, no
// clock estimate; its board is named with the clocks instead.
constexpr std::int64_t kFutureSlack = kDay;
constexpr std::int64_t kEarliestStamp = 315532800;

struct AnalysisSettings {
  std::int64_t now = 0;  // seconds, UTC: what "stale" and "the last week" count back from
  int since_days = 0;    // recorded in the report only: the store already chose the paths
  int stale_days = 14;
  std::string board;  // this board's call ("" when not given): before the top, it is a loop
};

class PathAnalysis {
 public:
  explicit PathAnalysis(AnalysisSettings settings);
  ~PathAnalysis();
  PathAnalysis(const PathAnalysis&) = delete;
  PathAnalysis& operator=(const PathAnalysis&) = delete;

  void Add(const Path& path);

  // The report of every path added so far, with `unparsed` as the store gave them, judged
  // (judgement.h). The analysis is spent afterwards (its samples move into the report).
  Report Finish(std::vector<Unparsed> unparsed);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace paths
