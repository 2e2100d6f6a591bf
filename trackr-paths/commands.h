// The commands as main() hands them over, once the command line is read. Each returns the
// program's exit status and reports its own failures on standard error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace paths {

struct IngestOptions {
  std::string db;                  // the store; made when missing
  std::vector<std::string> paths;  // export files, directories of them, or boards' stores
  bool progress = false;           // draw a progress bar on standard error (it is a terminal)
};
int RunIngest(const IngestOptions& options);

// Reads R: lines on standard input and writes one JSON object a line on standard output.
int RunParse();

enum class Format { kText, kHtml, kJson, kCsv };

struct ReportOptions {
  std::string db;
  Format format = Format::kText;
  std::optional<std::string> out;  // standard output when absent
  int since_days = 0;              // 0: everything in the store
  int stale_days = 14;
  std::optional<std::int64_t> now;   // seconds, UTC; the clock when absent
  std::optional<std::string> board;  // this board's call: its own call in a path is a loop
};
int RunReport(const ReportOptions& options);

struct ShareOptions {
  std::string db;
  std::string board;                // this board's call, upper case: whose paths these are
  std::optional<std::int64_t> now;  // seconds, UTC; the clock when absent
  std::optional<std::string> out;   // standard output when absent
};
// Writes this board's paths stored since its last share as a bulletin's body, and records the
// share in the store.
int RunShare(const ShareOptions& options);

}  // namespace paths
