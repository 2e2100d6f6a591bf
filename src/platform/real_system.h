#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "platform/system.h"

namespace trackr {

// The process's clock, memory figure, environment and standard output and error.
class RealSystem : public System {
 public:
  LocalTime Now() override;
  // The least of the machine's available memory and the headroom under the address-space limit,
  // the data-segment limit and the cgroup memory limit, at most kLongIntegerMax. A reading
  // serves for kMemoryReadingLife.
  std::int64_t FreeMemoryBytes() override;
  static constexpr std::chrono::seconds kMemoryReadingLife{1};
  std::optional<std::string> Environment(const std::string& name) override;
  std::string WorkingDirectory() override;
  void PrintLine(std::string_view line) override;
  void Diagnostic(std::string_view line) override;
  bool StandardErrorIsTheScreen() override;

 private:
  // The broken-down time of the last second asked for: a run asks several times a message.
  std::time_t last_second_ = -1;
  LocalTime last_time_;  // of last_second_
  // The last memory figure and when it was read: a run asks for it at its start, for its
  // memory test right after, and at its end, and reading it takes a dozen system calls.
  std::optional<std::int64_t> free_memory_;
  std::chrono::steady_clock::time_point free_memory_read_;
};

// What FreeMemoryBytes is computed from; a figure that could not be read stays empty.
struct MemoryFigures {
  std::optional<std::int64_t> available = std::nullopt;      // MemAvailable of the machine
  std::optional<std::int64_t> address_limit = std::nullopt;  // RLIMIT_AS when finite
  std::optional<std::int64_t> address_used = std::nullopt;   // VmSize
  std::optional<std::int64_t> data_limit = std::nullopt;     // RLIMIT_DATA when finite
  std::optional<std::int64_t> data_used = std::nullopt;      // VmData
  std::optional<std::int64_t> cgroup_limit = std::nullopt;   // memory.max when not "max"
  std::optional<std::int64_t> cgroup_used = std::nullopt;    // memory.current
};

// The least headroom among the figures, each clamped at 0; a limit whose use is unknown counts
// whole. kLongIntegerMax when nothing is known, and never more.
std::int64_t FreeMemoryFrom(const MemoryFigures& figures);

// A "Name:   1234 kB" field of /proc/meminfo or /proc/self/status, in bytes.
std::optional<std::int64_t> KilobyteField(std::string_view text, std::string_view name);

// The cgroup v2 path ("0::/path" line) of /proc/self/cgroup text.
std::optional<std::string> CgroupV2Path(std::string_view text);

// A cgroup memory file's number in bytes; empty for "max" or anything but a number.
std::optional<std::int64_t> CgroupBytes(std::string_view text);

// The figures of this process, read from /proc, /sys/fs/cgroup and its resource limits.
MemoryFigures ReadMemoryFigures();

}  // namespace trackr
