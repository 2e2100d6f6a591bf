#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/host.h"

namespace trackr {

// The machine through /proc, posix_spawn, the steady clock and the user database.
class RealHost : public Host {
 public:
  std::vector<std::string> WritersOf(const std::string& path) override;
  int RunProgram(const std::vector<std::string>& argv, const std::string& output) override;
  std::string ProcessTag() override;
  bool IsRunning(const std::string& tag) override;
  std::int64_t WallClock() override;
  std::chrono::milliseconds SteadyNow() override;
  void Sleep(std::chrono::milliseconds pause) override;
  std::optional<std::string> ForeignOwner(const std::string& path) override;
  std::string AbsolutePath(const std::string& path) override;  // real_host_paths.cc
  std::string EnterDirectory(const std::string& path) override;
};

// Host::ForeignOwner of the real machine, for the file system's lock too.
std::optional<std::string> ForeignOwnerOf(const std::string& path);

// The path of the program `name` installed beside the running one (/proc/self/exe's
// directory), when it is there and may be run; else `name` itself, for PATH to find.
std::string ProgramBeside(const std::string& name);

}  // namespace trackr
