#pragma once

#include <cstdio>
#include <string>

#include "platform/system.h"

namespace trackr {

// Names for files set aside or made beside others: BASE-<date>-<time>-<n>, never one that is
// taken. The same rule for the run's kept inputs and for every name the board's wrapper makes.

// "-YYYYMMDD-HHMMSS" of `time`.
inline std::string StampSuffix(const LocalTime& time) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "-%04d%02d%02d-%02d%02d%02d", time.year % 10000,
                time.month % 100, time.day % 100, time.hour % 100, time.minute % 100,
                time.second % 100);
  return stamp;
}

// Tries `take(base + "-" + n)` for n = 1, 2, ... until one takes (returns true), and gives that
// name: the taking itself (a rename that replaces nothing, a create that fails on a name that
// exists) is what proves a name free, so a name another program took meanwhile is passed over.
// Raises what `take` raises.
template <typename Take>
std::string FirstFreeName(const std::string& base, Take&& take) {
  for (int n = 1;; ++n) {
    std::string name = base + "-" + std::to_string(n);
    if (take(name)) return name;
  }
}

}  // namespace trackr
