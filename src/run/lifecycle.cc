#include "run/lifecycle.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "base/ascii.h"
#include "errors/error_handler.h"
#include "errors/error_messages.h"
#include "platform/console.h"
#include "platform/run_error.h"
#include "run/names.h"
#include "run/parameters.h"
#include "run/status_line.h"
#include "service/activity_log.h"
#include "service/scanner.h"
#include "service/service_context.h"
#include "text/channels.h"
#include "text/new_names.h"
#include "text/screen.h"
#include "text/unit_ends.h"
#include "text/values.h"

namespace trackr {

namespace {

constexpr std::int32_t kMemoryThreshold = 10000;
constexpr std::int32_t kLogDropThreshold = 60;
// The board directory's lock: a file there that only its user may open, so that no one else
// can hold it. Its wait is bounded: a run that cannot have it leaves the input for the next.
constexpr char kRunLockName[] = ".trackr.lock";
constexpr auto kLockWait = std::chrono::seconds(60);
// The exit status of a wrong command line; every run that starts ends with 0.
constexpr int kWrongCommandLine = 2;
// How to mend a parameter file's line ends; unix2dos comes in Debian's dos2unix package.
std::string LineEndsHint(const std::string& file) {
  return "write it with CR LF line ends: unix2dos " + file + ", from the dos2unix package";
}
constexpr char kMemoryAbortEntry[] =
    "*** TRACKR aborted, not enough memory available try re-booting system";

// What a phase or a trap leaves the run to do: go on with the next phase, or end with a status.
class [[nodiscard]] Outcome {
 public:
  static Outcome GoOn() { return Outcome(std::nullopt); }
  static Outcome EndWith(int status) { return Outcome(status); }
  bool ends() const { return status_.has_value(); }
  int status() const { return *status_; }

 private:
  explicit Outcome(std::optional<int> status) : status_(status) {}
  std::optional<int> status_;
};

// The handler that a failure goes to; each phase of the run arms exactly one.
enum class ErrorTrap { kNone, kQuietEnd, kParameterFileAbort, kLogCreation, kMainErrorHandler };

// Runs `steps` and gives the failure that left them, or nothing when they went through.
// Running out of memory is a failure like any other, with code 14.
template <typename Steps>
std::optional<RunError> FailureOf(Steps&& steps) {
  try {
    steps();
  } catch (const RunError& error) {
    return error;
  } catch (const std::bad_alloc&) {
    RunError error(codes::kOutOfStringSpace);
    error.Describe("", "out of memory");
    return error;
  }
  return std::nullopt;
}

// One run, in the order of its steps. Every end of the run goes through EndRun, whose outcome
// each step hands back to Execute.
class Run {
 public:
  Run(Platform& platform, const RunOptions& options);
  RunOutcome Execute(std::string_view command_line);

 private:
  struct Phase {
    const char* name;
    ErrorTrap trap;
    Outcome (Run::*steps)();
  };
  static const Phase kPhases[];

  // The phases.
  Outcome StartUp();
  Outcome OpenInputProbe();
  Outcome LockAndLookAgain();
  Outcome Identify();
  Outcome ReadParametersAndShowBegin();
  Outcome ProbeActivityLog();
  Outcome ServeMessages();

  // The end of a run whose parameter file gives no call sign.
  Outcome EndForNoHostSign();
  // A line on standard error when the call sign runs on into the lines after it.
  void WarnOfParameterFile();
  // The input's name after the existence test: "ECHO.IN", else plain "ECHO".
  void NameInput();
  // The board directory's lock; false when it is held elsewhere beyond the wait.
  bool TakeRunLock();
  // Where the reply file and the log stand before the first message is answered.
  void MarkWhereTheRunBegins();
  // Syncs the files this run wrote to; when that fails, cuts them back to where the run began.
  void MakeDurable();
  // The input as read: deleted, or kept where it holds more than was read or is another file.
  void DisposeOfInput();

