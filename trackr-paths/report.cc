// Placeholder until the report lands: says so and fails.
#include <iostream>

#include "trackr-paths/commands.h"

namespace paths {

int RunReport(const ReportOptions&) {
  std::cerr << "trackr-paths: report is not built yet\n";
  return 1;
}

}  // namespace paths
