#pragma once

#include <string>

#include "test_support.h"

namespace trackr::testing {

// The built program, run in a directory with a command line; its output collected.
CommandResult RunTrackrIn(const std::string& directory, const std::string& arguments = "",
                          const std::string& shell_prefix = "");

// A copy of the example board in a directory.
void CopyExampleBoard(const std::string& directory);

// A detached tmux server with one 80x25 pane and no status bar, removed when done.
class TmuxPane {
 public:
  explicit TmuxPane(const std::string& directory);
  ~TmuxPane();
  // Runs a shell command line in the pane and waits until it has finished.
  bool RunAndWait(const std::string& command, int timeout_seconds = 20);
  // The 25 rows of the pane, trailing blanks dropped by tmux.
  std::string Capture();
  // Cursor row and column, counted from 1.
  std::pair<int, int> Cursor();

 private:
  std::string Tmux(const std::string& arguments);

  std::string socket_;
  std::string directory_;
};

}  // namespace trackr::testing
