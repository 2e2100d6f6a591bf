// trackr-paths: the forwarding network's health, from the routing lines of the messages a board
// hands to Trackr. Reads the command line and the environment, runs the command.
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "base/command_line.h"
#include "trackr-paths/command_line.h"
#include "trackr-paths/commands.h"

namespace {

// An unset variable comes back as an empty string, the same as one set to nothing, since a
// std::string cannot be made from a null pointer.
std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? "" : value;
}

// The status returned here goes through the lambda in main to RunProgram; help and version give 0,
// the other commands their own status.
int Run(const std::vector<std::string>& args) {
  const paths::Environment environment{Variable("XDG_DATA_HOME"), Variable("HOME"),
                                       ::isatty(STDERR_FILENO) == 1};
  const paths::Invocation invocation = paths::ReadCommandLine(args, environment);
  switch (invocation.command) {
    case paths::Command::kHelp:
      std::cout << paths::kUsage << paths::kHelp;
      return 0;
    case paths::Command::kVersion:
      std::cout << "trackr-paths " << TRACKR_PATHS_VERSION << "\n";
      return 0;
    case paths::Command::kIngest:
      return paths::RunIngest(invocation.ingest);
    case paths::Command::kParse:
      return paths::RunParse();
    case paths::Command::kReport:
      return paths::RunReport(invocation.report);
    case paths::Command::kShare:
      return paths::RunShare(invocation.share);
  }
  // Reached only when no case matches. With no default in the switch, a compiler can warn of an
  // enumerator left out.
  return trackr::kExitFailure;
}

}  // namespace

int main(int argc, char** argv) {
  // Starts past argv[0], so the program's own name is not among the arguments.
  const std::vector<std::string> args(argv + 1, argv + argc);
  return trackr::RunProgram("trackr-paths", paths::kUsage, [&] { return Run(args); });
}
