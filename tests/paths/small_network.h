// A small forwarding network written out by hand as a report: five boards and a hostile one,
// a slow link, a stale one, a board with a wrong clock, a link stamped before it left (a clock
// fault), a loop and lines nobody could read.
#pragma once

#include "trackr-paths/analysis/model.h"

namespace paths {

// 2024-11-24 12:00Z, the report's "now".
inline constexpr std::int64_t kSmallNetworkNow = 1732449600;

Report SmallNetwork();

}  // namespace paths
