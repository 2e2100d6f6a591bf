#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace callbook_protocol {

// Where systemd makes each user's runtime directory, <base>/<uid>, and sets XDG_RUNTIME_DIR to
// it for the user's services; cron sets no XDG_RUNTIME_DIR at all.
inline constexpr char kUserRuntimeBase[] = "/run/user";

// Where the service for a multiplex number listens: one socket per number in a private
// directory. $XDG_RUNTIME_DIR/trackr when that is set and not empty; else, when
// <user_runtime_base>/<uid> is there as systemd makes it (a directory, not a link, of that user,
// mode 0700), <user_runtime_base>/<uid>/trackr; else /tmp/trackr-<uid>. Trackr and callbookd
// both ask this one rule, so they meet whichever of them was started without the variable.
std::string SocketDirectory(const std::optional<std::string>& xdg_runtime_dir, unsigned uid,
                            const std::string& user_runtime_base = kUserRuntimeBase);
// That directory for this process: its XDG_RUNTIME_DIR and its user.
std::string OwnSocketDirectory();
// Where a client looks for the service, in this order: SocketDirectory's, then
// /tmp/trackr-<uid> when that is another. A callbookd started before the user's runtime
// directory was there (from a cron @reboot line) serves from /tmp, and goes on doing so after a
// login has made it.
std::vector<std::string> SocketDirectories(const std::optional<std::string>& xdg_runtime_dir,
                                           unsigned uid,
                                           const std::string& user_runtime_base = kUserRuntimeBase);
std::vector<std::string> OwnSocketDirectories();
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
