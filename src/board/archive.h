#pragma once

#include <string>

#include "board/board_run.h"

namespace trackr {

// The archive of inputs and the paths store fed from it. Neither ever holds up the replies: a
// step of theirs that fails says so and makes the status 1.

// Keeps a copy of the new input `input` as ARCHIVE/SERVICE.IN-<date>-<time>-<n>: written under
// a hidden name beside it, synced, then linked into place, so that an archive name never holds
// half a batch and never replaces a file. A missing archive is made (its user's alone). Gives
// the copy's path, or "" when none was made.
std::string ArchiveInput(BoardRun& run, const std::string& input);

// Removes the archive's copies older than --keep-days days, by the date and time in their
// names: only the names ArchiveInput gives, and only files. Everything else stays.
void PruneArchive(BoardRun& run);

// `trackr-paths ingest` of the copy, after Trackr, with --paths-db: the store stays current. A
// failing ingest costs only itself; the copy stays in the archive for an ingest by hand.
void IngestArchived(BoardRun& run, const std::string& copy);

// The paths report as a message from the board's call sign to itself, as the activity log is,
// made as `file` (new): the send line, a title with the date and time, `trackr-paths report
// --format text` as its body and the end line. Written beside it and renamed into place, so a
// report kept for the next run is always whole. Stops the wrapper when none can be made.
void MakePathsReport(BoardRun& run, const std::string& file);

// This board's paths since its last share (`trackr-paths share`) as the bulletin "SB PATHS @
// AREA < SIGN" from the board's call sign, made as `file` (new) the way MakePathsReport makes
// its report. False, with a line saying so, when there were no paths to share. Stops the
// wrapper when none can be made.
bool MakePathsShare(BoardRun& run, const std::string& file);

// The trackr-paths to run: --paths, else the one installed beside the wrapper.
std::string PathsProgram(BoardRun& run);

// Days since 1 January 1970 of a calendar date, and back: the archive's cut-off is its clock
// moved back by whole days.
long long DaysFromCivil(int year, int month, int day);
LocalTime CivilFromDays(long long days, const LocalTime& time_of_day);

}  // namespace trackr
