// Writes the small network's HTML report to the file named, for the browser test to open.
//   paths_html_fixture OUT.html
#include <cstdio>
#include <exception>
#include <fstream>

#include "paths/small_network.h"
#include "trackr-paths/render/render.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: paths_html_fixture OUT.html\n", stderr);
    return 2;
  }
  try {
    std::ofstream out(argv[1], std::ios::binary);
    paths::RenderHtml(paths::SmallNetwork(), out);
    out.close();
    if (!out) {
      std::fprintf(stderr, "paths_html_fixture: cannot write %s\n", argv[1]);
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "paths_html_fixture: %s\n", e.what());
    return 1;
  }
  return 0;
}
