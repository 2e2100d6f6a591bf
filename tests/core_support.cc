/*
 * Reduces a raised RunError to a number and builds a whole expected reply as one string, so a test
 * can check either with a single equality.
 */
#include "core_support.h"

#include "platform/run_error.h"
#include "run/status_line.h"

namespace trackr::testing {

int CodeOf(const std::function<void()>& operation) {
  try {
    // An exception of another type is not caught here and reaches the caller.
    operation();
  } catch (const RunError& error) {
    return error.code();
  }
  return 0;
}

std::string ReplyText(const ExpectedReply& reply) {
  std::vector<std::string> lines = {
      "SP " + reply.call + " < " + reply.sign, "Trackr reply", reply.greeting,
      "Your message to " + reply.service + " @ " + reply.sign + " was processed on " + reply.stamp,
      "And was handled by the following stations at the Date/Time indicated below"};
  lines.insert(lines.end(), reply.routes.begin(), reply.routes.end());
  // Composed by the run's own code, so this line cannot reveal a wrong ident line.
  lines.insert(lines.end(), {"", ComposeIdentLine(), "/EX"});
  return DosLines(lines);
}

}  // namespace trackr::testing
