// The command line of trackr-paths, read into what the commands take. The environment comes in
// as data, so the whole reading is a pure function.
#pragma once

#include <string>
#include <vector>

#include "base/command_line.h"
#include "trackr-paths/commands.h"

namespace paths {

struct Environment {
  std::string xdg_data_home;  // "" when not set
  std::string home;
  bool stderr_is_terminal = false;
};

enum class Command { kHelp, kVersion, kIngest, kParse, kReport, kShare };

struct Invocation {
  Command command = Command::kHelp;
  IngestOptions ingest;  // for kIngest
  ReportOptions report;  // for kReport
  ShareOptions share;    // for kShare
};

using trackr::UsageError;

// Reads `args` (the words after the program's name). Throws UsageError.
Invocation ReadCommandLine(const std::vector<std::string>& args, const Environment& environment);

// The store when no --db is given: $XDG_DATA_HOME/trackr/paths.db where that variable holds an
// absolute path, else $HOME/.local/share/trackr/paths.db. Throws UsageError when neither is set.
std::string DefaultDb(const Environment& environment);

// The synopsis, printed after a usage error; the help adds what each command does.
extern const char* const kUsage;
extern const char* const kHelp;

}  // namespace paths
