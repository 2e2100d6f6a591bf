#pragma once

#include <memory>

#include "platform/console.h"

namespace trackr {

// The face for standard output: a TerminalConsole when it is a terminal, else a PlainConsole.
std::unique_ptr<ConsoleFace> MakeRealConsole(bool utf8);

}  // namespace trackr
