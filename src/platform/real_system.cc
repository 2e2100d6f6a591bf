#include "platform/real_system.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <memory>
#include <string_view>

#include "platform/small_file.h"
#include "platform/write_fully.h"

namespace trackr {
namespace {

constexpr std::int64_t kLargest = std::numeric_limits<std::int64_t>::max();

// Blanks are skipped by hand because from_chars accepts none. What follows the number is ignored,
// so "  1234 kB" gives 1234; a negative or overflowing number gives nothing.
std::optional<std::int64_t> LeadingNumber(std::string_view text) {
  std::size_t start = text.find_first_not_of(" \t");
  if (start == text.npos) return std::nullopt;
  text.remove_prefix(start);
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data() || value < 0) return std::nullopt;
  return value;
}

std::optional<std::int64_t> FiniteLimit(int resource) {
  rlimit limit;
  if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  // The minimum is taken in the unsigned type, before the cast, so a huge limit cannot turn
  // negative.
  return static_cast<std::int64_t>(std::min<rlim_t>(limit.rlim_cur, kLargest));
}

}  // namespace

std::int64_t FreeMemoryFrom(const MemoryFigures& figures) {
  std::int64_t least = kLongIntegerMax;
  auto consider = [&least](std::optional<std::int64_t> limit, std::optional<std::int64_t> used) {
    if (!limit) return;
    std::int64_t headroom = *limit - used.value_or(0);
    // Use may exceed its limit: limit 100 with 130 used gives -30, counted as 0.
    least = std::min(least, std::max<std::int64_t>(headroom, 0));
  };
  // This figure is already headroom, so nothing is subtracted from it.
  consider(figures.available, std::nullopt);
  consider(figures.address_limit, figures.address_used);
  consider(figures.data_limit, figures.data_used);
  consider(figures.cgroup_limit, figures.cgroup_used);
  return least;
}

std::optional<std::int64_t> KilobyteField(std::string_view text, std::string_view name) {
  // The colon belongs to the prefix, so a longer name that begins the same way does not match.
  auto value = LineAfter(text, std::string(name) + ":");
  if (!value) return std::nullopt;
  auto kilobytes = LeadingNumber(*value);
  // No real figure is that large; refusing it keeps the multiplication from overflowing.
  if (!kilobytes || *kilobytes > kLargest / 1024) return std::nullopt;
  return *kilobytes * 1024;
}

std::optional<std::string> CgroupV2Path(std::string_view text) {
  auto path = LineAfter(text, "0::");
  if (!path || !path->starts_with('/')) return std::nullopt;
  return std::string(*path);
}

// Unlike LeadingNumber, this needs the whole text to be a number once trailing blanks and newlines
// are gone: "4096\n" gives 4096, "max" gives nothing.
std::optional<std::int64_t> CgroupBytes(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || text.empty() || end != text.data() + text.size() || value < 0) {
    return std::nullopt;
  }
  return value;
}

MemoryFigures ReadMemoryFigures() {
  MemoryFigures figures;
  if (auto meminfo = ReadSmallFile("/proc/meminfo")) {
    figures.available = KilobyteField(*meminfo, "MemAvailable");
  }
  figures.address_limit = FiniteLimit(RLIMIT_AS);
  figures.data_limit = FiniteLimit(RLIMIT_DATA);
  if (auto status = ReadSmallFile("/proc/self/status")) {
    figures.address_used = KilobyteField(*status, "VmSize");
    figures.data_used = KilobyteField(*status, "VmData");
  }
  if (auto cgroup = ReadSmallFile("/proc/self/cgroup")) {
    if (auto path = CgroupV2Path(*cgroup)) {
      // The root path is dropped to avoid a double slash: "/" gives "/sys/fs/cgroup", "/a" gives
      // "/sys/fs/cgroup/a".
      std::string directory = "/sys/fs/cgroup" + (*path == "/" ? std::string() : *path);
      if (auto max = ReadSmallFile(directory + "/memory.max")) {
        figures.cgroup_limit = CgroupBytes(*max);
        // Use is read only once the limit file was, since it counts for nothing without a limit.
        if (auto current = ReadSmallFile(directory + "/memory.current")) {
          figures.cgroup_used = CgroupBytes(*current);
        }
      }
    }
  }
  return figures;
}

LocalTime RealSystem::Now() {
  // The clock the kernel stamps files with: a tick (a few milliseconds) is finer than the DOS
  // clock's 55 ms, and it is read without the time stamp counter, four times a message.
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  // The calendar is worked out once a second; within it only the hundredths move.
  if (now.tv_sec != last_second_) {
    std::tm local{};
    ::localtime_r(&now.tv_sec, &local);
    last_second_ = now.tv_sec;
    last_time_.year = local.tm_year + 1900;
    last_time_.month = local.tm_mon + 1;
    last_time_.day = local.tm_mday;
    last_time_.hour = local.tm_hour;
    last_time_.minute = local.tm_min;
    last_time_.second = std::min(local.tm_sec, 59);  // a leap second has no place on a DOS clock
  }
  LocalTime time = last_time_;
  time.hundredths = static_cast<int>(now.tv_nsec / 10'000'000);
  return time;
}

std::int64_t RealSystem::FreeMemoryBytes() {
  const auto now = std::chrono::steady_clock::now();
  if (!free_memory_ || now - free_memory_read_ >= kMemoryReadingLife) {
    free_memory_ = FreeMemoryFrom(ReadMemoryFigures());
    free_memory_read_ = now;
  }
  return *free_memory_;
}

std::optional<std::string> RealSystem::Environment(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  // An unset variable gives nothing, while one set to no text gives an empty string.
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string RealSystem::WorkingDirectory() {
  std::unique_ptr<char, decltype(&std::free)> path(::getcwd(nullptr, 0), &std::free);
  return path ? std::string(path.get()) : std::string(".");
}

// Nowhere is left to report a line that cannot be written, so a failure is dropped.
void RealSystem::PrintLine(std::string_view line) {
  WriteFully(STDOUT_FILENO, std::string(line) + "\n");
}

void RealSystem::Diagnostic(std::string_view line) {
  WriteFully(STDERR_FILENO, std::string(line) + "\n");
}

// The screen is drawn on standard output when that is a terminal (and TERM is not "dumb", which
// gets plain lines); standard error shares it when it is the same terminal device.
bool RealSystem::StandardErrorIsTheScreen() {
  const char* term = std::getenv("TERM");
  if (term != nullptr && std::string_view(term) == "dumb") return false;
  if (!::isatty(STDOUT_FILENO) || !::isatty(STDERR_FILENO)) return false;
  struct stat out, err;
  return ::fstat(STDOUT_FILENO, &out) == 0 && ::fstat(STDERR_FILENO, &err) == 0 &&
         out.st_rdev == err.st_rdev;
}

}  // namespace trackr
