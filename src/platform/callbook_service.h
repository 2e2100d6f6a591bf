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

  // Whether calls under `multiplex_id` are known to go unanswered for the rest of the run (the
  // service was sought and is not there, or gave up): a caller may leave them out, as they
  // would change nothing. By default nothing is known.
  virtual bool KnownAbsent(std::uint8_t /*multiplex_id*/) const { return false; }

  // Groups of calls sent ahead of their need: SendAhead hands over a group, Collect makes the
  // oldest group handed over and not yet collected (`calls` is that group) and sets its words,
  // each exactly as CallTogether would make it at that moment. A service that SendsAhead may
  // send a group as soon as it has it, so the requests and areas must stay as they are until
  // the group is collected or dropped, and no group may depend on another's answers.
  // DropAhead forgets every group not yet collected. By default a group is made only when it
  // is collected, so sending ahead gains nothing.
  virtual bool SendsAhead() const { return false; }
  virtual void SendAhead(std::span<CallbookCall> /*calls*/) {}
  virtual void Collect(std::span<CallbookCall> calls) { CallTogether(calls); }
  virtual void DropAhead() noexcept {}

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
