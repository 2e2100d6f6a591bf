/*
 * Builds the real files, system, callbook and console and hands them to the run, whose result
 * becomes the exit status.
 */
#include <cstdlib>
#include <memory>

#include "platform/display_bytes.h"
#include "platform/real_console.h"
#include "platform/real_files.h"
#include "platform/real_system.h"
#include "platform/signals.h"
#include "platform/socket_callbook.h"
#include "platform/system.h"
#include "run/trackr.h"

int main(int argc, char** argv) {
  trackr::IgnoreNeighbourSignals();
  trackr::RealFileSystem files;
  trackr::RealSystem system;
  trackr::SocketCallbook callbook;
  std::unique_ptr<trackr::ConsoleFace> console = trackr::MakeRealConsole(
      trackr::Utf8Locale(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG")),
      std::getenv("TERM"));
  // The platform only refers to these objects, so they must outlive the run; as locals of main
  // they do.
  trackr::Platform platform{files, *console, system, callbook};
  return trackr::RunProgram(platform, argc, argv);
}
