// Placeholder until the store lands: an empty store.
#include "trackr-paths/store.h"

namespace paths {

void ForEachPath(const std::string&, std::int64_t, const std::function<void(const Path&)>&) {}
std::vector<Unparsed> UnparsedLines(const std::string&) { return {}; }

}  // namespace paths
