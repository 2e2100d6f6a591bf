/*
 * Formats the ingest's progress and redraws it in place. Update draws only when kRedraw has passed
 * since the last drawing, and Erase removes a line only while one stands.
 */
#include "trackr-paths/progress.h"

#include <cstdio>

namespace paths {

namespace {

constexpr int kBarWidth = 20;
constexpr double kMiB = 1024.0 * 1024.0;

}  // namespace

std::string ProgressLine(const Progress& progress) {
  // Without bytes the share is that of the files, and without files it is 1, so nothing is divided
  // by zero.
  const double share =
      progress.bytes == 0
          ? (progress.files == 0 ? 1.0 : static_cast<double>(progress.files_done) / progress.files)
          : static_cast<double>(progress.bytes_done) / static_cast<double>(progress.bytes);
  const double clamped = share < 0 ? 0 : share > 1 ? 1 : share;
  // Cut off, not rounded: 0.999 gives 19 marks and 99%.
  const int filled = static_cast<int>(clamped * kBarWidth);
  char line[160];
  std::snprintf(line, sizeof line, "  %llu/%llu files  %.1f/%.1f MiB [%s%s] %3d%%",
                static_cast<unsigned long long>(progress.files_done),
                static_cast<unsigned long long>(progress.files), progress.bytes_done / kMiB,
                progress.bytes / kMiB, std::string(filled, '#').c_str(),
                std::string(kBarWidth - filled, '.').c_str(), static_cast<int>(clamped * 100));
  return line;
}

void ProgressBar::Update(const Progress& progress) {
  if (!enabled_) return;
  auto now = clock_();
  // With no line standing, at first or after Erase, it draws at once.
  if (drawn_ && now - last_ < kRedraw) return;
  last_ = now;
  // "\r" and erase to the end of the line: a shorter line leaves nothing of the longer one.
  out_ << "\r\x1b[K" << ProgressLine(progress) << std::flush;
  drawn_ = true;
}

void ProgressBar::Erase() {
  if (!drawn_) return;
  out_ << "\r\x1b[K" << std::flush;
  drawn_ = false;
}

}  // namespace paths
