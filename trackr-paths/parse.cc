// Placeholder until the parser lands: says so and fails.
#include <iostream>

#include "trackr-paths/commands.h"

namespace paths {

int RunParse() {
  std::cerr << "trackr-paths: parse is not built yet\n";
  return 1;
}

}  // namespace paths
