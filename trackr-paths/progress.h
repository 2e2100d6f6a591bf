// The ingest's progress on a terminal: one line on standard error, redrawn in place at most a
// few times a second and erased at the end, so that it never mixes with the summary.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

namespace paths {

struct Progress {
  std::uint64_t files_done = 0, files = 0;
  std::uint64_t bytes_done = 0, bytes = 0;
};

// "  12/340 files  1.2/45.0 MiB [#######.............]  35%": the share is the bytes'.
std::string ProgressLine(const Progress& progress);

class ProgressBar {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // Draws on `out` when `enabled`; otherwise does nothing at all.
  ProgressBar(std::ostream& out, bool enabled, Clock clock = std::chrono::steady_clock::now)
      : out_(out), enabled_(enabled), clock_(std::move(clock)) {}
  ~ProgressBar() { Erase(); }
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // Redraws when the last drawing is old enough.
  void Update(const Progress& progress);
  // Removes the line, if one is drawn.
  void Erase();

  // Four drawings a second: it moves, and a fast ingest spends nothing on it.
  static constexpr std::chrono::milliseconds kRedraw{250};

 private:
  std::ostream& out_;
  bool enabled_;
  Clock clock_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace paths
