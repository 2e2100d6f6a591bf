// The eight-bytes-at-a-time scan of the line reader against a byte-by-byte one: from every
// start, each byte it stops at and the end must be the ones a plain search finds. The first
// byte of the input chooses how far into it the block starts, so the scan meets every
// alignment.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "text/line_reader.h"

namespace {

constexpr std::string_view kDecisionBytes("\r\n\0\x1a", 4);

const char* ByteByByte(const char* scan, const char* stop) {
  return std::find_if(scan, stop,
                      [](char c) { return kDecisionBytes.find(c) != kDecisionBytes.npos; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t skip = std::min<std::size_t>(data[0] % 8 + 1, size);
  const char* const begin = reinterpret_cast<const char*>(data) + skip;
  const char* const end = reinterpret_cast<const char*>(data) + size;
  for (const char* start = begin; start <= end && start < begin + 8; ++start) {
    for (const char* scan = start;; ++scan) {
      const char* fast = trackr::FindLineDecision(scan, end);
      const char* slow = ByteByByte(scan, end);
      if (fast != slow) {
        std::fprintf(stderr, "scan from %td stops at %td, not %td\n", scan - begin, fast - begin,
                     slow - begin);
        std::abort();
      }
      if (fast == end) break;
      if (!trackr::NeedsLineDecision(*fast)) std::abort();
      scan = fast;
    }
  }
  return 0;
}
