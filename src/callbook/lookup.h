#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/callbook_service.h"
#include "platform/system.h"
#include "text/values.h"

namespace trackr {

// The sender's first name from the resident callbook, asked under the multiplex number that
// SAMAPI gives. With the service present, `sender_call` becomes upper case and `first_name` is
// set: the capitalised name, or empty for an unknown call. With it absent, both are left
// exactly as they were. Raises 6 when SAMAPI names a number of 256 or more.
void LookupFirstName(CallbookService& service, System& system, Text& sender_call, Text& first_name);

// "MARY ANN" gives "Mary Ann": the first character upper case, the second lower case, and each
// later one upper case exactly when a blank stands before it.
Text CapitalisedName(std::string_view name);

// The calls of the messages ahead of the one being answered, in the order their headers come.
class SenderSource {
 public:
  virtual ~SenderSource() = default;
  // The call of the next header ahead into `call`; false when none is left, or none can be
  // told. Never raises: the messages' own reading meets whatever stops this one.
  virtual bool NextSender(Text& call) = 0;
};

// The lookups of one run, one for each message in turn, each with LookupFirstName's result.
// SAMAPI is read at the first; a number the service knows absent is not asked again. Once a
// lookup has found the service present, and where it sends ahead, the lookups of the next
// messages (their calls from `ahead`) go ahead of them, up to kWindow at a time, so that a
// message finds its answer waiting instead of waiting a round trip for it. Only the moment a
// lookup is sent changes: each message's answers are judged as its own lookup's, and a call
// that is not the one `ahead` told drops the look-ahead for the rest of the run.
class SenderLookups {
 public:
  static constexpr std::size_t kWindow = 16;

  SenderLookups(CallbookService& service, System& system, SenderSource& ahead);
  // Drops the lookups sent ahead that no message took.
  ~SenderLookups();
  SenderLookups(const SenderLookups&) = delete;
  SenderLookups& operator=(const SenderLookups&) = delete;

  // LookupFirstName for the next message, whose header has `sender_call`.
  void Lookup(Text& sender_call, Text& first_name);

  // One lookup's calls: the presence test and the two queries, with their areas.
  struct Question {
    Question() = default;
    Question(const Question&) = delete;
    Question& operator=(const Question&) = delete;
    // Ready to be asked anew for `call`, as it stands, under `multiplex_id`.
    void Prepare(std::uint8_t multiplex_id);
    std::span<CallbookCall> Calls() { return std::span(calls).first(count); }

    Text call;  // as the header gives it
    Text upper_call;
    std::string name_query;
    std::string no_area;
    std::string preliminary;
    std::string answer;
    CallbookCall calls[3] = {{0, {}, no_area}, {0, {}, preliminary}, {0, {}, answer}};
    std::size_t count = 3;
  };

 private:
  // Sends the lookups of the next messages ahead, when at most half the window is waiting.
  void TopUp(std::uint8_t multiplex_id);
  void DropWindow() noexcept;

  CallbookService& service_;
  System& system_;
  SenderSource& ahead_;
  std::optional<std::uint8_t> multiplex_id_;
  // Messages looked up, and calls taken from `ahead_`.
  std::uint64_t begun_ = 0;
  std::uint64_t taken_ = 0;
  bool ahead_done_ = false;  // `ahead_` has no more to tell, or was wrong
  Question single_;
  // The lookups sent ahead and not yet taken, the oldest at `first_`: the first is the next
  // message's.
  std::array<Question, kWindow> window_;
  std::size_t first_ = 0;
  std::size_t waiting_ = 0;
};

}  // namespace trackr
