// A lookup's three exchanges against a running callbookd: the presence test, the preliminary
// query and the name query, over the socket the board's Trackr would use.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "callbook/lookup.h"
#include "callbookd_process.h"
#include "platform/real_system.h"
#include "platform/socket_callbook.h"

namespace {

// A scratch runtime directory with a callbook of a few thousand calls and callbookd serving it.
class RunningService {
 public:
  RunningService() {
    char pattern[] = "/tmp/trackr-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp");
    root_ = pattern;
    ::setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
    std::ofstream csv(root_ + "/calls.csv");
    csv << "call,first_name\n";
    for (int i = 0; i < 5000; ++i) csv << "N" << i << "ABC,NAME" << i << "\n";
    csv << "N0CALL,JOHN\n";
    csv.close();
    std::string db = root_ + "/callbook.db";
    std::string import = std::string(CALLBOOKD_BINARY) + " import --db " + db + " " + root_ +
                         "/calls.csv >/dev/null 2>&1";
    if (std::system(import.c_str()) != 0) throw std::runtime_error("import failed");
    service_.emplace(CALLBOOKD_BINARY, root_, db);
    if (!service_->listening()) throw std::runtime_error("callbookd did not start");
  }
  ~RunningService() {
    service_.reset();
    std::filesystem::remove_all(root_);
  }

 private:
  std::string root_;
  std::optional<trackr::testing::CallbookdProcess> service_;
};

void BM_LookupFirstName(benchmark::State& state) {
  static RunningService service;
  trackr::SocketCallbook callbook;
  trackr::RealSystem system;
  for (auto _ : state) {
    std::string call = "n0call";
    std::string name;
    trackr::LookupFirstName(callbook, system, call, name);
    if (name != "John") {
      state.SkipWithError("the service did not know N0CALL");
      break;
    }
    benchmark::DoNotOptimize(name);
  }
}
BENCHMARK(BM_LookupFirstName)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
