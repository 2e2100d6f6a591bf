#pragma once

#include <optional>
#include <string>

namespace trackr {

// The whole of a small file such as one under /proc; nothing when it cannot be opened.
std::optional<std::string> ReadSmallFile(const std::string& path);

}  // namespace trackr
