// A file read line by line in blocks, in constant memory whatever its size: the boards' text
// conventions (CR LF, LF alone tolerated, a Ctrl-Z ends the data).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/unique_fd.h"

namespace paths {

// A file that could not be read: what says the operation and why ("open: Permission denied"),
// the file is named by whoever reports it.
class ReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "OPERATION: why" from errno.
ReadError ReadFailure(const char* operation);

class FileLines {
 public:
  // Opens the file for reading; raises ReadError.
  explicit FileLines(const std::string& path);
  FileLines(const FileLines&) = delete;
  FileLines& operator=(const FileLines&) = delete;

  // The next line without its line end, valid until the next call; false at the end of the
  // data. A line longer than kLongestLine keeps its first kLongestLine bytes. Raises
  // ReadError.
  bool Next(std::string_view& line);

  // The number of the line Next gave last, from 1.
  std::int64_t number() const { return number_; }
  // Bytes of the file taken so far.
  std::uint64_t consumed() const { return consumed_; }
  const std::string& path() const { return path_; }

  static constexpr std::size_t kLongestLine = 64 * 1024;

 private:
  bool Fill();

  std::string path_;
  trackr::UniqueFd fd_;
  std::vector<char> block_;
  std::size_t start_ = 0, end_ = 0;  // the unread part of block_
  std::string long_line_;            // a line that runs past the block's end
  std::int64_t number_ = 0;
  std::uint64_t consumed_ = 0;
  bool ended_ = false;  // end of file or a Ctrl-Z seen
};

}  // namespace paths
