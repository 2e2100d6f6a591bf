#pragma once

#include <memory>

#include "platform/console.h"

namespace trackr {

// The face for standard output: a TerminalConsole when it is a terminal that takes cursor
// sequences, else a PlainConsole. `term` is $TERM (null when unset); "dumb" takes none.
std::unique_ptr<ConsoleFace> MakeRealConsole(bool utf8, const char* term);

}  // namespace trackr
