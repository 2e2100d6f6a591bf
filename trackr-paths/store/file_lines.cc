/*
 * Hands out a file's lines from one reused 64 KiB block, which Next drains and Fill replaces. A
 * line that lies whole in the block is given as a view into it; one that crosses blocks, or ends
 * without a newline, is gathered in long_line_ first.
 */
#include "trackr-paths/store/file_lines.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "base/retry.h"

namespace paths {

namespace {

constexpr std::size_t kBlock = 64 * 1024;
constexpr char kCtrlZ = '\x1a';

}  // namespace

// Call it straight after the failed operation, before anything else can change errno.
ReadError ReadFailure(const char* operation) {
  return ReadError(std::string(operation) + ": " + std::strerror(errno));
}

FileLines::FileLines(const std::string& path) : path_(path), block_(kBlock) {
  fd_ = trackr::UniqueFd(
      trackr::RetryOnEintr([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY); }));
  if (!fd_.valid()) throw ReadFailure("open");
}

bool FileLines::Fill() {
  // After a Ctrl-Z the file may still have bytes, so ended_ must stop further reads.
  if (ended_) return false;
  ssize_t got = trackr::RetryOnEintr([&] { return ::read(fd_.get(), block_.data(), kBlock); });
  if (got < 0) throw ReadFailure("read");
  start_ = 0;
  end_ = static_cast<std::size_t>(got);
  // The data ends at a Ctrl-Z: what follows it is not read.
  if (const void* stop = std::memchr(block_.data(), kCtrlZ, end_)) {
    end_ = static_cast<std::size_t>(static_cast<const char*>(stop) - block_.data());
    ended_ = true;
  }
  if (got == 0) ended_ = true;
  return end_ > 0;
}

bool FileLines::Next(std::string_view& line) {
  long_line_.clear();
  bool any = false;
  for (;;) {
    if (start_ == end_ && !Fill()) {
      if (!any) return false;
      break;  // the last line has no line end
    }
    any = true;
    const char* from = block_.data() + start_;
    const auto* newline = static_cast<const char*>(std::memchr(from, '\n', end_ - start_));
    std::size_t length = newline ? static_cast<std::size_t>(newline - from) : end_ - start_;
    std::size_t taken = length + (newline ? 1 : 0);
    consumed_ += taken;
    start_ += taken;
    // No copy here: the view points into block_, which the next Fill overwrites.
    if (newline && long_line_.empty()) {
      line = std::string_view(from, length);
      ++number_;
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (line.size() > kLongestLine) line = line.substr(0, kLongestLine);
      return true;
    }
    // One byte beyond the limit is kept so that a line of exactly kLongestLine bytes plus CR loses
    // only the CR. The rest is dropped but still counted in consumed_.
    if (long_line_.size() < kLongestLine + 1) {
      long_line_.append(from, std::min(length, kLongestLine + 1 - long_line_.size()));
    }
    if (newline) break;
  }
  ++number_;
  line = long_line_;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.size() > kLongestLine) line = line.substr(0, kLongestLine);
  return true;
}

}  // namespace paths
