// Reports made by hand for the renderers' tests, and a way to find a piece of what they wrote.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "trackr-paths/analysis/model.h"

namespace paths::testing {

// A link of `count` messages: fastest half the median, 90% twice it, one sample at its last
// time seen.
LinkReport Link(std::string from, std::string to, std::int64_t count, double median_s,
                std::optional<double> corrected_s, std::int64_t last_seen);

// A board seen in one path of one message.
StationReport Station(std::string call, std::string address, std::optional<double> offset_s);

// `report` judged as the analysis judges its own (judgement.h).
Report Judged(Report report);

// The text between `before` and the next `after`, or "(none)" when `before` is not there.
std::string Between(const std::string& text, const std::string& before, const std::string& after);

}  // namespace paths::testing
