#include "run/status_line.h"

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

Text ComposeIdentLine() { return Text(kProgramVersion) + " " + kAttribution; }

Text ComposeStatusLine(StatusKind kind, const Text& ident_line, std::int32_t free_memory) {
  Text line = "SRV>:" + LeftPart(ident_line, kIdentPrefix);
  line += kind == StatusKind::kBegun ? " processing begun, Mem =" : " processing ended, Mem =";
  line += NumberText(free_memory);
  if (kind == StatusKind::kBegun) line += kNotice;
  return line + Blanks(kTrailingBlanks);
}

}  // namespace trackr
