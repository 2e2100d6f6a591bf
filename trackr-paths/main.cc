// trackr-paths: the forwarding network's health, from the routing lines of the messages a board
// hands to Trackr. Placeholder until the command line lands; TEMPORARY: "ingest --db FILE
// PATH..." is read here by hand so the ingest can be run end to end meanwhile.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "trackr-paths/commands.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "parse") return paths::RunParse();
  if (argc >= 5 && std::string(argv[1]) == "ingest" && std::string(argv[2]) == "--db") {
    paths::IngestOptions options;
    options.db = argv[3];
    options.paths.assign(argv + 4, argv + argc);
    options.progress = ::isatty(STDERR_FILENO) == 1;
    return paths::RunIngest(options);
  }
  std::fputs("usage: trackr-paths ingest|parse|report ...\n", stderr);
  return 2;
}
