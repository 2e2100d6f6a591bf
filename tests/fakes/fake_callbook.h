#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "platform/callbook_service.h"

namespace trackr {

// A callbook for tests: answers the presence test with a chosen word, writes a chosen answer
// into the reply area of the name query, and records every call.
class FakeCallbook : public CallbookService {
 public:
  struct Call {
    std::uint16_t function_word;
    std::string request;
    std::size_t area_size;
  };

  // Absent: every call returns its function word unchanged.
  bool present = false;
  std::uint16_t presence_word = 0x9901;
  // Written over the start of a name query's reply area (callbook_protocol::NameRecord writes
  // one as callbookd does).
  std::string name_answer;
  // The calls it knows, with their names: a name query for one of them is answered with its
  // record, as callbookd writes it (the call and the name upper case); any other call with
  // name_answer.
  std::map<std::string, std::string> names;
  // Calls answered before the service goes away: from the next on, each returns its function
  // word. -1: never.
  int answers_left = -1;
  // Told through the notice at the first call, as a service that gave up for the run tells it.
  std::string notice;
  std::vector<Call> calls;

  // Says absent for every number, as a service sought and not found.
  bool known_absent = false;
  bool KnownAbsent(std::uint8_t) const override { return known_absent; }

  // Sending ahead, as a service whose calls go before they are collected: the groups are kept
  // in order and made when collected.
  bool sends_ahead = false;
  bool SendsAhead() const override { return sends_ahead; }
  void SendAhead(std::span<CallbookCall> group) override;
  void Collect(std::span<CallbookCall> group) override;
  void DropAhead() noexcept override;
  // The groups handed over and not yet collected, the most there ever were, groups dropped
  // uncollected, and whether a Collect named any but the oldest.
  std::deque<std::span<CallbookCall>> ahead;
  std::size_t most_ahead = 0;
  std::size_t dropped = 0;
  bool collected_out_of_order = false;

  std::uint16_t Call(std::uint16_t function_word, std::string_view request,
                     std::string& reply_area) override;
};

}  // namespace trackr
