// A paths bulletin of a busy board's day: 500 or 1,000 messages from the 150 boards around it, made
// from its paths in memory, and as trackr-paths share makes it, from a store that holds the day
// (the store opened and checked, the paths since the last share read, the bulletin made and
// written). And a board's first share, of a month in its store, of which the bulletin tells what
// fits. Counters: the bulletin's bytes (CR LF counted), the paths told of those to tell.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "paths/generated_network.h"
#include "trackr-paths/ingest.h"
#include "trackr-paths/store/store.h"
#include "trackr-paths/text/bulletin.h"
#include "trackr-paths/text/stamp.h"

namespace {

constexpr std::int64_t kNow = 1732449600;  // the end of the day
constexpr std::int64_t kDaySeconds = 86400;

std::vector<paths::Path> DayOf(std::int64_t messages, int days = 1) {
  paths::testing::DayShape shape;
  shape.paths = messages;
  shape.start = kNow - days * kDaySeconds;
  std::vector<paths::Path> day = paths::testing::BusyDay(shape);
  // Spread over the days asked for, as the store keeps them: by their newest stamp.
  if (days > 1) {
    for (std::size_t i = 0; i < day.size(); ++i) {
      const std::int64_t shift = static_cast<std::int64_t>(i % days) * kDaySeconds;
      for (paths::RouteLine& hop : day[i].hops) *hop.stamp += shift;
    }
  }
  return day;
}

void Counters(benchmark::State& state, const paths::Bulletin& bulletin, std::size_t bytes) {
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["told"] = static_cast<double>(bulletin.paths.size());
  state.counters["of"] = static_cast<double>(bulletin.of_paths);
  state.counters["boards"] = static_cast<double>(bulletin.boards.size());
}

// The board's own paths of the day, "GA0AAA" the board itself.
void BM_ShareFromMemory(benchmark::State& state) {
  const std::vector<paths::Path> day = DayOf(state.range(0));
  paths::Bulletin bulletin;
  std::size_t bytes = 0;
  for (auto _ : state) {
    bulletin = paths::MakeBulletin(day, "GA0AAA", kNow);
    bytes = paths::MessageBytes(paths::WriteBulletin(bulletin));
  }
  Counters(state, bulletin, bytes);
}
BENCHMARK(BM_ShareFromMemory)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);

// The day's messages as the board's export has them, its own routing line on top.
void WriteExport(const std::string& file, const std::vector<paths::Path>& paths) {
  std::ofstream out(file, std::ios::binary);
  std::string iso;
  for (const paths::Path& path : paths) {
    out << "SP ECHO @ SVCOUT < " << path.sender << " $" << path.message_key << "\r\n"
        << path.title << "\r\n";
    for (auto hop = path.hops.rbegin(); hop != path.hops.rend(); ++hop) {
      iso = paths::IsoStamp(*hop->stamp);
      out << "R:" << iso.substr(2, 2) << iso.substr(5, 2) << iso.substr(8, 2) << "/"
          << iso.substr(11, 2) << iso.substr(14, 2) << "Z @:" << hop->station << "." << hop->address
          << " #:1 $:" << path.message_key << "\r\n";
    }
    out << "\r\nHello\r\n/EX\r\n";
  }
}

// What trackr-paths share does, but for writing the bulletin out: the store of the day (or of
// the days) opened, the paths since the last share read, the bulletin made.
void BM_ShareFromStore(benchmark::State& state) {
  char scratch[] = "/tmp/trackr-share-bench.XXXXXX";
  if (::mkdtemp(scratch) == nullptr) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  const std::string dir = scratch, db = dir + "/paths.db", input = dir + "/echo.in";
  WriteExport(input, DayOf(state.range(0), static_cast<int>(state.range(1))));
  std::ostringstream summary, error;
  paths::IngestOptions options;
  options.db = db;
  options.paths = {input};
  if (paths::Ingest(options, kNow, summary, error) != 0) {
    state.SkipWithError(error.str().c_str());
    return;
  }
  paths::Bulletin bulletin;
  std::size_t bytes = 0;
  for (auto _ : state) {
    paths::PathStore store(db);
    std::int64_t through = 0;
    const std::vector<paths::Path> paths = store.PathsToShare(through);
    bulletin = paths::MakeBulletin(paths, "GA0AAA", kNow);
    bytes = paths::MessageBytes(paths::WriteBulletin(bulletin));
  }
  Counters(state, bulletin, bytes);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ShareFromStore)
    ->Args({1000, 1})    // a busy day
    ->Args({30000, 30})  // the first share of a board with a month in its store
    ->ArgNames({"messages", "days"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
