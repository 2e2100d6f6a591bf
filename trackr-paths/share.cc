// The share command: this board's paths since its last share, as a bulletin's body.
#include <ctime>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "trackr-paths/commands.h"
#include "trackr-paths/store/store.h"
#include "trackr-paths/store/whole_file.h"
#include "trackr-paths/text/bulletin.h"

namespace paths {

int RunShare(const ShareOptions& options) {
  // A missing store is a wrong --db or no ingest yet; opening it would make an empty one.
  std::error_code error;
  if (!std::filesystem::exists(options.db, error)) {
    std::cerr << "trackr-paths: no store at " << options.db << " (trackr-paths ingest makes one)\n";
    return 1;
  }
  const std::int64_t now =
      options.now ? *options.now : static_cast<std::int64_t>(std::time(nullptr));
  try {
    PathStore store(options.db);
    std::int64_t through = 0;
    const std::vector<Path> paths = store.PathsToShare(through);
    const Bulletin bulletin = MakeBulletin(paths, options.board, now);
    // A day without a link to tell sends nothing: the network needs no empty bulletins.
    const std::string body = bulletin.paths.empty() ? "" : WriteBulletin(bulletin);
    if (options.out) {
      WriteWholeFile(*options.out, body);
    } else {
      std::cout << body << std::flush;
      if (!std::cout) {
        std::cerr << "trackr-paths: error: write(standard output) failed\n";
        return 1;
      }
    }
    // Marked shared once written: a share that failed to be recorded is only told again, and
    // the boards that read it twice take each path once.
    store.RecordShare(now, through, static_cast<std::int64_t>(bulletin.paths.size()),
                      bulletin.of_paths);
  } catch (const std::exception& failure) {
    std::cerr << "trackr-paths: error: " << failure.what() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace paths
