#include "run/status_line.h"

#include "text/board_texts.h"

namespace trackr {

namespace {

constexpr char kAttribution[] = "written by the Trackr developers for packet-radio bulletin boards";
// At most 27 characters; it follows the memory figure directly, so it brings its own blank.
constexpr char kNotice[] = " by the Trackr project team";
// 15 of the 16 characters: the version's last letter is not shown.
constexpr std::int64_t kIdentPrefix = 15;
constexpr std::int64_t kTrailingBlanks = 35;

static_assert(sizeof kNotice - 1 <= 27);

}  // namespace

std::string VersionLine(const std::string& program) {
  return program + " " TRACKR_VERSION " (" + kProgramVersion + ")";
}

Text ComposeIdentLine() { return Join({kProgramVersion, " ", kAttribution}); }

Text ComposeStatusLine(StatusKind kind, const Text& ident_line, std::int32_t free_memory) {
  bool begun = kind == StatusKind::kBegun;
  return Join({kScreenPrefix, LeftPart(ident_line, kIdentPrefix),
               begun ? " processing begun, Mem =" : " processing ended, Mem =",
               NumberText(free_memory), begun ? kNotice : "", Blanks(kTrailingBlanks)});
}

}  // namespace trackr
