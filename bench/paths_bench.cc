// The report's own work on a network the size a busy board sees in a month: 1,000 boards,
// 10,000 links, about a million hops. The paths are made beforehand; the store's reading is
// not in these figures.
#include <benchmark/benchmark.h>

#include <sstream>

#include "paths/generated_network.h"
#include "trackr-paths/analysis/analysis.h"
#include "trackr-paths/render/render.h"

namespace {

constexpr std::int64_t kNow = 1732449600;

const paths::testing::GeneratedNetwork& Network() {
  static const paths::testing::GeneratedNetwork network = [] {
    paths::testing::NetworkShape shape;
    shape.boards = 1000;
    shape.pairs = 5000;  // both ways: 10,000 links
    shape.one_way = 0;
    shape.paths = 200000;
    shape.max_hops = 8;
    shape.keep_true_delays = false;
    for (int board = 0; board < shape.boards; board += 10) {
      shape.wrong_clocks.push_back({board, 600.0 * (board % 7 - 3)});
    }
    return paths::testing::GenerateNetwork(shape);
  }();
  return network;
}

std::int64_t Hops() {
  std::int64_t hops = 0;
  for (const paths::Path& path : Network().paths)
    hops += static_cast<std::int64_t>(path.hops.size());
  return hops;
}

paths::Report Analyse() {
  paths::AnalysisSettings settings;
  settings.now = kNow;
  settings.board = "GB0AAA";
  paths::PathAnalysis analysis(settings);
  for (const paths::Path& path : Network().paths) analysis.Add(path);
  return analysis.Finish({});
}

// Every path fed in, then the report with its clock estimate.
void BM_Analysis(benchmark::State& state) {
  const std::int64_t hops = Hops();
  std::size_t links = 0, stations = 0;
  for (auto _ : state) {
    paths::Report report = Analyse();
    links = report.links.size();
    stations = report.stations.size();
    benchmark::DoNotOptimize(report);
  }
  state.counters["boards"] = static_cast<double>(stations);
  state.counters["links"] = static_cast<double>(links);
  state.counters["hops"] = static_cast<double>(hops);
  state.SetItemsProcessed(state.iterations() * hops);
}
BENCHMARK(BM_Analysis)->Unit(benchmark::kMillisecond);

// One format of that report, to memory.
template <void (*Render)(const paths::Report&, std::ostream&)>
void BM_Render(benchmark::State& state) {
  const paths::Report report = Analyse();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::ostringstream out;
    Render(report, out);
    bytes = out.str().size();
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Render<paths::RenderText>)->Name("BM_RenderText")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Render<paths::RenderJson>)->Name("BM_RenderJson")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Render<paths::RenderCsv>)->Name("BM_RenderCsv")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
