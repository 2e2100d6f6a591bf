#include "board/transfer.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "text/board_texts.h"

namespace trackr {

namespace {

// An export unchanged for this long, and open for writing nowhere, is whole.
constexpr auto kSteadyWait = std::chrono::seconds(1);
// The bytes that decide how a hand-over's last line ends: LF "/EX" CR LF.
constexpr std::size_t kEndLineTail = 6;
// A board holds its lock for the seconds it reads or writes the file: one that stands longer is
// left by a board or a program that died.
constexpr auto kLockStays = std::chrono::minutes(5);
// Longer than any send line a message to the operator starts with.
constexpr std::size_t kSendLineLimit = 256;

// The last bytes of a file, at most `count`.
std::string TailOf(FileSystem& files, const std::string& path, std::size_t count) {
  auto file = files.Open(path, OpenMode::kRead);
  std::int64_t size = file->Size();
  std::int64_t start = std::max<std::int64_t>(size - static_cast<std::int64_t>(count), 0);
  std::string tail(static_cast<std::size_t>(size - start), '\0');
  tail.resize(file->ReadAt(start, tail.data(), tail.size()));
  return tail;
}

// A line about something that waits for the next run: a problem where the caller keeps what it
// came to hand, as a message to the operator is kept.
void SayWaiting(BoardRun& run, const std::string& line, Waiting waiting) {
  waiting == Waiting::kKept ? run.report.Problem(line) : run.report.Say(line);
}

// The board's hold on `file` while the wrapper works on it: the board's lock where the board
// keeps one, and none where it does not.
struct FileHold {
  std::optional<BoardLockFile> lock;
};

// The hold, or nothing while the board or another wrapper holds the lock (said, with `then`
// after it). Stops the wrapper when the lock cannot be made: what the file keeps, `stays`, goes
// after the reason.
std::optional<FileHold> HoldFile(BoardRun& run, const std::string& file, const std::string& stays,
                                 const std::string& then, Waiting waiting = Waiting::kUsual) {
  if (!run.board.locks_files) return FileHold{};
  const std::string lock = BoardLockOf(file);
  std::optional<BoardLockFile> held;
  try {
    held = BoardLockFile::Take(run.files(), run.host(), lock);
  } catch (const RunError& failure) {
    Stop("cannot create " + lock + " beside " + file + ", so " + stays, failure);
  }
  if (!held) {
    SayLockIsThere(run, lock, then, waiting);
    return std::nullopt;
  }
  return FileHold{std::move(held)};
}

// Whether no process has the taken export open for writing; says so when one has.
bool NobodyWrites(BoardRun& run, const std::string& taken) {
  auto writers = run.host().WritersOf(taken);
  if (writers.empty()) return true;
  run.report.Say(taken + " is still being written by " + JoinedNames(writers) +
                 "; it is answered on a later run");
  return false;
}

// The first line of a file without its line end, and the bytes it takes with its end; nothing
// when the file holds no whole line within `limit` bytes.
std::optional<std::pair<std::string, std::int64_t>> FirstLine(FileSystem& files,
                                                              const std::string& path,
                                                              std::size_t limit) {
  auto file = files.Open(path, OpenMode::kRead);
  std::string head(limit, '\0');
  head.resize(file->ReadAt(0, head.data(), head.size()));
  const std::size_t end = head.find('\n');
  if (end == std::string::npos) return std::nullopt;
  std::string line = head.substr(0, end);
  if (line.ends_with('\r')) line.pop_back();
  return std::pair{line, static_cast<std::int64_t>(end + 1)};
}

}  // namespace

bool TakeExport(BoardRun& run, const std::string& taken) {
  FileSystem& files = run.files();
  const std::string& path = run.options.export_file;
  if (Exists(files, taken)) return NobodyWrites(run, taken);
  // LinBPQ opens its export for appending on every forwarding pass, so an empty one is its idle
  // state: nothing to answer, and nothing to wait a second for.
  if (!HoldsData(files, path)) return false;
  const auto before = ShapeOf(files, path);
  if (auto writers = run.host().WritersOf(path); !writers.empty()) {
    run.report.Say(path + " is still being written by " + JoinedNames(writers) +
                   "; it is taken on a later run");
    return false;
  }
  run.host().Sleep(kSteadyWait);
  if (ShapeOf(files, path) != before) {
    run.report.Say(path + " is still growing; it is taken on a later run");
    return false;
  }
  auto held =
      HoldFile(run, path, "it stays for the next run", "; " + path + " is taken on a later run");
  if (!held) return false;
  // Once more under the board's lock: a writer may have come in between.
  auto writers = run.host().WritersOf(path);
  if (!writers.empty() || ShapeOf(files, path) != before) {
    run.report.Say(path + " is still being written" +
                   (writers.empty() ? "" : " by " + JoinedNames(writers)) +
                   "; it is taken on a later run");
    return false;
  }
  bool moved = false;
  try {
    moved = files.RenameNoReplace(path, taken);
  } catch (const RunError& failure) {
    Stop("cannot take " + path, failure);
  }
  if (!moved) Stop("cannot take " + path + ": " + taken + " came meanwhile");
  return NobodyWrites(run, taken);
}

std::optional<std::string> OperatorSendLine(const BoardConventions& board, std::string_view line) {
  if (!line.starts_with(kSendCommand)) return std::nullopt;
  const std::size_t from_mark = line.find(kFromMark, kSendCommand.size());
  if (from_mark == std::string_view::npos) return std::nullopt;
  const std::string_view from = line.substr(from_mark + kFromMark.size());
  if (from.empty() || from.find(' ') != std::string_view::npos) return std::nullopt;
  return std::string(kSendCommand) + board.OperatorCall(from) + std::string(kFromMark) +
         std::string(from);
}

namespace {

// The names beside the import: a copy being written, and a whole one named after the identity
// of the staged file it was made from, so that a run after a kill knows it is made.
std::string CopyStart(const std::string& import, const char* kind) {
  return "." + BaseNameOf(import) + ".trackr-" + kind + "-";
}

// A whole copy a run left beside the import (it died before it placed it), if any.
std::optional<std::string> LeftCopy(FileSystem& files, const std::string& import) {
  const std::string start = CopyStart(import, "ready");
  for (const std::string& name : files.List(DirectoryOf(import))) {
    if (name.starts_with(start)) return name;
  }
  return std::nullopt;
}

// Copies that a run died writing: under the board's lock nobody else writes one.
void RemoveBrokenCopies(FileSystem& files, const std::string& import) {
  const std::string start = CopyStart(import, "part");
  for (const std::string& name : files.List(DirectoryOf(import))) {
    if (name.starts_with(start)) DiscardFile(files, PathIn(DirectoryOf(import), name));
  }
}

}  // namespace

void SayLockIsThere(BoardRun& run, const std::string& lock, const std::string& then,
                    Waiting waiting) {
  auto stat = run.files().Stat(lock);
  const std::int64_t age = stat ? run.host().WallClock() - stat->modified : 0;
  const auto minutes =
      std::chrono::duration_cast<std::chrono::minutes>(std::chrono::nanoseconds(age));
  if (minutes >= kLockStays) {
    run.report.Problem("the board's lock " + lock + " has been there for " +
                       std::to_string(minutes.count()) + " minutes" + then +
                       " (remove it if the board is not at work on the file)");
  } else {
    SayWaiting(run, "the board's lock " + lock + " is there" + then, waiting);
  }
}

// Each step leaves the hand-over where the next run finds it and goes on, so that whatever step
// a run dies in, the replies reach the import once: the source's bytes move to the staged name
// (one rename), a copy is written beside the import and, once whole, renamed to a name that
// holds the staged file's identity; the staged file goes; the copy is renamed into place, which
// never replaces a file. A run that finds a whole copy places it before anything else, and
// removes the staged file it was made from, if that is still there.
void HandOver(BoardRun& run, const std::string& source, const std::string& staged,
              const std::string& what, Waiting waiting, Addressee addressee) {
  FileSystem& files = run.files();
  const std::string& import = run.options.import_file;
  if (!HoldsData(files, staged) && !HoldsData(files, source) && !LeftCopy(files, import)) {
    RemoveIfThere(files, staged);  // an empty message to the operator: nothing to hand
    return;
  }
  const std::string keeps = run.Shown(Exists(files, staged) ? staged : source) + " keeps " + what;
  if (Exists(files, import)) {
    SayWaiting(run, "the board has not taken " + import + " yet, so " + keeps + " for the next run",
               waiting);
    return;
  }
  auto held = HoldFile(run, import, keeps, ", so " + keeps + " for the next run", waiting);
  if (!held) return;
  const std::string beside = DirectoryOf(import);
  if (auto left = LeftCopy(files, import)) {
    const std::string path = PathIn(beside, *left);
    if (!files.RenameNoReplace(path, import)) Stop("cannot place " + path + " as " + import);
    // Made from a staged file of this directory that the run left: handed now.
    auto stat = files.Stat(staged);
    if (stat && *left == CopyStart(import, "ready") + stat->identity.Text()) files.Remove(staged);
    run.report.Say("the replies a run left in " + path + " are handed now" +
                   (Exists(files, staged) || HoldsData(files, source)
                        ? ", so " + keeps + " for the next run"
                        : ""));
    return;
  }
  if (!Exists(files, staged)) {
    if (!HoldsData(files, source) || !files.RenameNoReplace(source, staged)) return;
  }
  RemoveBrokenCopies(files, import);
  const std::string ready =
      PathIn(beside, CopyStart(import, "ready") + files.Stat(staged)->identity.Text());
  const std::string part = FreshName(files, PathIn(beside, CopyStart(import, "part")), run.Now());
  bool whole = false;
  try {
    std::string head;
    std::int64_t skip = 0;
    if (addressee == Addressee::kOperator) {
      if (auto first = FirstLine(files, staged, kSendLineLimit)) {
        if (auto line = OperatorSendLine(run.board, first->first)) {
          head = *line + "\r\n";
          skip = first->second;
        }
      }
    }
    CopyIntoNew(files, staged, part, EndLineToAdd(TailOf(files, staged, kEndLineTail)), head, skip);
    whole = files.RenameNoReplace(part, ready);
  } catch (const RunError& failure) {
    DiscardFile(files, part);
    Stop("cannot write beside " + import + ", so " + run.Shown(staged) + " keeps " + what, failure);
  }
  if (!whole) Stop("cannot write " + ready + ": a file of that name is there");
  files.Remove(staged);
  bool placed = false;
  try {
    placed = files.RenameNoReplace(ready, import);
  } catch (const RunError& failure) {
    Stop("cannot write " + import + ", so " + what + " wait in " + ready + " for the next run",
         failure);
  }
  if (!placed) {
    run.report.Say(import + " appeared meanwhile, so " + what + " wait in " + ready +
                   " for the next run");
  }
}

}  // namespace trackr
