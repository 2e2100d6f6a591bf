// Writing a file that appears whole or not at all.
#pragma once

#include <string>
#include <string_view>

namespace paths {

// Writes `contents` beside `path` and renames it into place, so that a reader sees the old file
// or the new one, never a part. Throws std::runtime_error "cannot write PATH: why";
// then `path` is as it was and nothing is left beside it.
void WriteWholeFile(const std::string& path, std::string_view contents);

}  // namespace paths
