// trackr-paths: the forwarding network's health, from the routing lines of the messages a board
// hands to Trackr. Reads the command line and the environment, runs the command.
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "trackr-paths/command_line.h"
#include "trackr-paths/commands.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? "" : value;
}

}  // namespace

int main(int argc, char** argv) {
  const paths::Environment environment{Variable("XDG_DATA_HOME"), Variable("HOME"),
                                       ::isatty(STDERR_FILENO) == 1};
  try {
    const paths::Invocation invocation =
        paths::ReadCommandLine(std::vector<std::string>(argv + 1, argv + argc), environment);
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
    }
  } catch (const paths::UsageError& error) {
    std::cerr << "trackr-paths: error: " << error.what() << "\n" << paths::kUsage;
    return kExitUsage;
  } catch (const std::exception& error) {
    std::cerr << "trackr-paths: error: " << error.what() << "\n";
    return kExitFailure;
  }
  return kExitFailure;
}
