// The lines that end a message and those that do not, for every reader of boards' files: Trackr's
// scanner and trackr-paths' export reader each run this one table, so they split an input alike.
#pragma once

#include <string>

#include "test_support.h"

namespace trackr::testing {

struct EndLineCase {
  const char* line;
  bool ends;
};

inline constexpr EndLineCase kEndLineCases[] = {
    {"/EX", true},       {"/ex", true},     {"   /Ex", true}, {"/EX\t", true},  {"/EXIT", true},
    {"/ex later", true}, {"  /EX  ", true}, {"/E", false},    {"\t/EX", false}, {"X/EX", false},
    {"", false},         {"   ", false},    {"/ EX", false},  {"R:/EX", false},
};

// Two messages, N0ONE's and N0TWO's, with `line` in the body of the first: where it ends the
// first, the input holds both; otherwise the second's lines are the first's body, up to its /EX.
inline std::string EndLineInput(const std::string& line) {
  return DosLines({"SP ECHO < N0ONE", "first", "R:261224/1232Z @:N0BBS.#24.GBR.EU #:101", "",
                   "body", line, "SP ECHO < N0TWO", "second",
                   "R:261224/1233Z @:N0BBS.#24.GBR.EU #:102", "", "/EX"});
}

}  // namespace trackr::testing
