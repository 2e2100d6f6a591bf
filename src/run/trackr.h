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

}  // namespace trackr
