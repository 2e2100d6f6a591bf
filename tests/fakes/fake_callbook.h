#pragma once

#include <cstdint>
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
  // Told through the notice at the first call, as a service that gave up for the run tells it.
  std::string notice;
  std::vector<Call> calls;

  std::uint16_t Call(std::uint16_t function_word, std::string_view request,
                     std::string& reply_area) override;
};

}  // namespace trackr
