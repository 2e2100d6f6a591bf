#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/run_error.h"
#include "run/names.h"
#include "run/parameters.h"
#include "run/status_line.h"
#include "run/trackr.h"
#include "text/channels.h"
#include "text/screen.h"

namespace trackr {

// The handler that a failure goes to; each phase of the run arms exactly one.
enum class ErrorTrap { kNone, kQuietEnd, kParameterFileAbort, kLogCreation, kMainErrorHandler };

// One run, in the order of its steps. Every end of the run goes through EndRun.
class Run {
 public:
  explicit Run(Platform& platform);
  int Execute(std::string_view command_line);

 private:
  struct Phase {
    const char* name;
    ErrorTrap trap;
    void (Run::*steps)();
  };
  static const Phase kPhases[];

  // The phases.
  void StartUp();
  void OpenInputProbe();
  void Identify();
  void ReadParametersAndShowBegin();
  void ProbeActivityLog();
  void ServeMessages();

  // A line on standard error when the parameter file gives no usable call sign.
  void WarnOfParameterFile();
  // The board's lock; false when it is held elsewhere beyond the wait, and the run ends.
  bool LockBoard();
  // Syncs the files this run wrote to.
  void MakeDurable();
  // The input as read: deleted, or kept where it holds more than was read or is another file.
  void DisposeOfInput();

  // The steps they share.
  void ShowStatusLine(StatusKind kind);
  void AbortForMemory();
  void Finish();
  [[noreturn]] void EndRun();

  // The traps.
  void Spring(const Phase& phase, const RunError& failure);
  void QuietEnd();
  void ParameterFileAbort();
  void CreateLog();
  [[noreturn]] void MainErrorHandler(const RunError& failure);
  void ExplainLfOnlyInput();
  [[noreturn]] void Untrapped(const Phase& phase, int code);
  [[noreturn]] void EndWithDiagnostic(const std::string& what, int code);
  // A line on standard error, after what the screen shows before it.
  void Tell(const std::string& line);
  // A line on standard error: what failed, the message and the code.
  void Diagnose(const std::string& what, int code);

  Platform& platform_;
  const Phase* phase_ = nullptr;  // the phase running
  std::unique_ptr<BoardLock> board_lock_;
  std::string lock_problem_;  // why the run goes on without the lock
  Channels channels_;
  std::optional<Screen> screen_;
  std::string command_line_;
  CursorPosition saved_cursor_;
  ServiceNames names_;
  Text ident_line_;
  Text parameter_file_name_;
  HostParameters host_;
  Text log_entry_;
};

}  // namespace trackr
