#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace callbook_protocol {

// Where the service for a multiplex number listens: one socket per number in a private
// directory, $XDG_RUNTIME_DIR/trackr when that is set and not empty, else /tmp/trackr-<uid>.
std::string SocketDirectory(const std::optional<std::string>& xdg_runtime_dir, unsigned uid);
// That directory for this process: its XDG_RUNTIME_DIR and its user.
std::string OwnSocketDirectory();
std::string SocketPath(const std::string& directory, std::uint8_t multiplex_id);

// Nobody but the user may be able to put a socket there, or anybody could stand in for the
// callbook: the directory itself (not a symbolic link to one) belongs to the user and is
// closed to other writers. callbookd refuses to serve from any other, Trackr to ask there.
enum class DirectoryVerdict {
  kPrivate,
  kUnreadable,  // lstat failed; `error` says why
  kSymbolicLink,
  kNotADirectory,
  kOtherOwner,
  kOthersMayWrite,
};

struct DirectoryCheck {
  DirectoryVerdict verdict = DirectoryVerdict::kUnreadable;
  int error = 0;       // errno of the lstat, for kUnreadable
  unsigned owner = 0;  // for kOtherOwner
  unsigned mode = 0;   // the permission bits, for kOthersMayWrite
};

DirectoryCheck CheckSocketDirectory(const std::string& directory);

}  // namespace callbook_protocol
