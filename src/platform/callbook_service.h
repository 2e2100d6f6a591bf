#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace trackr {

// One call among several made together: what goes in, and the word that came back.
struct CallbookCall {
  std::uint16_t function_word = 0;
  std::string_view request;
  std::string& reply_area;
  std::uint16_t returned_word = 0;
};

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

  // Makes the calls in their order, each as Call makes it, and sets each one's returned word.
  // A service may send them all before it reads an answer, so no call may depend on an earlier
  // one's answer or have an effect: a caller asks what it would ask anyway and judges the
  // answers afterwards. By default, one call after the other.
  virtual void CallTogether(std::span<CallbookCall> calls) {
    for (CallbookCall& call : calls) {
      call.returned_word = Call(call.function_word, call.request, call.reply_area);
    }
  }

  // Where the service tells what the operator should hear of, a line at a time: that it stopped
  // asking a service that did not answer in time. Set by the run for as long as it lasts;
  // without one, nothing is told.
  using Notice = std::function<void(const std::string& line)>;
  void SetNotice(Notice notice) { notice_ = std::move(notice); }

 protected:
  void Tell(const std::string& line) {
    if (notice_) notice_(line);
  }

 private:
  Notice notice_;
};

}  // namespace trackr
