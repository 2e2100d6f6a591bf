#include "board/wrapper.h"

#include <algorithm>
#include <sstream>
#include <vector>

#include "base/ascii.h"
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
// A message of the wrapper's own (to the operator, or the bulletin to the other boards) taken
// for the hand-over: kept whole there until it is handed.
constexpr char kHandedLog[] = "TRACKR.LOG.HANDED";
constexpr char kHandedReport[] = "PATHS.REPORT.HANDED";
constexpr char kHandedShare[] = "PATHS.SHARE.HANDED";
// The hints at a near name the wrapper gave, one a line, so that each is given once: the
// export's name is not wrong for certain, and a line every minute would bury the rest.
constexpr char kHintsGiven[] = ".trackr-board.hinted";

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
    const BoardOptions given = options_;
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
    // A directory that is not there is a wrong setting, not a file still to come.
    CheckDirectoryOf("--import", given.import_file, options_.import_file);
    if (!options_.export_file.empty()) {
      CheckDirectoryOf("--export", given.export_file, options_.export_file);
    }
    const BoardConventions& board = ConventionsOf(options_.board.value_or(
        FindFamily(platform_.run.files, {options_.export_file, options_.import_file})));
    CheckExportName(board, given.export_file);
    BoardRun run{platform_, options_, report_, shown_dir, board};
    auto lock = LockBoardDirectory(run);
    // A wrapper killed while it held the board's lock for a file would stop the board for good.
    for (const std::string* file : {&options_.export_file, &options_.import_file}) {
      if (board.locks_files && !file->empty()) {
        RemoveLeftLock(run.files(), platform_.host, BoardLockOf(*file));
      }
    }
    switch (options_.mode) {
      case BoardMode::kLog:
        return HandLog(run);
      case BoardMode::kReport:
        return HandReport(run);
      case BoardMode::kShare:
        return HandShare(run);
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

  // `path` is absolute by now; `as_given` is the option's value as the user wrote it.
  void CheckDirectoryOf(const char* option, const std::string& as_given, const std::string& path) {
    const std::string directory = DirectoryOf(path);
    auto stat = platform_.run.files.Stat(directory);
    if (stat && stat->kind == EntryKind::kDirectory) return;
    Stop(std::string(option) + " " + as_given + ": " + directory + " " +
         (stat ? "is not a directory" : "does not exist") + ", so nothing was done");
  }

  // A name the board never writes would leave every message unanswered without a word.
  void CheckExportName(const BoardConventions& board, const std::string& as_given) {
    if (!board.lowercases_export || as_given.empty()) return;
    const std::string name = BaseNameOf(options_.export_file);
    if (AsciiLowerCase(name) == name) return;
    Stop("--export " + as_given + ": " + board.name + " writes the files it forwards to in lower " +
         "case, so it never writes " + name + " (name it " + AsciiLowerCase(name) + " there and " +
         "here), so nothing was done");
  }

  // No export is the usual minute; a file of a near name beside where it would be is likely the
  // board's export under another name. Said once: a hint given before is in kHintsGiven.
  void HintAtNearExport(BoardRun& run) {
    FileSystem& files = run.files();
    const std::string& path = options_.export_file;
    std::vector<std::string> near;
    for (const std::string& name : files.List(DirectoryOf(path))) {
      if (IsNearName(BaseNameOf(path), name) && HoldsData(files, PathIn(DirectoryOf(path), name))) {
        near.push_back(name);
      }
    }
    if (near.empty()) return;
    std::sort(near.begin(), near.end());
    const std::string hint = "no " + path + ", but " + DirectoryOf(path) + " holds " +
                             JoinedNames(near) +
                             ": is that the board's export? (said once; --export names the file)";
    std::string given;
    try {
      if (Exists(files, kHintsGiven)) given = ReadWhole(files, kHintsGiven);
    } catch (const RunError&) {
      // Unread, the hints given are only said again.
    }
    if (("\n" + given).find("\n" + hint + "\n") != std::string::npos) return;
    report_.Say(hint);
    // At best effort: a hint that cannot be kept is only said again.
    const std::string made = FreshName(files, std::string(kHintsGiven) + ".new", run.Now());
    try {
      WriteNew(files, made, given + hint + "\n");
      files.RenameOver(made, kHintsGiven);
    } catch (const RunError&) {
      DiscardFile(files, made);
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
    HandOver(run, kHandedLog, kHandedLog, "the activity log", Waiting::kKept, Addressee::kOperator);
  }

  // A report kept by an earlier run (the board had not taken its import) goes first, and the
  // next --report makes a new one.
  void HandReport(BoardRun& run) {
    if (!Exists(run.files(), kHandedReport)) MakePathsReport(run, kHandedReport);
    HandOver(run, kHandedReport, kHandedReport, "the paths report", Waiting::kKept,
             Addressee::kOperator);
  }

  // The bulletin goes to the board as it is addressed, not to the operator; one kept by an
  // earlier run goes first, as a report does.
  void HandShare(BoardRun& run) {
    if (!Exists(run.files(), kHandedShare) && !MakePathsShare(run, kHandedShare)) return;
    HandOver(run, kHandedShare, kHandedShare, "the paths bulletin", Waiting::kKept,
             Addressee::kAsWritten);
  }

  // A log, report or bulletin that --log, --report or --share kept goes at the next chance, so
  // that it is not a day late: after the replies, with the import free (one import a run, the
  // replies first).
  void HandKeptMessage(BoardRun& run) {
    FileSystem& files = run.files();
    const std::string& import = options_.import_file;
    if (Exists(files, import) || (run.board.locks_files && Exists(files, BoardLockOf(import)))) {
      return;
    }
    struct Kept {
      const char* file;
      const char* what;
      Addressee addressee;
    };
    for (const Kept& kept : {Kept{kHandedLog, "the activity log", Addressee::kOperator},
                             Kept{kHandedReport, "the paths report", Addressee::kOperator},
                             Kept{kHandedShare, "the paths bulletin", Addressee::kAsWritten}}) {
      const char* const what = kept.what;
      if (!Exists(files, kept.file)) continue;
      HandOver(run, kept.file, kept.file, what, Waiting::kUsual, kept.addressee);
      if (!Exists(files, kept.file))
        report_.Say(what + std::string(" kept by an earlier run is handed now"));
      return;
    }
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
      if (!Exists(files, options_.export_file) && !Exists(files, taken)) HintAtNearExport(run);
      if (TakeExport(run, taken)) TakeMessages(run, taken, input);
    }
    PruneArchive(run);
    HandOver(run, replies, replies + ".HANDED", "the replies");
    HandKeptMessage(run);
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
    system.PrintLine(VersionLine("trackr-board"));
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
