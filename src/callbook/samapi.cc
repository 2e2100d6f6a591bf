/*
 * Turns a SAMAPI value whose number the protocol reader rejects into a thrown overflow error that
 * names the variable and the reason.
 */
#include "callbook/samapi.h"

#include "callbook_protocol/multiplex.h"
#include "platform/run_error.h"

namespace trackr {

std::uint8_t MultiplexIdFrom(std::string_view samapi) {
  std::optional<std::uint8_t> id = callbook_protocol::MultiplexIdFrom(samapi);
  if (!id) {
    RunError error(codes::kOverflow);
    error.Describe("SAMAPI", "names a multiplex number of 256 or more");
    throw error;
  }
  return *id;
}

}  // namespace trackr
