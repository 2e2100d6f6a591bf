#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/host.h"

namespace trackr {

// The machine around the wrapper as plain fields: who writes which file, the programs it
// starts (answered by a function the test gives), and a clock that moves only when it sleeps.
class FakeHost : public Host {
 public:
  std::map<std::string, std::vector<std::string>> writers;  // by path
  // Every program started, its words; and what answers them: the exit status, and the bytes
  // written to standard output. Without an answer a program "could not be started" (127).
  struct Answer {
    int status = 0;
    std::string output;
  };
  std::vector<std::vector<std::string>> started;
  std::function<Answer(const std::vector<std::string>&)> program;
  // Where RunProgram's output goes: the test's file system, written by the hook below.
  std::function<void(const std::string& path, const std::string& bytes)> write_output;
  std::chrono::milliseconds now{0};
  std::vector<std::chrono::milliseconds> sleeps;
  // Runs while the wrapper sleeps: the board acting meanwhile.
  std::function<void()> during_sleep;
  std::map<std::string, std::string> foreign_owners;  // path -> what is wrong
  // The fake's file system is the board directory's view: entering a directory changes
  // nothing, and gives the path it shows as.
  std::string entered;
  std::string shown_as = "/board";
  std::string AbsolutePath(const std::string& path) override { return path; }
  std::string EnterDirectory(const std::string& path) override {
    entered = path;
    return shown_as;
  }

  std::vector<std::string> WritersOf(const std::string& path) override {
    auto found = writers.find(path);
    return found == writers.end() ? std::vector<std::string>{} : found->second;
  }
  int RunProgram(const std::vector<std::string>& argv, const std::string& output) override {
    started.push_back(argv);
    if (!program) return 127;
    Answer answer = program(argv);
    if (!output.empty() && write_output) write_output(output, answer.output);
    return answer.status;
  }
  // The process the wrapper runs as, and those still running; a test "kills" one by dropping
  // it and starting the next run as a new process.
  std::string tag = "boot-1 100 5000";
  std::vector<std::string> running = {"boot-1 100 5000"};
  // The same clock as the fake file system's data times, which count from 0.
  std::int64_t wall_clock = 0;
  std::string ProcessTag() override { return tag; }
  bool IsRunning(const std::string& other) override {
    return std::find(running.begin(), running.end(), other) != running.end();
  }
  std::int64_t WallClock() override { return wall_clock; }
  // Ends the process the wrapper ran as, and makes the next run another one.
  void Restart() {
    std::erase(running, tag);
    tag = "boot-1 " + std::to_string(++next_pid) + " 6000";
    running.push_back(tag);
  }
  int next_pid = 100;
  std::chrono::milliseconds SteadyNow() override { return now; }
  void Sleep(std::chrono::milliseconds pause) override {
    sleeps.push_back(pause);
    now += pause;
    if (during_sleep) during_sleep();
  }
  std::optional<std::string> ForeignOwner(const std::string& path) override {
    auto found = foreign_owners.find(path);
    if (found == foreign_owners.end()) return std::nullopt;
    return found->second;
  }
};

}  // namespace trackr
