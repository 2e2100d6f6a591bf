#pragma once

// The board of the fault tests: numbered messages, each from its own home station with two
// routing lines, and the replies, log entries and error records a run makes of them, their
// stamps masked.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/e2e_support.h"

namespace trackr::testing {

inline const std::string kHyphens(66, '-');
inline constexpr char kHeader[] = "SP N0HOST < N0HOST\r\nTRACKR log >MM-DD-YYYY HH:MM:SS\r\n\r\n";

inline std::string Call(int i) {
  return "N0C" + std::to_string(i) + "@N0H" + std::to_string(i) + ".#CT";
}

inline std::string Message(int i) {
  std::string n = std::to_string(i);
  return DosLines({"SP ECHO < N0C" + n, "title " + n, "", "R:961204/1234Z @:N0HOST.#NJ #:" + n,
                   "R:961204/1201Z @:N0H" + n + ".#CT", "body", "/EX"});
}

// Reply and entry of message i with their stamps masked.
inline std::string Reply(int i, const std::string& service = "ECHO") {
  return ReplyText({.call = Call(i),
                    .routes = {"961204/1234Z @:N0HOST.#NJ #:" + std::to_string(i),
                               "961204/1201Z @:N0H" + std::to_string(i) + ".#CT"},
                    .service = service});
}
inline std::string Entry(int i) {
  return "MM-DD-YYYY HH:MM:SS  " + Call(i) + " TITLE " + std::to_string(i) + " ** OK **";
}

inline std::string Replies(int from, int to, const std::string& service = "ECHO") {
  std::string text;
  for (int i = from; i < to; ++i) text += Reply(i, service);
  return text;
}
inline std::string Entries(int from, int to) {
  std::string text;
  for (int i = from; i < to; ++i) text += DosLines({Entry(i), kHyphens});
  return text;
}

inline std::string ErrorRecord(int code, const std::string& log_entry) {
  return DosLines({"*** Trackr *** Execution error # " + std::to_string(code), "", log_entry,
                   "Last file opened PARMS.QX", kHyphens});
}

class FaultBoardTest : public ::testing::Test {
 protected:
  // A board with `count` messages; returns the input's bytes.
  std::string Board(int count, const std::string& directory = "") {
    std::string input;
    for (int i = 0; i < count; ++i) input += Message(i);
    WriteFileBytes(dir_.File("PARMS.QX"), "QX_SIGN=N0HOST\r\n");
    std::string where = directory.empty() ? dir_.path() : dir_.File(directory);
    std::filesystem::create_directories(where);
    WriteFileBytes(where + "/ECHO.IN", input);
    return input;
  }
  // A file's bytes with their stamps masked, or "<none>" when there is no such file.
  std::string Read(const std::string& name) {
    return FileExists(dir_.File(name)) ? Masked(ReadFileBytes(dir_.File(name))) : "<none>";
  }

  ScratchDir dir_;
};

}  // namespace trackr::testing
