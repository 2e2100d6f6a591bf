#pragma once

#include <string>

#include "core_support.h"

namespace trackr::testing {

// The built program, run in a directory with a command line; its output collected.
CommandResult RunTrackrIn(const std::string& directory, const std::string& arguments = "",
                          const std::string& shell_prefix = "");

// The built program with its standard output a pipe whose reader has gone, and SIGPIPE at its
// default action; returns the exit status, or 128 + the signal that ended it.
int RunTrackrIntoClosedPipe(const std::string& directory);

// Waits (up to 20 s) until some process stands blocked in flock(2) on the file at `path`, as
// /proc/locks shows it; false when none came.
bool WaitForLockWaiter(const std::string& path);

// Waits (up to 20 s) until a process called `name` has the file at `path` open; false when none
// came. Trackr waits for the board's lock this way: holding the file open, asking again.
bool WaitForProcessWithOpen(const std::string& path, const std::string& name);

// A copy of the example board in a directory.
void CopyExampleBoard(const std::string& directory);

// The date and time stamps of the moment of a run, masked: "YYMMDD/HHMM" in a reply and
// "MM-DD-YYYY HH:MM:SS" in the log.
std::string Masked(const std::string& bytes);

// The program started with its standard output into a pipe of one page that the test reads at
// its own pace: while nobody reads, the program stops at its next line of output, and the test
// can change its files under it.
class PausedRun {
 public:
  // With `fill_pipe` the pipe is full before the program starts, so it stops at its first line.
  PausedRun(const std::string& directory, const std::string& arguments, bool fill_pipe);
  ~PausedRun();
  PausedRun(const PausedRun&) = delete;
  PausedRun& operator=(const PausedRun&) = delete;

  // Reads until `count` lines of the program's own output have come.
  void ReadLines(int count);
  // Waits until the program stands still, writing to its full standard output.
  bool WaitUntilStopped();
  // Reads everything that is left and returns the exit status (-1 for a signal).
  int Finish();
  // Ends the program with SIGKILL, as a power failure would.
  void Kill();
  const std::string& output() const { return output_; }

 private:
  bool ReadSome();

  int pid_ = -1;
  int pipe_ = -1;
  std::size_t filler_ = 0;  // bytes of the test's own still to be skipped
  std::string output_;
};

// A detached tmux server with one 80x25 pane and no status bar, its socket in `directory`;
// server and socket are removed when done.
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
