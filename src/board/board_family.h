#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace trackr {

// The boards the wrapper works beside. Everything it does differently for one of them is
// decided here, so that the rest of the wrapper reads the same for every board.
enum class BoardFamily { kFbb, kLinbpq };

struct BoardConventions {
  BoardFamily family;
  const char* name;  // as --board names it
  // fbb makes "<file>.lck" beside its export while it writes it and beside its import while it
  // reads it, and keeps off both while one of ours is there. LinBPQ appends to its export and
  // reads its import with no lock of any kind: there the only signs that it is done are that no
  // process has the export open for writing and that it stands still.
  bool locks_files;
  // fbb lower-cases the path of a file it forwards to, so an export named in capitals is never
  // written; LinBPQ writes the name its script gives, in any case.
  bool lowercases_export;
  // The call a message to the operator goes to. fbb delivers mail for the board's own call to
  // its sysop; LinBPQ keeps that for a user of that call and lists mail to "SYSOP" to sysops.
  const char* operator_call;  // empty: the board's own call (the sign)

  std::string OperatorCall(std::string_view board_sign) const;
};

const BoardConventions& ConventionsOf(BoardFamily family);
// The family that --board NAME names (either case); nothing for an unknown name.
std::optional<BoardFamily> FamilyNamed(std::string_view name);
// "fbb or linbpq", for a message about a wrong name.
std::string FamilyNames();

// The board a set of files belongs to when no --board says: LinBPQ keeps its configuration
// (linmail.cfg, bpq32.cfg) in its working directory, where a sysop's script names the exchange
// files relative to, so a directory holding one, at or above a file's, is LinBPQ's. Anything
// else is fbb's, the board the wrapper was first made for. `paths` are absolute.
BoardFamily FindFamily(FileSystem& files, const std::vector<std::string>& paths);

}  // namespace trackr
