// Loading the FCC licence dump: EN.dat records of N lines into a fresh callbook each time.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "callbookd/import.h"
#include "callbookd/store.h"

namespace {

// An EN.dat record as the dump writes it.
std::string EnLine(int id, const std::string& call) {
  // The call is the fifth field and the first name the ninth, so the number of bars before them
  // matters. The caller adds the line end.
  return "EN|" + std::to_string(id) + "|||" + call + "|L|L00" + std::to_string(id) +
         "|JOHN Doe|JOHN|Q|Doe|||||1 Main St|Anytown|CT|06000|||000|" +
         std::to_string(9000000 + id) + "|I|||||||";
}

void BM_ImportEnDat(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  char pattern[] = "/tmp/trackr-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp");
  const std::string root = pattern;
  const std::string en = root + "/EN.dat";
  {
    // The inner block closes the stream, so the whole file is written out before the first import
    // reads it.
    std::ofstream out(en, std::ios::binary);
    for (int i = 0; i < lines; ++i) {
      // The index after the A makes each call distinct: 123 gives K3A123.
      std::string call = std::string("K") + std::to_string(i % 10) + "A" + std::to_string(i);
      out << EnLine(4000000 + i, call) << "\r\n";
    }
  }
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(root + "/callbook.db");
    // Opening the store is not timed, but its destruction at the end of the loop body is, since
    // the clock runs again by then.
    callbookd::Store store(root + "/callbook.db");
    state.ResumeTiming();
    callbookd::ImportReport report = callbookd::Import(store, {en}, nullptr);
    // Stops at a partial load, whose time would not stand for all the lines.
    if (report.loaded != static_cast<std::uint64_t>(lines) || report.bad != 0) {
      state.SkipWithError("not every line was loaded");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * lines);
  std::filesystem::remove_all(root);
}

BENCHMARK(BM_ImportEnDat)->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
