#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "platform/console.h"

namespace trackr::testing {

// The read end of a pipe a face writes into; Take() returns what has arrived so far.
class Capture {
 public:
  Capture() {
    if (::pipe(fds_) != 0) throw std::runtime_error("pipe failed");
    ::fcntl(fds_[0], F_SETFL, O_NONBLOCK);
  }
  ~Capture() {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  int fd() const { return fds_[1]; }
  std::string Take() {
    std::string bytes;
    char buffer[4096];
    ssize_t count;
    while ((count = ::read(fds_[0], buffer, sizeof buffer)) > 0) bytes.append(buffer, count);
    return bytes;
  }

 private:
  int fds_[2];
};

// Where the face says the cursor started, asked twice in order: "row,column row,column".
inline std::string StartTwice(ConsoleFace& console) {
  CursorPosition first = console.StartCursor();
  CursorPosition second = console.StartCursor();
  return std::to_string(first.row) + "," + std::to_string(first.column) + " " +
         std::to_string(second.row) + "," + std::to_string(second.column);
}

}  // namespace trackr::testing
