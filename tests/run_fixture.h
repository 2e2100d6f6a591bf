#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core_support.h"
#include "fakes/fake_callbook.h"
#include "fakes/fake_console.h"
#include "fakes/fake_files.h"
#include "fakes/fake_system.h"
#include "run/trackr.h"

namespace trackr::testing {

// Whole runs on the in-memory platform: files, a 25x80 screen, a clock at 15 March 1996
// 14:25:59 and half a megabyte of free memory.
class RunFixture : public ::testing::Test {
 protected:
  int RunWith(const std::string& command_line, CursorPosition start = {10, 1}) {
    console_ = std::make_unique<MemoryConsole>(start);
    Platform platform{files_, *console_, system_, callbook_};
    return RunTrackr(platform, command_line);
  }

  std::string File(const std::string& path) const {
    return files_.Contents(path).value_or("<none>");
  }
  MemoryConsole& console() { return *console_; }

  // A board with a parameter file and an input file.
  void Board(const std::string& input, const std::string& sign = "N0HOST") {
    files_.AddFile("PARMS.QX", DosLines({"QX_SIGN=" + sign}));
    files_.AddFile("ECHO.IN", input);
  }

  FakeFileSystem files_;
  FakeSystem system_;
  FakeCallbook callbook_;
  std::unique_ptr<MemoryConsole> console_;
};

}  // namespace trackr::testing
