#include "callbook/lookup.h"

#include <algorithm>

#include "base/ascii.h"
#include "callbook/samapi.h"
#include "callbook_protocol/codec.h"

namespace trackr {

namespace protocol = callbook_protocol;

namespace {

// The answers to `question`, as the lookup of its call takes them; whether the service said
// present. The three asked nothing of each other, so the queries' answers count only when the
// presence test says present.
bool Judge(SenderLookups::Question& question, Text& sender_call, Text& first_name) {
  if (!protocol::SaysPresent(question.calls[0].returned_word)) return false;
  // A name query past the text limit cannot be asked: that fails the lookup, but only once the
  // presence test has said present, as it always has.
  CheckTextLength(question.name_query.size());
  sender_call = question.upper_call;
  // The call is looked for in the answer upper-cased; the service writes it at the start, so
  // that is tried first. The name's case does not matter: CapitalisedName lowers it first.
  std::string& answer = question.answer;
  const bool at_start = answer.size() >= sender_call.size() &&
                        std::equal(sender_call.begin(), sender_call.end(), answer.begin(),
                                   [](char upper, char c) { return upper == AsciiUpper(c); });
  if (!at_start) {
    for (char& c : answer) c = AsciiUpper(c);
    if (FindText(answer, sender_call) == 0) {
      first_name.clear();
      return true;
    }
  }
  std::optional<std::string_view> name = protocol::NameInRecord(answer);
  first_name = name ? CapitalisedName(*name) : Text();
  return true;
}

std::uint8_t MultiplexIdOfEnvironment(System& system) {
  return MultiplexIdFrom(system.Environment("SAMAPI").value_or(""));
}

}  // namespace

Text CapitalisedName(std::string_view name) {
  Text lower = LowerCase(name);
  if (lower.empty()) return lower;
  Text result = UpperCase(lower.substr(0, 1));
  bool raised = false;  // a blank in the first position does not raise it
  for (std::size_t i = 1; i < lower.size(); ++i) {
    char c = lower[i];
    if (raised) {
      c = AsciiUpper(c);
      raised = false;
    }
    result += c;
    if (c == ' ') raised = true;
  }
  return result;
}

void SenderLookups::Question::Prepare(std::uint8_t multiplex_id) {
  upper_call.assign(call);
  for (char& c : upper_call) c = AsciiUpper(c);
  protocol::WriteNameQueryBlock(name_query, upper_call);
  preliminary.assign(protocol::kPreliminaryArea, ' ');
  answer.assign(protocol::kNameArea, ' ');
  const std::uint16_t query = protocol::FunctionWord(multiplex_id, protocol::kQuery);
  calls[0].function_word = protocol::FunctionWord(multiplex_id, protocol::kPresenceTest);
  calls[0].request = {};
  calls[1].function_word = query;
  calls[1].request = protocol::kPreliminaryBlock;
  calls[2].function_word = query;
  calls[2].request = name_query;
  for (CallbookCall& asked : calls) asked.returned_word = 0;
  count = name_query.size() <= kMaxTextLength ? 3 : 2;
}

void LookupFirstName(CallbookService& service, System& system, Text& sender_call,
                     Text& first_name) {
  // Read anew for every call: the board may set it between runs of its own.
  const std::uint8_t multiplex_id = MultiplexIdOfEnvironment(system);
  SenderLookups::Question question;
  question.call = sender_call;
  question.Prepare(multiplex_id);
  // The three ask nothing of each other and change nothing, so they go together and cost one
  // round trip.
  service.CallTogether(question.Calls());
  Judge(question, sender_call, first_name);
}

SenderLookups::SenderLookups(CallbookService& service, System& system, SenderSource& ahead)
    : service_(service), system_(system), ahead_(ahead) {}

SenderLookups::~SenderLookups() { DropWindow(); }

void SenderLookups::Lookup(Text& sender_call, Text& first_name) {
  // Once a run: a process's environment stays as it started.
  if (!multiplex_id_) multiplex_id_ = MultiplexIdOfEnvironment(system_);
  const std::uint8_t multiplex_id = *multiplex_id_;
  // An absent service leaves the call and the name as they are: nothing to ask.
  if (service_.KnownAbsent(multiplex_id)) {
    DropWindow();
    return;
  }
  ++begun_;
  if (waiting_ > 0) {
    Question& question = window_[first_];
    if (question.call == sender_call) {
      // Sent with the collecting, so the next messages' lookups cost no write of their own.
      TopUp(multiplex_id);
      service_.Collect(question.Calls());
      first_ = (first_ + 1) % kWindow;
      --waiting_;
      Judge(question, sender_call, first_name);
      return;
    }
    // The input read ahead is not the input being answered (another program wrote it
    // meanwhile): each message asks for itself from here on.
    DropWindow();
    ahead_done_ = true;
  }
  single_.call = sender_call;
  single_.Prepare(multiplex_id);
  service_.CallTogether(single_.Calls());
  if (Judge(single_, sender_call, first_name)) TopUp(multiplex_id);
}

void SenderLookups::TopUp(std::uint8_t multiplex_id) {
  if (ahead_done_ || waiting_ > kWindow / 2 || !service_.SendsAhead()) return;
  // The calls up to this message's are behind: the look-ahead starts after it.
  Text passed;
  while (taken_ < begun_) {
    if (!ahead_.NextSender(passed)) {
      ahead_done_ = true;
      return;
    }
    ++taken_;
  }
  while (waiting_ < kWindow) {
    Question& question = window_[(first_ + waiting_) % kWindow];
    if (!ahead_.NextSender(question.call)) {
      ahead_done_ = true;
      return;
    }
    ++taken_;
    question.Prepare(multiplex_id);
    service_.SendAhead(question.Calls());
    ++waiting_;
  }
}

void SenderLookups::DropWindow() noexcept {
  if (waiting_ == 0) return;
  service_.DropAhead();
  waiting_ = 0;
}

}  // namespace trackr
