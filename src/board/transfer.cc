#include "board/transfer.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace trackr {

namespace {

// An export unchanged for this long, and open for writing nowhere, is whole.
constexpr auto kSteadyWait = std::chrono::seconds(1);
// The bytes that decide how a hand-over's last line ends: LF "/EX" CR LF.
constexpr std::size_t kEndLineTail = 6;

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// The last bytes of a file, at most `count`.
std::string TailOf(FileSystem& files, const std::string& path, std::size_t count) {
  auto file = files.Open(path, OpenMode::kRead);
  std::int64_t size = file->Size();
  std::int64_t start = std::max<std::int64_t>(size - static_cast<std::int64_t>(count), 0);
  std::string tail(static_cast<std::size_t>(size - start), '\0');
  tail.resize(file->ReadAt(start, tail.data(), tail.size()));
  return tail;
}

}  // namespace

void TakeExport(BoardRun& run, const std::string& taken) {
  FileSystem& files = run.files();
  const std::string& path = run.options.export_file;
  if (!Exists(files, path) || Exists(files, taken)) return;
  const std::string lock = BoardLockOf(path);
  const auto before = ShapeOf(files, path);
  if (auto writers = run.host().WritersOf(path); !writers.empty()) {
    run.report.Say(path + " is still being written by " + Joined(writers) +
                   "; it is taken on a later run");
    return;
  }
  run.host().Sleep(kSteadyWait);
  if (ShapeOf(files, path) != before) {
    run.report.Say(path + " is still growing; it is taken on a later run");
    return;
  }
  std::optional<BoardLockFile> held;
  try {
    held = BoardLockFile::Take(files, lock);
  } catch (const RunError& failure) {
    Stop("cannot create " + lock + " beside " + path + ", so it stays for the next run", failure);
  }
  if (!held) {
    run.report.Say("the board's lock " + lock + " is there; " + path + " is taken on a later run");
    return;
  }
  // Once more under the board's lock: a writer may have come in between.
  auto writers = run.host().WritersOf(path);
  if (!writers.empty() || ShapeOf(files, path) != before) {
    run.report.Say(path + " is still being written" +
                   (writers.empty() ? "" : " by " + Joined(writers)) +
                   "; it is taken on a later run");
    return;
  }
  bool moved = false;
  try {
    moved = files.RenameNoReplace(path, taken);
  } catch (const RunError& failure) {
    Stop("cannot take " + path, failure);
  }
  if (!moved) Stop("cannot take " + path + ": " + taken + " came meanwhile");
}

void HandOver(BoardRun& run, const std::string& file, const std::string& what) {
  FileSystem& files = run.files();
  const std::string& import = run.options.import_file;
  const std::string keeps = run.Shown(file) + " keeps " + what;
  if (Exists(files, import)) {
    run.report.Say("the board has not taken " + import + " yet, so " + keeps + " for the next run");
    return;
  }
  const std::string lock = BoardLockOf(import);
  std::optional<BoardLockFile> held;
  try {
    held = BoardLockFile::Take(files, lock);
  } catch (const RunError& failure) {
    Stop("cannot create " + lock + " beside " + import + ", so " + keeps, failure);
  }
  if (!held) {
    run.report.Say("the board's lock " + lock + " is there, so " + keeps + " for the next run");
    return;
  }
  const std::string copy = FreshName(
      files, PathIn(DirectoryOf(import), "." + BaseNameOf(import) + ".trackr"), run.Now());
  try {
    CopyIntoNew(files, file, copy, EndLineToAdd(TailOf(files, file, kEndLineTail)));
  } catch (const RunError& failure) {
    Stop("cannot write beside " + import + ", so " + keeps, failure);
  }
  bool placed = false;
  try {
    placed = PlaceNew(files, copy, import);
  } catch (const RunError& failure) {
    DiscardFile(files, copy);
    Stop("cannot write " + import + ", so " + keeps, failure);
  }
  DiscardFile(files, copy);
  if (!placed) {
    run.report.Say(import + " appeared meanwhile, so " + keeps + " for the next run");
    return;
  }
  held.reset();
  files.Remove(file);
}

void HandToOperator(BoardRun& run, const std::string& file, const std::string& what) {
  if (HoldsData(run.files(), file)) {
    HandOver(run, file, what);
  } else {
    RemoveIfThere(run.files(), file);
  }
}

}  // namespace trackr
