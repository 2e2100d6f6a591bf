// `trackr-paths parse`: routing lines in, one JSON object a line out.
#pragma once

#include <string>

#include "trackr-paths/text/routing.h"

namespace paths {

// Appends `line` as one JSON object (no line break) with the keys station, address, stamp
// (ISO 8601, "Z" for UTC and none for a local time, or null), zone ("Z", "local" or "none"),
// number, bid, qth, software (strings, "" when absent) and anomalies (a list of names).
void AppendRouteLineJson(std::string& out, const RouteLine& line);

}  // namespace paths
