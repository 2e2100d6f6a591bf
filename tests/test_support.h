#pragma once

#include <functional>
#include <string>
#include <vector>

#include "scratch_dir.h"

namespace trackr::testing {

void WriteFileBytes(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);

struct CommandResult {
  int exit_status = -1;  // -1 when the command did not exit normally
  std::string output;    // standard output and standard error together
};
// Runs a shell command line and collects what it printed.
CommandResult RunShell(const std::string& command);

// The code of the RunError that `operation` raised, or 0 when it raised none.
int CodeOf(const std::function<void()>& operation);

// How many times `what` stands in `text`.
std::size_t CountOf(const std::string& text, const std::string& what);

// "\r\n"-joined lines, each ended by CR LF: the shape of every text file the program writes.
std::string DosLines(const std::vector<std::string>& lines);

// A reply as the board gets it, line for line.
struct ExpectedReply {
  std::string call;                 // with "@" and the home station when it had one
  std::vector<std::string> routes;  // the routing lines without their "R:"
  std::string greeting = "";        // "Hello, John", or empty
  std::string service = "ECHO";
  std::string stamp = "YYMMDD/HHMM";  // as Masked() leaves it, unless a clock is fixed
  std::string sign = "N0HOST";
};
std::string ReplyText(const ExpectedReply& reply);

}  // namespace trackr::testing
