#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace trackr {

// The resident callbook, reached as the multiplex interrupt reached it: a function word in, a
// request block, a reply area the service writes into in place, and a word back.
class CallbookService {
 public:
  virtual ~CallbookService() = default;
  // Returns the word the service gave back. With no service there, the function word comes
  // back unchanged and the reply area is left as it was, as an interrupt without a handler
  // leaves its registers. The area never changes size.
  virtual std::uint16_t Call(std::uint16_t function_word, std::string_view request,
                             std::string& reply_area) = 0;
};

}  // namespace trackr
