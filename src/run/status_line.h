#pragma once

#include <cstdint>

#include "text/values.h"

namespace trackr {

inline constexpr char kProgramVersion[] = "Trackr   V2.13Ab";

// The program name and version, a blank and who made it: the last line of every reply.
Text ComposeIdentLine();

// What --version prints for `program`, in the form all the project's programs share: the name,
// the project's version, then the old program's own version text.
std::string VersionLine(const std::string& program);

enum class StatusKind { kBegun, kEnded };

// The row-24 status line before it is cut to the 80 characters shown.
Text ComposeStatusLine(StatusKind kind, const Text& ident_line, std::int32_t free_memory);

}  // namespace trackr
