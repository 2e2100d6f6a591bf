// trackr-paths ingest: messages read from export files, directories of them and the message
// stores of fbb and LinBPQ, their paths recorded, and a summary of what was read and what could
// not be.
#pragma once

#include <cstdint>
#include <ostream>

#include "trackr-paths/commands.h"

namespace paths {

// What one ingest found; the summary prints it.
struct IngestCounts {
  std::int64_t files = 0;      // files read whole
  std::int64_t unchanged = 0;  // files left unread: read whole before, and not changed since
  std::int64_t messages = 0;   // messages read whole
  std::int64_t new_messages = 0;
  std::int64_t new_paths = 0;  // the new messages' paths among them
  std::int64_t duplicates = 0;
  std::int64_t without_routing = 0;  // messages with no routing line: no path to keep
  std::int64_t bulletins = 0;        // paths bulletins of other boards read
  std::int64_t reported_paths = 0;   // the new paths they reported
  bool unreadable = false;           // a file or directory could not be read
};

// RunIngest with the clock's time (`now`, seconds UTC, kept as the paths' ingest time) and its
// streams given. The summary goes to `out`, the progress and a fatal failure to `err`. Exit
// status: 0 when every file was read (lines or messages that could not be understood are named
// but do not count), 1 when a file could not be read or the store could not be opened or
// written.
int Ingest(const IngestOptions& options, std::int64_t now, std::ostream& out, std::ostream& err);

}  // namespace paths
