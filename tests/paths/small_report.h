// One small report, as the analysis could have made it, for the formats' whole-file tests.
#pragma once

#include <cstdint>

#include "trackr-paths/analysis/model.h"

namespace paths::testing {

constexpr std::int64_t kSmallReportNow = 1732449600;  // 2024-11-24 12:00Z

// Six boards (one timed one way only), six links (one untimed, two stale, one slower, one
// stamped before it left), two loops, two homes, three unparsed lines; a call with a comma and
// a quote, titles in Latin-1 and UTF-8.
Report SmallReport();

}  // namespace paths::testing
