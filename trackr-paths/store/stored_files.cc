/*
 * Finds the message files of a board's directory and reads their numbers from their names.
 * ListMessageFiles walks the directory, keeps the regular files whose name StoredMessageNumber
 * accepts, and reports a broken listing through `error`, not by throwing.
 */
#include "trackr-paths/store/stored_files.h"

#include <sys/stat.h>

#include <charconv>

namespace paths {

namespace fs = std::filesystem;

bool IsDirectory(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

bool IsFile(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

std::int64_t StoredMessageNumber(const std::string& name) {
  // The size test refuses "m_.mes", which has both ends but nothing between them.
  if (!name.starts_with("m_") || !name.ends_with(".mes") || name.size() <= 6) return -1;
  std::int64_t number = 0;
  const char* digits = name.data() + 2;
  const char* digits_end = name.data() + name.size() - 4;
  auto [stop, failed] = std::from_chars(digits, digits_end, number);
  // "m_000123.mes" gives 123. "m_12a.mes" stops short of the suffix, "m_-5.mes" reads as negative
  // and a number beyond 64 bits fails, so these give -1.
  if (failed != std::errc() || stop != digits_end || number < 0) return -1;
  return number;
}

std::optional<std::uint64_t> RegularFileSize(const std::string& file) {
  struct stat info;
  if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

std::vector<ListedFile> ListMessageFiles(const std::string& dir, std::error_code& error) {
  std::vector<ListedFile> files;
  for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    const std::int64_t number = StoredMessageNumber(it->path().filename().string());
    std::error_code type_error;
    if (number < 0 || !it->is_regular_file(type_error)) continue;
    files.push_back({it->path().string(), it->file_size(type_error), number});
  }
  return files;
}

}  // namespace paths
