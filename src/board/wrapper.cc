#include "board/wrapper.h"

#include <sstream>

#include "board/answering.h"
#include "board/archive.h"
#include "board/transfer.h"
#include "run/status_line.h"
#include "text/dos_names.h"

namespace trackr {

namespace {

// Shared with Trackr: the one lock of the board directory, which every run takes.
constexpr char kRunLockName[] = ".trackr.lock";
constexpr char kActivityLog[] = "TRACKR.LOG";
// A message to the operator taken for the hand-over: kept whole there until it is handed.
constexpr char kHandedLog[] = "TRACKR.LOG.HANDED";
constexpr char kHandedReport[] = "PATHS.REPORT.HANDED";

void PrintLines(System& system, const std::string& text) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) system.PrintLine(line);
}

void DiagnoseLines(System& system, const std::string& text) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) system.Diagnostic(line);
}

class Wrapper {
 public:
  Wrapper(BoardPlatform& platform, BoardOptions& options, Report& report)
      : platform_(platform), options_(options), report_(report) {}

  void Run() {
    MakeAbsolute();
    if (auto foreign = platform_.host.ForeignOwner(options_.dir)) {
      Stop(options_.dir + " is " + *foreign + ", so nothing was done");
    }
    std::string shown_dir;
    try {
      shown_dir = platform_.host.EnterDirectory(options_.dir);
    } catch (const RunError&) {
      Stop(options_.dir + " is not a directory");
    }
    BoardRun run{platform_, options_, report_, shown_dir};
    auto lock = LockBoardDirectory(run);
    // A wrapper killed while it held the board's lock for a file would stop the board for good.
    for (const std::string* file : {&options_.export_file, &options_.import_file}) {
      if (!file->empty()) RemoveLeftLock(run.files(), platform_.host, BoardLockOf(*file));
    }
    switch (options_.mode) {
      case BoardMode::kLog:
        return HandLog(run);
      case BoardMode::kReport:
        return HandReport(run);
      default:
        return Answer(run);
    }
  }

 private:
  // The run happens in the board directory: every other path is taken from where the wrapper
  // was started.
  void MakeAbsolute() {
    Host& host = platform_.host;
    for (std::string* path :
         {&options_.export_file, &options_.import_file, &options_.archive, &options_.paths_db}) {
      if (!path->empty()) *path = host.AbsolutePath(*path);
    }
    if (options_.paths.find('/') != std::string::npos) {
      options_.paths = host.AbsolutePath(options_.paths);
    }
  }

  // One lock for everything: no Trackr run, and no other wrapper for the directory, comes
  // between two of this wrapper's steps. A lock handed down by a parent is taken over.
  std::unique_ptr<HeldLock> LockBoardDirectory(BoardRun& run) {
    const std::string shown = run.Shown(kRunLockName);
    LockAttempt attempt = run.files().LockFile(kRunLockName, options_.wait);
    if (attempt.timed_out) {
      Stop(shown + " is held by " +
           (attempt.holder.empty() ? std::string("a process this user cannot see")
                                   : attempt.holder) +
           "; gave up after " + std::to_string(options_.wait.count()) + " s, nothing was done");
    }
    if (!attempt.lock) {
      if (auto foreign = platform_.host.ForeignOwner(shown)) {
        Stop("cannot create the lock file " + shown + ": it is " + *foreign +
             ", so nothing was done");
      }
      Stop("cannot lock " + shown + " (" + attempt.problem + "), so nothing was done");
    }
    return std::move(attempt.lock);
  }

  void HandLog(BoardRun& run) {
    FileSystem& files = run.files();
    if (!Exists(files, kHandedLog)) {
      // The log in whatever letter case Trackr found it. No run writes an entry meanwhile: the
      // lock keeps Trackr out, and it begins a new log with its header next time.
      auto log = FindEntry(files, "", kActivityLog);
      if (!log) return;  // nothing logged since the last hand-over
      bool taken = false;
      try {
        taken = files.RenameNoReplace(*log, kHandedLog);
      } catch (const RunError& failure) {
        Stop("cannot take " + run.Shown(*log), failure);
      }
      if (!taken) Stop("cannot take " + run.Shown(*log));
    }
    HandOver(run, kHandedLog, kHandedLog, "the activity log");
  }

  // A report kept by an earlier run (the board had not taken its import) goes first, and the
  // next --report makes a new one.
  void HandReport(BoardRun& run) {
    if (!Exists(run.files(), kHandedReport)) MakePathsReport(run, kHandedReport);
    HandOver(run, kHandedReport, kHandedReport, "the paths report");
  }

  void Answer(BoardRun& run) {
    FileSystem& files = run.files();
    const std::string input = options_.service + ".IN";
    const std::string replies = options_.service + ".OUT";
    // The export renamed away beside itself (a rename within its directory is whole at once); a
    // run that stopped before it moved it on finds it there.
    const std::string taken = PathIn(DirectoryOf(options_.export_file),
                                     "." + BaseNameOf(options_.export_file) + ".trackr");
    // Messages kept for the next run keep the export where it is, at the board, until they are
    // answered.
    bool answered_all = true;
    if (Exists(files, input)) {
      report_.Say(run.Shown(input) + " was left by an earlier run; it is answered first");
      answered_all = AnswerInput(run);
    }
    if (answered_all) {
      TakeExport(run, taken);
      if (Exists(files, taken)) TakeMessages(run, taken, input);
    }
    PruneArchive(run);
    HandOver(run, replies, replies + ".HANDED", "the replies");
  }

  void TakeMessages(BoardRun& run, const std::string& taken, const std::string& input) {
    bool moved = false;
    try {
      moved = run.files().RenameNoReplace(taken, input);
    } catch (const RunError&) {
    }
    if (!moved) {
      report_.Problem("cannot move the messages to " + run.Shown(input) + "; they are kept in " +
                      taken + " for the next run");
      return;
    }
    const std::string copy = ArchiveInput(run, input);
    AnswerInput(run);
    IngestArchived(run, copy);
  }

  BoardPlatform& platform_;
  BoardOptions& options_;
  Report& report_;
};

}  // namespace

int RunBoard(BoardPlatform& platform, const std::vector<std::string>& words) {
  System& system = platform.run.system;
  ParsedOptions parsed = ParseBoardOptions(words);
  if (!parsed.options) {
    system.Diagnostic("trackr-board: " + parsed.error);
    DiagnoseLines(system, BoardUsage());
    return 2;
  }
  BoardOptions& options = *parsed.options;
  if (options.mode == BoardMode::kHelp) {
    PrintLines(system, BoardHelp());
    return 0;
  }
  if (options.mode == BoardMode::kVersion) {
    system.PrintLine(std::string("trackr-board ") + kProgramVersion);
    return 0;
  }
  Report report(system);
  try {
    Wrapper(platform, options, report).Run();
  } catch (const RunError& failure) {
    report.Problem(StopLine(failure));
  } catch (const std::bad_alloc&) {
    report.Problem("out of memory");
  }
  return report.status();
}

}  // namespace trackr
