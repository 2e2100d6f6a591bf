#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace trackr {

// What the board's wrapper needs of the machine beyond files: the processes around it, the
// programs it starts, and a clock to wait on.
class Host {
 public:
  virtual ~Host() = default;

  // The processes that have the file `path` open for writing, each as "process PID (NAME)", in
  // the order of their process ids; this process left out. Those this user may not look into
  // are not seen. Empty when the file is not there.
  virtual std::vector<std::string> WritersOf(const std::string& path) = 0;

  // Starts `argv` (argv[0] looked up on PATH when it holds no "/") with standard input from
  // /dev/null, standard output to the file `output` (made new, 0600; the terminal's when
  // empty) and this process's standard error, and waits for it to end. Returns its exit
  // status; 127 when it could not be started, 128 + N when signal N ended it. Raises only when
  // `output` cannot be made.
  virtual int RunProgram(const std::vector<std::string>& argv, const std::string& output) = 0;

  // This process as a text that names it alone among all the processes of the machine's life
  // (its boot, process id and start time), to be written into a lock file it makes.
  virtual std::string ProcessTag() = 0;
  // Whether the process a ProcessTag named still runs; false for a text that is no tag.
  virtual bool IsRunning(const std::string& tag) = 0;
  // The time of day, in nanoseconds since 1970 as file times are.
  virtual std::int64_t WallClock() = 0;

  // A clock that only goes forward, for waits; and a wait on it.
  virtual std::chrono::milliseconds SteadyNow() = 0;
  virtual void Sleep(std::chrono::milliseconds pause) = 0;

  // `path` as an absolute path, resolved against the current directory; not examined.
  virtual std::string AbsolutePath(const std::string& path) = 0;
  // Makes the directory `path` the current one and gives its absolute path. Raises 76 when it
  // is no directory, or what the system says.
  virtual std::string EnterDirectory(const std::string& path) = 0;

  // When the file or directory `path` belongs to another user than this process's: what is
  // wrong and how to mend it ("owned by root, not bbs: chown bbs PATH"). Nothing when it is
  // this user's or cannot be examined.
  virtual std::optional<std::string> ForeignOwner(const std::string& path) = 0;
};

}  // namespace trackr
