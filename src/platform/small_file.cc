/*
 * Reads a file whole into a string and finds a line of such text by its prefix, returned as a view
 * into the caller's text, which must outlive it.
 */
#include "platform/small_file.h"

#include <fcntl.h>
#include <unistd.h>

#include "base/retry.h"
#include "base/unique_fd.h"

namespace trackr {

std::optional<std::string> ReadSmallFile(const std::string& path) {
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return std::nullopt;
  std::string text;
  char buffer[4096];
  // Reads until nothing more comes instead of asking the size, which files under /proc give as 0.
  for (;;) {
    ssize_t count = RetryOnEintr([&] { return ::read(file.get(), buffer, sizeof buffer); });
    if (count <= 0) break;
    text.append(buffer, static_cast<std::size_t>(count));
  }
  return text;
}

// The rest of the first line of `text` that starts with `prefix`.
std::optional<std::string_view> LineAfter(std::string_view text, std::string_view prefix) {
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.starts_with(prefix)) return line.substr(prefix.size());
    // On a last line without a newline, npos + 1 would wrap to 0, remove nothing and loop forever.
    if (end == text.npos) break;
    text.remove_prefix(end + 1);
  }
  return std::nullopt;
}

}  // namespace trackr
