// The report command: the store's paths through the analysis into one of the formats.
#include <ctime>
#include <exception>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>

#include "trackr-paths/analysis/analysis.h"
#include "trackr-paths/commands.h"
#include "trackr-paths/render/render.h"
#include "trackr-paths/store/store.h"
#include "trackr-paths/store/whole_file.h"

namespace paths {

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;

// The report in `format`; false for a format this build cannot write.
bool Render(const Report& report, Format format, std::ostream& out) {
  switch (format) {
    case Format::kText:
      RenderText(report, out);
      return true;
    case Format::kJson:
      RenderJson(report, out);
      return true;
    case Format::kCsv:
      RenderCsv(report, out);
      return true;
    case Format::kHtml:
      RenderHtml(report, out);
      return true;
  }
  return false;
}

}  // namespace

int RunReport(const ReportOptions& options) {
  // A missing store is a wrong --db or no ingest yet; opening it would make an empty one.
  std::error_code error;
  if (!std::filesystem::exists(options.db, error)) {
    std::cerr << "trackr-paths: no store at " << options.db << " (trackr-paths ingest makes one)\n";
    return kExitFailure;
  }

  const std::int64_t now =
      options.now ? *options.now : static_cast<std::int64_t>(std::time(nullptr));
  const std::int64_t since = options.since_days > 0 ? now - options.since_days * kDay : 0;
  try {
    PathAnalysis analysis({.now = now,
                           .since_days = options.since_days,
                           .stale_days = options.stale_days,
                           .board = options.board.value_or("")});
    ForEachPath(options.db, since, [&](const Path& path) { analysis.Add(path); });
    const Report report = analysis.Finish(UnparsedLines(options.db));

    std::ostringstream text;
    if (!Render(report, options.format, text)) {
      std::cerr << "trackr-paths: this build cannot write that format\n";
      return kExitFailure;
    }
    if (options.out) {
      WriteWholeFile(*options.out, text.view());
    } else {
      std::cout << text.view() << std::flush;
      if (!std::cout) {
        std::cerr << "trackr-paths: error: write(standard output) failed\n";
        return kExitFailure;
      }
    }
  } catch (const std::exception& failure) {
    std::cerr << "trackr-paths: error: " << failure.what() << "\n";
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace paths
