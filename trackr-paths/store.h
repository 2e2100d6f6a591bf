// The SQLite store of paths. What the report reads of it; the ingest side is declared beside it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "trackr-paths/model.h"

namespace paths {

// Visits every path whose newest hop (else its ingest time) is at or after `since` (seconds,
// UTC; 0 for all), oldest first, and the unparsed lines recorded. Throws std::runtime_error
// naming the file when the store cannot be read.
void ForEachPath(const std::string& db, std::int64_t since,
                 const std::function<void(const Path&)>& visit);
std::vector<Unparsed> UnparsedLines(const std::string& db);

}  // namespace paths
