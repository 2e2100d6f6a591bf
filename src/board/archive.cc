#include "board/archive.h"

#include <cstdio>
#include <regex>
#include <vector>

#include "run/parameters.h"
#include "service/message.h"
#include "text/board_texts.h"
#include "text/channels.h"
#include "text/new_names.h"
#include "text/unit_ends.h"
#include "text/values.h"

namespace trackr {

namespace {

constexpr char kReportTitle[] = "TRACKR paths >";  // then the date and time, as the log's title
// The bulletin of this board's paths: "SB PATHS @ AREA < SIGN", titled with the sign, date and
// time. The other boards' trackr-paths know it by its body, whatever the area.
constexpr char kBulletinCommand[] = "SB ";
constexpr char kBulletinTo[] = "PATHS";
constexpr char kShareTitle[] = "TRACKR paths of ";
// A copy's name in the archive with the date and time it was made, or that of a copy still
// being written. Only names of these shapes are ever removed from the archive.
const std::regex& ArchiveName() {
  static const std::regex pattern(
      "^([A-Z0-9_-]{1,8}\\.IN|\\.[A-Z0-9_-]{1,8}\\.IN\\.PART)-([0-9]{8}-[0-9]{6})-[0-9]+$");
  return pattern;
}

// How a program that ended with `status` failed, in words.
std::string FailureOf(int status) {
  if (status == 126 || status == 127) return "could not be run";
  return "failed (status " + std::to_string(status) + ")";
}

// Makes `path` and the directories above it that are missing, each its user's alone.
void MakeDirectories(FileSystem& files, const std::string& path) {
  if (path.empty() || path == "/" || path == "." || files.Stat(path)) return;
  MakeDirectories(files, DirectoryOf(path));
  files.MakeDirectory(path);
}

}  // namespace

long long DaysFromCivil(int year, int month, int day) {
  // Howard Hinnant's days_from_civil, for the proleptic Gregorian calendar.
  const long long y = year - (month <= 2 ? 1 : 0);
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long year_of_era = y - era * 400;
  const long long day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const long long day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

LocalTime CivilFromDays(long long days, const LocalTime& time_of_day) {
  days += 719468;
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const long long day_of_era = days - era * 146097;
  const long long year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const long long day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const long long mp = (5 * day_of_year + 2) / 153;
  LocalTime result = time_of_day;
  result.day = static_cast<int>(day_of_year - (153 * mp + 2) / 5 + 1);
  result.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  result.year = static_cast<int>(year_of_era + era * 400 + (result.month <= 2 ? 1 : 0));
  return result;
}

std::string PathsProgram(BoardRun& run) {
  return run.options.paths.empty() ? run.platform.paths_program : run.options.paths;
}

std::string ArchiveInput(BoardRun& run, const std::string& input) {
  const std::string& archive = run.options.archive;
  if (archive.empty()) return "";
  FileSystem& files = run.files();
  const std::string shown_input = run.Shown(input);
  try {
    MakeDirectories(files, archive);
  } catch (const RunError&) {
    // Said below: it is no directory.
  }
  auto stat = files.Stat(archive);
  if (!stat || stat->kind != EntryKind::kDirectory) {
    run.report.Problem("the archive " + archive + " is not a directory, so " + shown_input +
                       " is answered without a copy in it");
    return "";
  }
  const std::string service_in = run.options.service + ".IN";
  const std::string part = FreshName(files, PathIn(archive, "." + service_in + ".PART"), run.Now());
  const std::string copy = FreshName(files, PathIn(archive, service_in), run.Now());
  try {
    CopyIntoNew(files, input, part);
    bool placed = PlaceNew(files, part, copy);
    DiscardFile(files, part);
    if (placed) return copy;
  } catch (const RunError&) {
    DiscardFile(files, part);
  }
  run.report.Problem("cannot write " + copy + ", so " + shown_input +
                     " is answered without a copy in the archive");
  return "";
}

void PruneArchive(BoardRun& run) {
  const std::string& archive = run.options.archive;
  if (archive.empty() || !run.options.keep_days) return;
  FileSystem& files = run.files();
  auto stat = files.Stat(archive);
  if (!stat || stat->kind != EntryKind::kDirectory) return;
  const LocalTime now = run.Now();
  const LocalTime cutoff =
      CivilFromDays(DaysFromCivil(now.year, now.month, now.day) - *run.options.keep_days, now);
  // Stamps compare as text: YYYYMMDD-HHMMSS.
  const std::string cutoff_stamp = StampSuffix(cutoff).substr(1);
  for (const std::string& name : files.List(archive)) {
    std::smatch match;
    if (!std::regex_match(name, match, ArchiveName()) || match[2].str() >= cutoff_stamp) continue;
    const std::string path = PathIn(archive, name);
    try {
      auto entry = files.Stat(path);
      if (entry && entry->kind == EntryKind::kRegular) files.Remove(path);
    } catch (const RunError&) {
      run.report.Problem("cannot remove " + path + " from the archive, older than " +
                         std::to_string(*run.options.keep_days) + " days");
    }
  }
}

void IngestArchived(BoardRun& run, const std::string& copy) {
  if (run.options.paths_db.empty() || copy.empty()) return;
  const std::string program = PathsProgram(run);
  int status = run.host().RunProgram({program, "ingest", "--db", run.options.paths_db, copy}, "");
  if (status != 0) {
    run.report.Problem(program + " ingest --db " + run.options.paths_db + " " + copy + " " +
                       FailureOf(status) +
                       "; the copy stays in the archive, and the replies go on");
  }
}

namespace {

// The board's call sign (QX_SIGN in PARMS.QX or TRACKR.CFG); stops the wrapper, saying `without`
// after the reason, when there is none.
std::string SignOf(BoardRun& run, const std::string& without) {
  FileSystem& files = run.files();
  Text sign;
  {
    Channels channels(files);
    Text parameter_file;
    try {
      sign = ReadHostParameters(channels, parameter_file).host_sign;
    } catch (const RunError&) {
      sign.clear();
    }
  }
  if (sign.empty()) {
    Stop("no QX_SIGN line in " + run.Shown("PARMS.QX") + " or TRACKR.CFG: " + without);
  }
  return InLineText(sign);
}

// What `trackr-paths WORDS...` writes on its standard output, by way of a file of the board
// directory; stops the wrapper, saying that no `what` was made, when it fails.
std::string PathsOutput(BoardRun& run, const std::vector<std::string>& words,
                        const std::string& what) {
  FileSystem& files = run.files();
  const std::string text = FreshName(files, ".PATHS.TEXT", run.Now());
  const std::string program = PathsProgram(run);
  std::vector<std::string> command{program};
  command.insert(command.end(), words.begin(), words.end());
  int status = 0;
  try {
    status = run.host().RunProgram(command, text);
  } catch (const RunError& failure) {
    Stop("cannot write in " + run.shown_dir + ", so no " + what + " was made", failure);
  }
  std::string output;
  try {
    if (status == 0) output = ReadWhole(files, text);
  } catch (const RunError& failure) {
    DiscardFile(files, text);
    Stop("cannot read " + run.Shown(text) + ", so no " + what + " was made", failure);
  }
  DiscardFile(files, text);
  if (status != 0) {
    Stop(program + " " + words.front() + " " + FailureOf(status) + ", so no " + what + " was made");
  }
  return output;
}

// The --db of the store, when --paths-db names one.
std::vector<std::string> StoreWords(BoardRun& run) {
  if (run.options.paths_db.empty()) return {};
  return {"--db", run.options.paths_db};
}

// `message` made as `file` (new): written beside it and renamed into place, so a message kept
// for the next run is always whole.
void PlaceMessage(BoardRun& run, const std::string& file, const std::string& message,
                  const std::string& what) {
  FileSystem& files = run.files();
  const std::string part = FreshName(files, ".PATHS.PART", run.Now());
  bool placed = false;
  try {
    WriteNew(files, part, message);
    placed = files.RenameNoReplace(part, file);
  } catch (const RunError& failure) {
    DiscardFile(files, part);
    Stop("cannot write " + run.Shown(part) + ", so no " + what + " was made", failure);
  }
  if (!placed) {
    DiscardFile(files, part);
    Stop("cannot write " + run.Shown(file) + ": a file of that name came meanwhile");
  }
}

}  // namespace

void MakePathsReport(BoardRun& run, const std::string& file) {
  const std::string from = SignOf(run, "the report has nobody to go to");
  std::vector<std::string> words{"report"};
  for (const std::string& word : StoreWords(run)) words.push_back(word);
  words.insert(words.end(), {"--format", "text"});
  const std::string body = PathsOutput(run, words, "report");
  const LocalTime now = run.Now();
  const std::string message = Join({kSendCommand, from, kFromMark, from}) + "\r\n" + kReportTitle +
                              DateText(now) + " " + TimeText(now) + "\r\n" + AsMessageBody(body) +
                              std::string(kReplyEndLine) + "\r\n";
  PlaceMessage(run, file, message, "report");
}

bool MakePathsShare(BoardRun& run, const std::string& file) {
  const std::string from = SignOf(run, "the bulletin has no board to come from");
  std::vector<std::string> words{"share"};
  for (const std::string& word : StoreWords(run)) words.push_back(word);
  words.insert(words.end(), {"--board", from});
  const std::string body = PathsOutput(run, words, "bulletin");
  if (body.empty()) {
    run.report.Say("no paths to share since the last share, so no bulletin was made");
    return false;
  }
  const LocalTime now = run.Now();
  const std::string message =
      Join({kBulletinCommand, kBulletinTo, " @ ", run.options.share_area, kFromMark, from}) +
      "\r\n" + kShareTitle + from + " " + DateText(now) + " " + TimeText(now) + "\r\n" +
      AsMessageBody(body) + std::string(kReplyEndLine) + "\r\n";
  PlaceMessage(run, file, message, "bulletin");
  return true;
}

}  // namespace trackr
