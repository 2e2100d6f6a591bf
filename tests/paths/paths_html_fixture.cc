// Writes a network's HTML report to the file named, for the browser test to open: the small
// network written out by hand, or the regional one generated and analysed.
//   paths_html_fixture small|regional OUT.html
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>

#include "paths/generated_network.h"
#include "paths/small_network.h"
#include "trackr-paths/analysis/analysis.h"
#include "trackr-paths/render/render.h"

namespace {

paths::Report RegionalNetwork() {
  const paths::testing::NetworkShape shape = paths::testing::RegionalShape();
  const paths::testing::GeneratedNetwork network = paths::testing::GenerateNetwork(shape);
  paths::AnalysisSettings settings;
  settings.now = shape.start + 60 * paths::kDay;
  settings.since_days = 60;
  paths::PathAnalysis analysis(settings);
  for (const paths::Path& path : network.paths) analysis.Add(path);
  return analysis.Finish({});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "small") != 0 && std::strcmp(argv[1], "regional") != 0)) {
    std::fputs("usage: paths_html_fixture small|regional OUT.html\n", stderr);
    return 2;
  }
  try {
    const paths::Report report =
        std::strcmp(argv[1], "small") == 0 ? paths::SmallNetwork() : RegionalNetwork();
    std::ofstream out(argv[2], std::ios::binary);
    paths::RenderHtml(report, out);
    out.close();
    if (!out) {
      std::fprintf(stderr, "paths_html_fixture: cannot write %s\n", argv[2]);
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "paths_html_fixture: %s\n", e.what());
    return 1;
  }
  return 0;
}
