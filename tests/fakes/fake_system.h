#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/system.h"

namespace trackr {

// Clock, memory and environment as plain fields; output lines collected.
class FakeSystem : public System {
 public:
  LocalTime now{1996, 3, 15, 14, 25, 59, 0};
  std::int64_t free_memory = 524288;
  std::map<std::string, std::string> environment;
  std::string working_directory = "/board";
  std::vector<std::string> printed;
  std::vector<std::string> diagnostics;
  int clock_readings = 0;
  bool standard_error_is_the_screen = false;
  // Runs at every reading of the memory figure: another program acting in the middle of a run.
  std::function<void()> on_memory_reading;

  LocalTime Now() override {
    ++clock_readings;
    return now;
  }
  std::int64_t FreeMemoryBytes() override {
    if (on_memory_reading) on_memory_reading();
    return free_memory;
  }
  std::optional<std::string> Environment(const std::string& name) override {
    auto found = environment.find(name);
    if (found == environment.end()) return std::nullopt;
    return found->second;
  }
  std::string WorkingDirectory() override { return working_directory; }
  void PrintLine(std::string_view line) override { printed.emplace_back(line); }
  void Diagnostic(std::string_view line) override { diagnostics.emplace_back(line); }
  bool StandardErrorIsTheScreen() override { return standard_error_is_the_screen; }
};

}  // namespace trackr
