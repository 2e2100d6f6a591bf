#pragma once

#include <string_view>

#include "text/values.h"

namespace trackr {

struct ServiceNames {
  Text service_name;  // the served mailbox
  Text input_file;    // service name + ".IN"
  Text reply_file;    // service name + ".OUT"
};

// The names from the command line: what follows the character after its first "/", upper-cased;
// "ECHO" without a "/". Raises 5 when the "/" is the last character.
ServiceNames NamesFromCommandLine(std::string_view command_line);

}  // namespace trackr
