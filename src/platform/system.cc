/*
 * Flattens argv into one string, where blanks inside an argument look like separators.
 */
#include "platform/system.h"

namespace trackr {

std::string JoinArguments(int argc, const char* const* argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) text += ' ';
    text += argv[i];
  }
  return text;
}

}  // namespace trackr
