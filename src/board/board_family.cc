/*
 * Picks the board the wrapper works beside and gives its conventions, all from one table. The
 * family comes from a name or from a search of the disk, and ConventionsOf turns it into its row.
 */
#include "board/board_family.h"

#include "base/ascii.h"
#include "board/board_files.h"

namespace trackr {

namespace {

// FamilyNames lists the rows in this order, and ConventionsOf falls back to the first. Names here
// must be lower case, since FamilyNamed lowers only the name it is given.
constexpr BoardConventions kBoards[] = {
    {BoardFamily::kFbb, "fbb", /*locks_files=*/true, /*lowercases_export=*/true, ""},
    {BoardFamily::kLinbpq, "linbpq", /*locks_files=*/false, /*lowercases_export=*/false, "SYSOP"},
};

// What LinBPQ writes in the directory it runs in.
constexpr const char* kLinbpqMarks[] = {"linmail.cfg", "bpq32.cfg"};

bool HoldsLinbpqConfiguration(FileSystem& files, const std::string& directory) {
  for (const char* mark : kLinbpqMarks) {
    auto stat = files.Stat(PathIn(directory, mark));
    // A directory that happens to have a mark's name does not count.
    if (stat && stat->kind == EntryKind::kRegular) return true;
  }
  return false;
}

}  // namespace

std::string BoardConventions::OperatorCall(std::string_view board_sign) const {
  return *operator_call != '\0' ? std::string(operator_call) : std::string(board_sign);
}

const BoardConventions& ConventionsOf(BoardFamily family) {
  for (const BoardConventions& board : kBoards) {
    if (board.family == family) return board;
  }
  return kBoards[0];
}

std::optional<BoardFamily> FamilyNamed(std::string_view name) {
  const std::string lower = AsciiLowerCase(name);
  for (const BoardConventions& board : kBoards) {
    if (lower == board.name) return board.family;
  }
  return std::nullopt;
}

std::string FamilyNames() {
  std::string names;
  for (const BoardConventions& board : kBoards) {
    if (!names.empty()) names += &board == &kBoards[std::size(kBoards) - 1] ? " or " : ", ";
    names += board.name;
  }
  return names;
}

// Climbs from each file's directory to the root, and the first marked directory decides: for
// /a/b/x.in it looks in /a/b, /a and /. Empty paths are passed over.
BoardFamily FindFamily(FileSystem& files, const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    if (path.empty()) continue;
    for (std::string directory = DirectoryOf(path);; directory = DirectoryOf(directory)) {
      if (HoldsLinbpqConfiguration(files, directory)) return BoardFamily::kLinbpq;
      if (directory == "/" || directory == "." || DirectoryOf(directory) == directory) break;
    }
  }
  return BoardFamily::kFbb;
}

}  // namespace trackr
