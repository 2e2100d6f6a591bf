// Placeholder until the ingest lands: says so and fails.
#include <iostream>

#include "trackr-paths/commands.h"

namespace paths {

int RunIngest(const IngestOptions&) {
  std::cerr << "trackr-paths: ingest is not built yet\n";
  return 1;
}

}  // namespace paths
