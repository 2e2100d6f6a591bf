// A directory the tests' commands cannot write to, even as root.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "test_support.h"

namespace paths {

inline std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The directory made read-only (and its paths.db, where there is one) and a way to run a shell
// command where it cannot be written: anyone but root is stopped by the modes; root passes over
// them, so it gets a read-only mount of the directory in a mount namespace of its own, else runs
// the command as nobody. None when neither can be had here. Each is tried on `touch` first.
inline std::optional<std::string> Unwritable(const trackr::testing::ScratchDir& scratch,
                                             const std::string& dir, const std::string& command) {
  if (std::filesystem::exists(dir + "/paths.db")) {
    std::filesystem::permissions(dir + "/paths.db", std::filesystem::perms::owner_read |
                                                        std::filesystem::perms::group_read |
                                                        std::filesystem::perms::others_read);
  }
  ::chmod(dir.c_str(), 0555);
  std::vector<std::string> ways;
  if (::geteuid() != 0) {
    ways.push_back(command);
  } else {
    ways.push_back("unshare --mount --propagation private sh -c " +
                   Quoted("mount --bind -o ro " + dir + " " + dir + " && " + command));
    // nobody must reach the directory through the scratch directory.
    ::chmod(scratch.path().c_str(), 0755);
    ways.push_back("setpriv --reuid=65534 --regid=65534 --clear-groups sh -c " + Quoted(command));
  }
  const std::string probe = dir + "/probe";
  for (const std::string& way : ways) {
    std::string touch = way;
    touch.replace(touch.find(command), command.size(), "touch " + probe);
    const trackr::testing::CommandResult tried = trackr::testing::RunShell(touch, scratch);
    if (tried.exit_status != 0 && !std::filesystem::exists(probe)) return way;
    std::filesystem::remove(probe);
  }
  return std::nullopt;
}

}  // namespace paths
