// The progress line: its text, and that it is drawn only where asked and erased at the end.
#include "trackr-paths/progress.h"

#include <gtest/gtest.h>

#include <sstream>

namespace paths {
namespace {

TEST(ProgressLine, ShowsFilesBytesAndTheBytesShare) {
  const struct {
    Progress progress;
    const char* line;
  } cases[] = {
      {{0, 340, 0, 47185920}, "  0/340 files  0.0/45.0 MiB [....................]   0%"},
      {{12, 340, 16515072, 47185920}, "  12/340 files  15.8/45.0 MiB [#######.............]  35%"},
      {{340, 340, 47185920, 47185920},
       "  340/340 files  45.0/45.0 MiB [####################] 100%"},
      // Empty files: the share is the files'.
      {{1, 2, 0, 0}, "  1/2 files  0.0/0.0 MiB [##########..........]  50%"},
      {{0, 0, 0, 0}, "  0/0 files  0.0/0.0 MiB [####################] 100%"},
      // A file that grew while it was read.
      {{1, 1, 200, 100}, "  1/1 files  0.0/0.0 MiB [####################] 100%"},
  };
  for (const auto& c : cases) EXPECT_EQ(ProgressLine(c.progress), c.line);
}

TEST(ProgressBar, DrawsOnlyWhenAskedAndErasesItsLine) {
  std::ostringstream off;
  {
    ProgressBar bar(off, false);
    bar.Update({1, 2, 3, 4});
  }
  EXPECT_EQ(off.str(), "");

  std::ostringstream on;
  auto now = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
  {
    ProgressBar bar(on, true, [&] { return now; });
    bar.Update({0, 2, 0, 0});
    now += ProgressBar::kRedraw / 2;
    bar.Update({1, 2, 0, 0});  // too soon after the first: not drawn
    now += ProgressBar::kRedraw;
    bar.Update({2, 2, 0, 0});
  }
  EXPECT_EQ(on.str(),
            "\r\x1b[K  0/2 files  0.0/0.0 MiB [....................]   0%"
            "\r\x1b[K  2/2 files  0.0/0.0 MiB [####################] 100%\r\x1b[K");
}

}  // namespace
}  // namespace paths
