#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace trackr {

// The whole of a small file such as one under /proc; nothing when it cannot be opened.
std::optional<std::string> ReadSmallFile(const std::string& path);

// The rest of the first line of `text` (such a file's) that starts with `prefix`.
std::optional<std::string_view> LineAfter(std::string_view text, std::string_view prefix);

}  // namespace trackr
