#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trackr {

// The largest long integer (signed 32-bit): the most a length or a memory figure can say.
inline constexpr std::int64_t kLongIntegerMax = 2147483647;

struct LocalTime {
  int year = 1980;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int hundredths = 0;
};

// Clock, memory figure, environment and the two plain output streams of the process.
class System {
 public:
  virtual ~System() = default;
  virtual LocalTime Now() = 0;
  // Bytes of memory still available to the process; never negative.
  virtual std::int64_t FreeMemoryBytes() = 0;
  virtual std::optional<std::string> Environment(const std::string& name) = 0;
  // The current directory, for messages; "." when it cannot be told.
  virtual std::string WorkingDirectory() = 0;
  // A line for standard output, outside the screen (usage, version).
  virtual void PrintLine(std::string_view line) = 0;
  // A line for standard error: failures that have no place on the screen.
  virtual void Diagnostic(std::string_view line) = 0;
  // Whether standard error is the terminal the screen is shown on: a line there would land
  // across the screen's rows.
  virtual bool StandardErrorIsTheScreen() { return false; }
};

// The argument text after the program name: the arguments joined with one blank between each.
std::string JoinArguments(int argc, const char* const* argv);

}  // namespace trackr