  // The steps they share.
  void ShowStatusLine(StatusKind kind);
  Outcome AbortForMemory();
  Outcome Finish();
  Outcome EndRun();

  // The traps.
  Outcome Spring(const Phase& phase, const RunError& failure);
  Outcome QuietEnd();
  Outcome ParameterFileAbort(const RunError& failure);
  Outcome CreateLog();
  Outcome MainErrorHandler(const RunError& failure);
  void ExplainLfOnlyInput();
  Outcome Untrapped(const Phase& phase, int code);
  Outcome EndWithDiagnostic(const std::string& what, int code);
  // A line on standard error, after what the screen shows before it.
  void Tell(const std::string& line);
  // A line on standard error: what failed, the message and the code.
  void Diagnose(const std::string& what, int code);

  Platform& platform_;
  const RunOptions options_;
  RunOutcome outcome_;
  const Phase* phase_ = nullptr;  // the phase running
  std::unique_ptr<HeldLock> run_lock_;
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
  bool log_made_ = false;  // the log probe's trap created the log
  Channels::AppendMark reply_mark_;
  Channels::AppendMark log_mark_;
  // Why what the run wrote could not be cut back after a failed sync; told and recorded by the
  // main handler after the failure it goes with.
  std::optional<RunError> uncut_;
};

// The phases of the run in their order, each with the one trap armed while it runs. A failure
// anywhere inside a phase leaves it for that trap.
const Run::Phase Run::kPhases[] = {
    {"start-up", ErrorTrap::kNone, &Run::StartUp},
    {"input probe", ErrorTrap::kQuietEnd, &Run::OpenInputProbe},
    {"board lock", ErrorTrap::kQuietEnd, &Run::LockAndLookAgain},
    {"identification", ErrorTrap::kMainErrorHandler, &Run::Identify},
    {"parameter file", ErrorTrap::kParameterFileAbort, &Run::ReadParametersAndShowBegin},
    {"activity log probe", ErrorTrap::kLogCreation, &Run::ProbeActivityLog},
    {"messages", ErrorTrap::kMainErrorHandler, &Run::ServeMessages},
};

Run::Run(Platform& platform, const RunOptions& options)
    : platform_(platform), options_(options), channels_(platform.files) {}

RunOutcome Run::Execute(std::string_view command_line) {
  command_line_ = command_line;
  // What the callbook has to tell goes out as the run's own lines do, while the run lasts.
  platform_.callbook.SetNotice([this](const std::string& line) { FailureOf([&] { Tell(line); }); });
  struct NoticeEnd {
    CallbookService& callbook;
    ~NoticeEnd() { callbook.SetNotice(nullptr); }
  } notice_end{platform_.callbook};
  for (const Phase& phase : kPhases) {
    phase_ = &phase;
    Outcome outcome = Outcome::GoOn();
    if (auto failure = FailureOf([&] { outcome = (this->*phase.steps)(); })) {
      outcome = Spring(phase, *failure);
    }
    if (outcome.ends()) {
      outcome_.status = outcome.status();
      return outcome_;
    }
  }
  return outcome_;  // not reached: the last phase ends the run
}

// One run at a time on a board: a run started while another is busy (or a second mailbox
// sharing the logs, or the board's wrapper) waits, then works on what the first left behind.
// Where no lock can be had at all the run goes on, as it would on DOS, but says so.
bool Run::TakeRunLock() {
  LockAttempt attempt = platform_.files.LockFile(kRunLockName, kLockWait);
  if (attempt.timed_out) {
    FailureOf([&] {
      Tell("trackr: the board directory is locked (" + std::string(kRunLockName) + ") by " +
           (attempt.holder.empty() ? std::string("another process") : attempt.holder) +
           " for more than " + std::to_string(kLockWait.count()) +
           " s: nothing was answered, the input is kept for the next run");
    });
    return false;
  }
  run_lock_ = std::move(attempt.lock);
  lock_problem_ = std::move(attempt.problem);
  return true;
}

// The cursor as the run found it, the names from the command line, and whether the input
// exists.
Outcome Run::StartUp() {
  screen_.emplace(platform_.console);
  saved_cursor_ = {screen_->CursorRow(), screen_->CursorColumn()};
  // Remembered one row lower, so the prompt that follows the run cannot overwrite its status.
  if (saved_cursor_.row == kStatusRow) saved_cursor_.row = kStatusRow + 1;
  NameInput();
  return Outcome::GoOn();
}

void Run::NameInput() {
  names_ = NamesFromCommandLine(command_line_);
  // "ECHO.IN" missing: the board may have written plain "ECHO".
  if (names_.input_file.size() > 3 && channels_.FindFirstFile(names_.input_file).empty()) {
    names_.input_file.resize(names_.input_file.size() - 3);
  }
  outcome_.input_file = names_.input_file;
}

Outcome Run::OpenInputProbe() {
  channels_.OpenForInput(names_.input_file, channel::kInput);
  return Outcome::GoOn();
}

// The lock is taken only once there is input, so a run with nothing to do (trackr started by
// mistake in another directory) leaves nothing behind, not even the lock file. The run that held
// the lock meanwhile may have answered the input, so it is looked for again under the lock.
Outcome Run::LockAndLookAgain() {
  // Under the lock no one else changes the board directory: what the run found there holds
  // for the rest of the run, with what the run itself changes.
  if (options_.board_locked) {
    channels_.KeepListings();
    return Outcome::GoOn();
  }
  channels_.CloseAll();
  if (!TakeRunLock()) {
    outcome_.end = RunEnd::kLockedOut;
    return EndRun();
  }
  if (run_lock_) channels_.KeepListings();
  NameInput();
  channels_.OpenForInput(names_.input_file, channel::kInput);
  return Outcome::GoOn();
}

Outcome Run::Identify() {
  channels_.CloseAll();
  // Said only once there is input: a run that finds none changes nothing, locked or not.
  if (!lock_problem_.empty()) {
    Tell("trackr: warning: " + lock_problem_ +
         ": running without the board directory's lock, so a run started meanwhile may answer the "
         "same "
         "messages again");
  }
  ident_line_ = ComposeIdentLine();
  return Outcome::GoOn();
}

Outcome Run::ReadParametersAndShowBegin() {
  host_ = ReadHostParameters(channels_, parameter_file_name_);
  if (host_.host_sign.empty()) return EndForNoHostSign();
  WarnOfParameterFile();
  ShowStatusLine(StatusKind::kBegun);
  return Outcome::GoOn();
}

// A reply whose send line has no call sign is a broken message, so without one nothing is
// answered and the input stays for a run after the file is mended.
Outcome Run::EndForNoHostSign() {
  outcome_.end = RunEnd::kNoHostSign;
  FailureOf([&] {
    outcome_.why = "found no QX_SIGN line in " + parameter_file_name_ + " in " +
                   platform_.system.WorkingDirectory();
    Tell("trackr: " + outcome_.why + ", so nothing was answered and " + names_.input_file +
         " is kept: a reply would go out from nobody (write QX_SIGN=YOURCALL on a line of its "
         "own; " +
         LineEndsHint(parameter_file_name_) + ")");
  });
  return EndRun();
}

// No failure, but an operator wants to know: the call sign runs on into the lines after it. A
// bare LF inside a CR LF line (a file edited on Unix and on DOS) is the cause.
void Run::WarnOfParameterFile() {
  const Text& sign = host_.host_sign;
  const std::size_t lf = sign.find('\n');
  if (lf == Text::npos || sign.find_first_not_of('\n', lf) == Text::npos) return;
  FailureOf([&] {
    Tell("trackr: warning: " + parameter_file_name_ +
         " has lines ended by LF alone among its CR LF lines, so the board call sign runs on "
         "into the lines after QX_SIGN (" +
         LineEndsHint(parameter_file_name_) + ")");
  });
}

Outcome Run::ProbeActivityLog() {
  channels_.OpenForInput(kActivityLogName, channel::kActivityLog);
  channels_.CloseChannel(channel::kActivityLog);
  return Outcome::GoOn();
}

// The memory test, the messages and the finish.
Outcome Run::ServeMessages() {
  if (FreeMemoryFigure(platform_.system.FreeMemoryBytes()) < kMemoryThreshold) {
    return AbortForMemory();
  }
  channels_.OpenForInput(names_.input_file, channel::kInput);
  if (!channels_.AtEnd(channel::kInput)) {
    MarkWhereTheRunBegins();
    ServiceContext context{.channels = channels_,
                           .screen = *screen_,
                           .system = platform_.system,
                           .callbook = platform_.callbook,
                           .service_name = names_.service_name,
                           .reply_file = names_.reply_file,
                           .ident_line = ident_line_,
                           .host_sign = host_.host_sign,
                           .log_entry = log_entry_,
                           .replies_appended = outcome_.answered};
    ScanMessages(context);
  }
  return Finish();
}

void Run::ShowStatusLine(StatusKind kind) {
  Text line =
      ComposeStatusLine(kind, ident_line_, FreeMemoryFigure(platform_.system.FreeMemoryBytes()));
  screen_->MoveCursor(kStatusRow, 1);
  screen_->ScreenTextCut(line, kScreenColumns);
}

Outcome Run::AbortForMemory() {
  screen_->SoundBell();
  screen_->ScreenLine(" Insufficient memory available, aborting ");
  channels_.CloseAll();
  outcome_.end = RunEnd::kMemoryAbort;
  log_entry_ = kMemoryAbortEntry;
  AppendLogEntry(channels_, *screen_, log_entry_);
  return EndRun();
}

Outcome Run::Finish() {
  channels_.CloseAll();
  ShowStatusLine(StatusKind::kEnded);
  screen_->MoveCursor(saved_cursor_.row, saved_cursor_.column);
  MakeDurable();
  DisposeOfInput();
  outcome_.end = RunEnd::kFinished;
  channels_.OpenForInput(kActivityLogName, channel::kActivityLog);
  // Shorter than 60 bytes: a header without entries.
  if (channels_.FileLength(channel::kActivityLog) < kLogDropThreshold) {
    channels_.CloseChannel(channel::kActivityLog);
    channels_.DeleteFiles(kActivityLogName);
  }
  return EndRun();
}

// A log the run created itself is marked as no file: a cut back removes it.
void Run::MarkWhereTheRunBegins() {
  reply_mark_ = channels_.MarkForAppend(names_.reply_file, channel::kReply, kReplyEndLine);
  log_mark_ = log_made_
                  ? Channels::AppendMark{}
                  : channels_.MarkForAppend(kActivityLogName, channel::kActivityLog, kAnyLine);
}

// The replies and entries reach the disk before the input that holds their messages goes, as a
// mail server syncs before it accepts a message: after a power cut the next run finds either the
// input or its answers. Once a run, not once a message. When the sync fails the input stays, so
// what the run wrote goes: left there, the next run would answer every message a second time.
// The replies go first, and the entries only after them, so the log never lacks the entry of a
// reply that stays.
void Run::MakeDurable() {
  if (log_entry_.empty()) return;  // no message was answered, nothing was written
  auto unsynced = FailureOf([&] {
    channels_.SyncFile(names_.reply_file, channel::kReply);
    channels_.SyncFile(kActivityLogName, channel::kActivityLog);
  });
  if (!unsynced) return;
  uncut_ = FailureOf([&] {
    channels_.CutBack(names_.reply_file, channel::kReply, reply_mark_);
    outcome_.answered = 0;  // no reply of this run is left
    channels_.CutBack(kActivityLogName, channel::kActivityLog, log_mark_);
  });
  throw *unsynced;
}

// Only what was read is deleted: the same file, no longer than it was, and after a Ctrl-Z that
// ended its data nothing but padding. Anything more would be lost unanswered, so the file is
// kept: set aside under a new name when it holds more, left for the next run when it was
// replaced.
void Run::DisposeOfInput() {
  const auto& read = channels_.last_input_read();
  if (!read) {
    channels_.DeleteFiles(names_.input_file);
    outcome_.input = InputFate::kDeleted;
    return;
  }
  std::string why;
  switch (channels_.CompareWithRead(names_.input_file, channel::kInput, *read)) {
    case Channels::Standing::kAsRead:
      channels_.DeleteFiles(names_.input_file);
      outcome_.input = InputFate::kDeleted;
      return;
    case Channels::Standing::kReplaced:
      outcome_.input = InputFate::kReplaced;
      Tell("trackr: " + names_.input_file +
           " was replaced while it was read: the new file is left for the next run");
      return;
    case Channels::Standing::kGrown:
      why = "grew while it was read";
      break;
    case Channels::Standing::kDataAfterCtrlZ:
      why = "holds data after the Ctrl-Z at offset " + std::to_string(read->data_end) +
            " that ended what was answered";
      break;
  }
  Text aside = channels_.SetAside(names_.input_file, ".KEPT" + StampSuffix(platform_.system.Now()));
  outcome_.input = InputFate::kSetAside;
  outcome_.kept_as = aside;
  Tell("trackr: " + names_.input_file + " " + why + ": it is kept as " + aside + ", not deleted");
}

// Whatever fails here, the run still ends, and with status 0.
Outcome Run::EndRun() {
  if (auto failure = FailureOf([&] { channels_.CloseAll(); })) {
    Diagnose("a file could not be closed", failure->code());
  }
  FailureOf([&] {
    if (screen_) screen_->MoveCursor(saved_cursor_.row, saved_cursor_.column);
  });
  return Outcome::EndWith(0);
}

Outcome Run::Spring(const Phase& phase, const RunError& failure) {
  switch (phase.trap) {
    case ErrorTrap::kNone:
      return Untrapped(phase, failure.code());
    case ErrorTrap::kQuietEnd:
      return QuietEnd();
    case ErrorTrap::kParameterFileAbort:
      return ParameterFileAbort(failure);
    case ErrorTrap::kLogCreation:
      return CreateLog();
    case ErrorTrap::kMainErrorHandler:
      return MainErrorHandler(failure);
  }
  return EndRun();  // not reached: every trap is named above
}

// Nothing shown, nothing written: the cursor goes back, which moves it off row 24.
Outcome Run::QuietEnd() { return EndRun(); }

// Its message runs without a trap: when it cannot be shown, the run ends all the same. The
// screen names the last file looked for, whichever was missing: standard error names both, and
// where.
Outcome Run::ParameterFileAbort(const RunError& failure) {
  outcome_.end = RunEnd::kParameterFileAbort;
  FailureOf([&] {
    const std::string here = platform_.system.WorkingDirectory();
    const bool neither = parameter_file_name_ == "TRACKR.CFG" &&
                         channels_.FindFirstFile("TRACKR.CFG").empty() &&
                         channels_.FindFirstFile("PARMS.QX").empty();
    outcome_.why = (neither ? "found neither PARMS.QX nor TRACKR.CFG in " + here
                            : "cannot read the parameter file in " + here + " (" +
                                  FailureLine(failure).substr(std::strlen("trackr: ")) + ")");
    Tell("trackr: " + outcome_.why + ", so nothing was answered and " + names_.input_file +
         " is kept (the screen's \"Can't find\" names the last file looked for)");
  });
  if (auto failure = FailureOf([&] { ShowParameterFileAbort(*screen_, parameter_file_name_); })) {
    return EndWithDiagnostic("the parameter file message could not be shown", failure->code());
  }
  return EndRun();
}

// The only trap after which the run goes on. A log that can be neither read nor created has
// no route of its own: that failure ends the run through the main handler. A log that exists
// but cannot be read just now is left alone: writing it anew would lose its entries.
Outcome Run::CreateLog() {
  auto failure = FailureOf([&] {
    if (!channels_.FindFirstFile(kActivityLogName).empty()) return;
    // Two readings on purpose, as the DOS program made them: one for the date, one for the time.
    LocalTime date = platform_.system.Now();
    LocalTime time = platform_.system.Now();
    CreateActivityLog(channels_, host_.host_sign, DateText(date), TimeText(time));
    log_made_ = true;
  });
  if (failure) return MainErrorHandler(*failure);
  return Outcome::GoOn();
}

// The screen report runs without a trap. After it the main trap is armed again, so a failure
// while closing enters the handler anew; the failed channel is closed by then, so it happens
// once at most. A record that cannot be written is the end of the line: standard error only.
// The screen and the record say only the code, and the record names the parameter file as the
// last one opened whatever failed: standard error says what failed, after the report. A failed
// cut back after a failed sync follows it, on standard error and with a record of its own.
Outcome Run::MainErrorHandler(const RunError& failure) {
  const int code = failure.code();
  outcome_.end = RunEnd::kMainErrorHandler;
  outcome_.error_code = code;
  auto unshown = FailureOf([&] { ShowErrorReport(*screen_, code); });
  // On a terminal the line would land across the report: the screen says it already.
  if (!platform_.system.StandardErrorIsTheScreen()) FailureOf([&] { Tell(FailureLine(failure)); });
  if (unshown) return EndWithDiagnostic("the error report could not be shown", unshown->code());
  if (auto closing = FailureOf([&] { channels_.CloseAll(); })) return MainErrorHandler(*closing);
  if (uncut_) FailureOf([&] { Tell(FailureLine(*uncut_)); });
  auto unrecorded = FailureOf([&] {
    screen_->SoundBell();
    AppendErrorRecord(channels_, code, log_entry_, parameter_file_name_);
    if (uncut_) AppendErrorRecord(channels_, uncut_->code(), log_entry_, parameter_file_name_);
  });
  if (unrecorded) {
    return EndWithDiagnostic(std::string("cannot write ") + kErrorLogName, unrecorded->code());
  }
  outcome_.recorded = true;
  if (phase_ != nullptr && phase_->steps == &Run::ServeMessages) ExplainLfOnlyInput();
  return EndRun();
}

// An input written with Unix line ends reads as one line: whatever it makes fail (62 at its
// end, 5 past 32 KiB), the cause is not in the record. Standard error says it.
void Run::ExplainLfOnlyInput() {
  FailureOf([&] {
    if (channels_.HasLfOnlyLineEnds(names_.input_file, channel::kInput)) {
      Tell("trackr: " + names_.input_file +
           " has LF-only line ends (Unix text), which read as one line; "
           "the board must write CR LF");
    }
  });
}

// The screen's output first: standard output and error may go to one log.
void Run::Tell(const std::string& line) {
  platform_.console.WriteOut();
  platform_.system.Diagnostic(line);
}

// Out of memory even for this line, nothing is left to tell.
void Run::Diagnose(const std::string& what, int code) {
  FailureOf([&] {
    Tell("trackr: " + what + ": " + std::string(ErrorMessage(code)) + " (run-time error " +
         std::to_string(code) + ")");
  });
}

Outcome Run::EndWithDiagnostic(const std::string& what, int code) {
  Diagnose(what, code);
  return EndRun();
}

// Only start-up runs without a trap. A command line whose first "/" is its last character names
// no service: a wrong command line, status 2. Any other failure there (the existence test of the
// input meeting a failing disk) comes before anything was touched: it ends the run as the quiet
// end does, and says why.
Outcome Run::Untrapped(const Phase& phase, int code) {
  outcome_.end = RunEnd::kUntrapped;
  Text text = TrimLeading(command_line_);
  if (!text.empty() && FindText(text, "/") == static_cast<std::int64_t>(text.size())) {
    FailureOf([&] {
      Tell("trackr: the command line ends with \"/\" and names no service (write /:NAME)");
    });
    return Outcome::EndWith(kWrongCommandLine);
  }
  Diagnose(std::string("during ") + phase.name, code);
  return EndRun();
}

constexpr std::string_view kOptions[] = {"--help", "-h", "--version", "-V", "--cut"};

// A line that starts with "-" and holds no "/" is one of Trackr's options or a mistake: a typo
// tried by hand must not answer (and delete) the mailbox. The line for standard error, or
// nothing for a line that is a run. With a "/" the line keeps the board's reading: whatever
// comes before the "/" is ignored.
std::optional<std::string> RefusalOf(std::string_view command_line) {
  std::string_view text =
      command_line.substr(std::min(command_line.find_first_not_of(' '), command_line.size()));
  if (!text.starts_with('-') || text.find('/') != std::string_view::npos) return std::nullopt;
  const std::string word(text.substr(0, text.find(' ')));
  constexpr char kPointer[] = " (trackr --help tells the options)";
  if (std::find(std::begin(kOptions), std::end(kOptions), word) == std::end(kOptions)) {
    return "trackr: unknown option " + word + kPointer;
  }
  return "trackr: wrong use of " + word + ": " + std::string(command_line) + kPointer;
}

// A board's command line names the mailbox after a "/"; words without one are ignored and the
// run serves ECHO, as boards have it. Someone who typed `trackr ping` is told, and how.
std::optional<std::string> IgnoredWordsOf(std::string_view command_line) {
  const std::size_t first = command_line.find_first_not_of(' ');
  if (first == std::string_view::npos || command_line.find('/') != std::string_view::npos) {
    return std::nullopt;
  }
  const std::string words(command_line.substr(first));
  const std::string word = AsciiUpperCase(words.substr(0, words.find(' ')));
  return "trackr: \"" + words + "\" was ignored: without a \"/\" the run serves ECHO (a mailbox " +
         "is chosen by /:NAME, as in trackr /:" + word + ")";
}

}  // namespace

RunOutcome ExecuteRun(Platform& platform, std::string_view command_line,
                      const RunOptions& options) {
  return Run(platform, options).Execute(command_line);
}

int RunTrackr(Platform& platform, std::string_view command_line) {
  // A board never calls Trackr with these as the whole command line.
  if (command_line == "--version" || command_line == "-V") {
    platform.system.PrintLine(VersionLine("trackr"));
    return 0;
  }
  if (command_line == "--help" || command_line == "-h") {
    // Each line fits 80 columns.
    for (const char* line : {
             "usage: trackr [/:SERVICE]",
             "Answers every message in SERVICE.IN (ECHO.IN by default) of the current",
             "directory, appends the replies to SERVICE.OUT, logs them in TRACKR.LOG and",
             "deletes the input. The board's call sign comes from PARMS.QX or TRACKR.CFG",
             "(QX_SIGN=...); SAMAPI sets the callbook's multiplex number.",
             "trackr --cut N INPUT FAILED REST: message N+1 of INPUT to FAILED, the rest to",
             "REST.",
             "trackr --help (-h): this text; trackr --version (-V): the version.",
         }) {
      platform.system.PrintLine(line);
    }
    return 0;
  }
  // Refused before the run, which may take the board directory's lock.
  if (auto refusal = RefusalOf(command_line)) {
    platform.system.Diagnostic(*refusal);
    return kWrongCommandLine;
  }
  if (auto ignored = IgnoredWordsOf(command_line)) platform.system.Diagnostic(*ignored);
  return ExecuteRun(platform, command_line).status;
}

}  // namespace trackr
