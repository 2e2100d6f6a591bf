#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "board/board_run.h"

namespace trackr {

// The two hand-overs between the board and Trackr, each under the board's lock for its file.

// What waiting for the board is: the every-minute course of things (the replies: the next
// minute hands them, status 0), or a message kept from the operator (status 1).
enum class Waiting { kUsual, kKept };

// Whom a hand-over's message goes to: as its send line says (the replies), or the board's
// operator, however this board addresses its operator (the activity log, the paths report).
enum class Addressee { kAsWritten, kOperator };

// Renames the export away to `taken` once the board has finished writing it: no process has
// it open for writing, it stood still for a moment, and the board's lock for it is not there
// (on a board that keeps one). The board starts a new export meanwhile. Says so and leaves it
// when the board is not done. True when `taken` holds a whole export to answer: one taken now
// or by an earlier run, that no process still writes (a board that keeps no lock may have
// opened it just before it moved). Stops the wrapper when the board's lock cannot be made or
// the export cannot be moved.
bool TakeExport(BoardRun& run, const std::string& taken);

// Hands the replies in `source` (the board directory's) to the board's import file through the
// staged file `staged` (the same as `source` for a message that is whole when made); what a run
// that died left on the way is finished first. While the board has not taken the last import,
// or holds its lock, the replies wait for the next run. The copy is written beside the import
// file, ended with an end line, synced and renamed into place, so the board never sees half of
// it, two wrappers never overwrite each other's, and a run killed at any step leaves the replies
// to reach the import once. `what` names the contents in messages ("the replies"). Stops the
// wrapper when the import cannot be written. `waiting` says whether waiting makes status 1.
void HandOver(BoardRun& run, const std::string& source, const std::string& staged,
              const std::string& what, Waiting waiting = Waiting::kUsual,
              Addressee addressee = Addressee::kAsWritten);

// The send line "SP TO < FROM" of a message from the board's own call FROM to its operator,
// `line` without its line end, addressed to the operator as `board` addresses it; nothing when
// the line is not of that shape, and it stays as it is.
std::optional<std::string> OperatorSendLine(const BoardConventions& board, std::string_view line);

// Says that the board's lock `lock` is there, then `then`; when it has stood for minutes (left
// by a board or a program that died), or `waiting` is kKept, that is a problem that makes the
// status 1.
void SayLockIsThere(BoardRun& run, const std::string& lock, const std::string& then,
                    Waiting waiting = Waiting::kUsual);

}  // namespace trackr
