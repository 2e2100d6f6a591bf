// trackr-paths: the forwarding network's health, from the routing lines of the messages a board
// hands to Trackr. Placeholder until the command line lands.
#include <cstdio>
#include <string>

#include "trackr-paths/commands.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "parse") return paths::RunParse();
  std::fputs("usage: trackr-paths ingest|parse|report ...\n", stderr);
  return 2;
}
