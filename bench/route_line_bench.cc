// ParseRouteLine as the ingest calls it: the real sample lines, over and over, into one reused
// RouteLine.
#include <benchmark/benchmark.h>

#include <string_view>

#include "trackr-paths/text/route_line.h"

namespace {

constexpr std::string_view kLines[] = {
    "R:241124/0927Z @:GE8PZT.#24.GBR.EU [Lamanva] #:2315 XrLin504a",
    "R:241118/2156Z 12456@VE2PKT.#TRV.QC.CAN.NOAM BPQ6.0.24",
    "R:241118/2129Z @:PD0LPM.FRL.EURO.NLD #:33044 [Joure] $:37_PA2SNK",
    "R:980717/1229 0@DB0PV.#BAY.DEU.EU",
    "R:981012/0043z @:OE3DZW.OE1XAB.#OE1.AUT.EU [OpenBCM] obcm1.05",
    "R:231101/0101Z @:MD2BBS.#SAW.SAA.DEU.EU #:18445 [Salzwedel] $:18445-MD2BBS",
    "R:230303/1327Z @:NL3PRC.NH.NLD.EU       #:4448 [Den Helder JO22JX]  $:14786_GY3SAL",
    "R:230513/2210z @:CB0ESN.#E.W.DLNET.DEU.EU [E|JO31MK] obcm1.07b5 LT:007",
};

void BM_ParseRouteLine(benchmark::State& state) {
  paths::RouteLine line;
  std::int64_t lines = 0;
  for (auto _ : state) {
    for (std::string_view text : kLines) {
      benchmark::DoNotOptimize(paths::ParseRouteLine(text, line));
      benchmark::DoNotOptimize(line.station.data());
      ++lines;
    }
  }
  state.SetItemsProcessed(lines);
}
BENCHMARK(BM_ParseRouteLine);

// The same through the form that returns a fresh RouteLine each time.
void BM_ParseRouteLineFresh(benchmark::State& state) {
  std::int64_t lines = 0;
  for (auto _ : state) {
    for (std::string_view text : kLines) {
      benchmark::DoNotOptimize(paths::ParseRouteLine(text));
      ++lines;
    }
  }
  state.SetItemsProcessed(lines);
}
BENCHMARK(BM_ParseRouteLineFresh);

}  // namespace

BENCHMARK_MAIN();
