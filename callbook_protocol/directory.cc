/*
 * Chooses the directories where the callbook's socket may lie, builds the socket's path and judges
 * a directory by its type, owner and mode. The Own functions pass this process's environment and
 * user to the ones that take both as arguments. CheckSocketDirectory only looks: it neither
 * creates nor changes a directory.
 */
#include "callbook_protocol/directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace callbook_protocol {

namespace {

// Exactly what systemd-logind makes; anything else there is not taken for it.
bool IsSystemdRuntimeDirectory(const std::string& path, unsigned uid) {
  struct stat info;
  // lstat describes a symbolic link itself, so a link to a fitting directory fails S_ISDIR. The
  // mask keeps the set-id and sticky bits too: 01700 does not match.
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == uid &&
         (info.st_mode & 07777) == 0700;
}

std::string TmpSocketDirectory(unsigned uid) { return "/tmp/trackr-" + std::to_string(uid); }

std::optional<std::string> OwnRuntimeVariable() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return runtime ? std::optional<std::string>(runtime) : std::nullopt;
}

}  // namespace

std::string SocketDirectory(const std::optional<std::string>& xdg_runtime_dir, unsigned uid,
                            const std::string& user_runtime_base) {
  // An empty variable counts as unset; used as it is, it would give "/trackr" at the root.
  if (xdg_runtime_dir && !xdg_runtime_dir->empty()) return *xdg_runtime_dir + "/trackr";
  const std::string runtime = user_runtime_base + "/" + std::to_string(uid);
  if (IsSystemdRuntimeDirectory(runtime, uid)) return runtime + "/trackr";
  return TmpSocketDirectory(uid);
}

std::string OwnSocketDirectory() { return SocketDirectory(OwnRuntimeVariable(), ::getuid()); }

std::vector<std::string> SocketDirectories(const std::optional<std::string>& xdg_runtime_dir,
                                           unsigned uid, const std::string& user_runtime_base) {
  std::vector<std::string> directories = {SocketDirectory(xdg_runtime_dir, uid, user_runtime_base)};
  // When the rule has already fallen back to /tmp, the list keeps one entry instead of naming the
  // same directory twice.
  if (directories.front() != TmpSocketDirectory(uid))
    directories.push_back(TmpSocketDirectory(uid));
  return directories;
}

std::vector<std::string> OwnSocketDirectories() {
  return SocketDirectories(OwnRuntimeVariable(), ::getuid());
}

std::string SocketPath(const std::string& directory, std::uint8_t multiplex_id) {
  char name[32];
  // Two hex digits, padded with a zero: 7 gives "/mux-07.sock".
  std::snprintf(name, sizeof name, "/mux-%02x.sock", multiplex_id);
  return directory + name;
}

DirectoryCheck CheckSocketDirectory(const std::string& directory) {
  DirectoryCheck check;
  struct stat info;
  if (::lstat(directory.c_str(), &info) != 0) {
    // The verdict stays at its default, kUnreadable.
    check.error = errno;
    return check;
  }
  check.owner = info.st_uid;
  check.mode = info.st_mode & 07777;
  // Tested before S_ISDIR, which a link fails too, so that a link gets its own verdict.
  if (S_ISLNK(info.st_mode)) {
    check.verdict = DirectoryVerdict::kSymbolicLink;
  } else if (!S_ISDIR(info.st_mode)) {
    check.verdict = DirectoryVerdict::kNotADirectory;
  } else if (info.st_uid != ::getuid()) {
    check.verdict = DirectoryVerdict::kOtherOwner;
  } else if ((info.st_mode & 022) != 0) {
    // 022 holds the write bits of group and others: 0775 leaves 020 and ends here, 0755 leaves 0
    // and passes.
    check.verdict = DirectoryVerdict::kOthersMayWrite;
  } else {
    check.verdict = DirectoryVerdict::kPrivate;
  }
  return check;
}

}  // namespace callbook_protocol
