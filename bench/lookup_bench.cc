// A lookup against a running callbookd, over the socket the board's Trackr would use: the three
// calls sent together as LookupFirstName sends them, the same three one after the other as
// they went before, a run's lookups sent ahead of their messages as SenderLookups sends them,
// and a lookup on a board with no callbook at all.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

#include "callbook/lookup.h"
#include "callbook_protocol/codec.h"
#include "callbookd_process.h"
#include "platform/real_system.h"
#include "platform/socket_callbook.h"

namespace {

namespace protocol = callbook_protocol;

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

RunningService& Service() {
  static RunningService service;
  return service;
}

void BM_LookupFirstName(benchmark::State& state) {
  Service();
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

// The senders of a run that never ends: the known call, over and over.
class EndlessSenders : public trackr::SenderSource {
 public:
  bool NextSender(trackr::Text& call) override {
    call = "n0call";
    return true;
  }
};

// A run's lookups, each message taking the answers sent ahead for it: what a message pays
// once the window is going, with nothing else for the service to keep up with.
void BM_LookupsSentAhead(benchmark::State& state) {
  Service();
  trackr::SocketCallbook callbook;
  trackr::RealSystem system;
  EndlessSenders senders;
  trackr::SenderLookups lookups(callbook, system, senders);
  for (auto _ : state) {
    std::string call = "n0call";
    std::string name;
    lookups.Lookup(call, name);
    if (name != "John") {
      state.SkipWithError("the service did not know N0CALL");
      break;
    }
    benchmark::DoNotOptimize(name);
  }
}

// The lookup's three calls, with `together` in one CallTogether, else one Call each: the
// difference is the round trips saved.
void ThreeCalls(benchmark::State& state, bool together) {
  Service();
  trackr::SocketCallbook callbook;
  const std::string query = protocol::NameQueryBlock("N0CALL");
  for (auto _ : state) {
    std::string none;
    std::string version(protocol::kPreliminaryArea, ' ');
    std::string record(protocol::kNameArea, ' ');
    trackr::CallbookCall calls[] = {{0x9900, "", none},
                                    {0x9901, protocol::kPreliminaryBlock, version},
                                    {0x9901, query, record}};
    if (together) {
      callbook.CallTogether(calls);
    } else {
      for (trackr::CallbookCall& call : calls) {
        call.returned_word = callbook.Call(call.function_word, call.request, call.reply_area);
      }
    }
    if (!protocol::SaysPresent(calls[0].returned_word) || record[0] != 'N') {
      state.SkipWithError("the service did not answer");
      break;
    }
    benchmark::DoNotOptimize(record);
  }
}
void BM_ThreeCallsTogether(benchmark::State& state) { ThreeCalls(state, true); }
void BM_ThreeCallsOneByOne(benchmark::State& state) { ThreeCalls(state, false); }

// A board without a callbook: after the first lookup found nothing, the others cost no
// system call.
void BM_LookupWithoutAService(benchmark::State& state) {
  trackr::SocketCallbook callbook("/nonexistent/trackr", trackr::SocketCallbook::kDefaultTimeout);
  trackr::RealSystem system;
  for (auto _ : state) {
    std::string call = "n0call";
    std::string name = "Ann";
    trackr::LookupFirstName(callbook, system, call, name);
    benchmark::DoNotOptimize(name);
  }
}

// The same for a run's lookups: a number known absent is not asked at all.
void BM_LookupsWithoutAService(benchmark::State& state) {
  trackr::SocketCallbook callbook("/nonexistent/trackr", trackr::SocketCallbook::kDefaultTimeout);
  trackr::RealSystem system;
  EndlessSenders senders;
  trackr::SenderLookups lookups(callbook, system, senders);
  for (auto _ : state) {
    std::string call = "n0call";
    std::string name = "Ann";
    lookups.Lookup(call, name);
    benchmark::DoNotOptimize(name);
  }
}

BENCHMARK(BM_LookupFirstName)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LookupsSentAhead)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ThreeCallsTogether)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ThreeCallsOneByOne)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LookupWithoutAService)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LookupsWithoutAService)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
