#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "board/board_family.h"

namespace trackr {

enum class BoardMode {
  kAnswer,  // the export to Trackr, the replies to the import
  kLog,     // the activity log to the operator
  kReport,  // the paths report to the operator
  kShare,   // this board's paths as a bulletin to the other boards
  kHelp,
  kVersion,
};

// The wrapper's command line.
struct BoardOptions {
  BoardMode mode = BoardMode::kAnswer;
  std::string dir;               // Trackr's board directory
  std::string export_file;       // the board's export of the mailbox
  std::string import_file;       // the board's import file
  std::string service = "ECHO";  // upper case
  bool service_given = false;
  std::chrono::seconds wait{60};  // for Trackr's lock
  std::string archive;            // where copies of the inputs go; empty: none kept
  std::optional<int> keep_days;   // copies older than this are removed
  std::string paths_db;           // the paths store
  std::string paths;              // the trackr-paths program; empty: the one installed
  bool paths_given = false;
  std::optional<BoardFamily> board;  // nothing: found from what the directories hold
  std::string share_area;            // the bulletin's "@" with --share, upper case
};

// The options, or what is wrong with the command line (a line for standard error).
struct ParsedOptions {
  std::optional<BoardOptions> options;
  std::string error;
};

// Reads the words after the program's name: "--name value" and "--name=value" alike. An
// option's value may not be empty nor start with "--" (it would be the next option).
ParsedOptions ParseBoardOptions(const std::vector<std::string>& words);

// The usage lines, the help text after them, and the program's name they use.
std::string BoardUsage();
std::string BoardHelp();

}  // namespace trackr
