#pragma once

#include <string>

#include "board/board_family.h"
#include "board/board_files.h"
#include "board/options.h"
#include "platform/host.h"
#include "platform/run_error.h"
#include "run/trackr.h"

namespace trackr {

// Everything the wrapper touches outside itself: the run's platform and the machine around it.
struct BoardPlatform {
  Platform& run;
  Host& host;
  std::string paths_program = "trackr-paths";  // the one installed beside the wrapper
};

// What the wrapper has to tell: each line on standard error, and the exit status they make.
class Report {
 public:
  explicit Report(System& system) : system_(system) {}
  // A line for the operator that changes nothing ("... is taken on a later run").
  void Say(const std::string& line);
  // Something failed or was kept: said, and the status becomes 1.
  void Problem(const std::string& line);
  int status() const { return status_; }

 private:
  System& system_;
  int status_ = 0;
};

// The system's reason for a failure, or the message of its code.
std::string ReasonOf(const RunError& failure);

// Ends the wrapper with status 1 and `sentence` on standard error, with the reason of `cause`
// when there is one: a RunError whose operation is the sentence, caught where the wrapper's
// one trap is armed.
[[noreturn]] void Stop(const std::string& sentence);
[[noreturn]] void Stop(const std::string& sentence, const RunError& cause);
// The line a Stop raised.
std::string StopLine(const RunError& failure);

// One wrapper run: its platform, options and report, and the board directory as messages name
// it. The board directory is the current one, so its files are named by their names alone.
struct BoardRun {
  BoardPlatform& platform;
  const BoardOptions& options;
  Report& report;
  std::string shown_dir;
  const BoardConventions& board;  // what this board does its own way

  FileSystem& files() const { return platform.run.files; }
  Host& host() const { return platform.host; }
  LocalTime Now() const { return platform.run.system.Now(); }
  // A file of the board directory as messages name it.
  std::string Shown(const std::string& name) const { return PathIn(shown_dir, name); }
};

}  // namespace trackr
