// What only the core's tests share, on top of the shared test support: a RunError's code and a
// reply as the board gets it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "test_support.h"

namespace trackr::testing {

// The code of the RunError that `operation` raised, or 0 when it raised none.
int CodeOf(const std::function<void()>& operation);

// A reply as the board gets it, line for line.
struct ExpectedReply {
  std::string call;                 // with "@" and the home station when it had one
  std::vector<std::string> routes;  // the routing lines without their "R:"
  std::string greeting = "";        // "Hello, John", or empty
  std::string service = "ECHO";
  std::string stamp = "YYMMDD/HHMM";  // as Masked() leaves it, unless a clock is fixed
  std::string sign = "N0HOST";
};
std::string ReplyText(const ExpectedReply& reply);

}  // namespace trackr::testing
