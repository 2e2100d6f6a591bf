#pragma once

#include <string_view>

#include "platform/callbook_service.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/system.h"

namespace trackr {

// Everything a run touches outside itself.
struct Platform {
  FileSystem& files;
  ConsoleFace& console;
  System& system;
  CallbookService& callbook;
};

// One whole run on the command-line text after the program name; returns the exit status.
// "--help" and "--version" as the whole command line only print and touch no file.
int RunTrackr(Platform& platform, std::string_view command_line);

// The program on the words of its command line (argv[0] the program's name): "--cut" as the
// first word runs RunCut on the words after it, as they are; any other words are joined into
// the command line of RunTrackr. Returns the exit status.
int RunProgram(Platform& platform, int argc, const char* const* argv);

}  // namespace trackr
