/*
 * Sets up the real files, system, callbook, host and console, joins them in one platform and hands
 * that to RunBoard, whose result becomes the exit status.
 */
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "board/wrapper.h"
#include "platform/display_bytes.h"
#include "platform/real_console.h"
#include "platform/real_files.h"
#include "platform/real_host.h"
#include "platform/real_system.h"
#include "platform/signals.h"
#include "platform/socket_callbook.h"

int main(int argc, char** argv) {
  trackr::IgnoreNeighbourSignals();
  trackr::RealFileSystem files;
  trackr::RealSystem system;
  trackr::SocketCallbook callbook;
  trackr::RealHost host;
  std::unique_ptr<trackr::ConsoleFace> console = trackr::MakeRealConsole(
      trackr::Utf8Locale(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG")),
      std::getenv("TERM"));
  trackr::Platform run{files, *console, system, callbook};
  trackr::BoardPlatform platform{run, host, trackr::ProgramBeside("trackr-paths")};
  // Starting at argv + 1 leaves out the program's own name, so a start without arguments passes an
  // empty vector.
  return trackr::RunBoard(platform, std::vector<std::string>(argv + 1, argv + argc));
}
