#include "fakes/fake_callbook.h"

namespace trackr {

std::uint16_t FakeCallbook::Call(std::uint16_t function_word, std::string_view request,
                                 std::string& reply_area) {
  calls.push_back({function_word, std::string(request), reply_area.size()});
  if (!present) return function_word;
  if ((function_word & 0xFF) == 0x00) return presence_word;
  if (!request.empty() && request[0] == 0x04) {
    reply_area.replace(0, std::min(name_answer.size(), reply_area.size()),
                       name_answer.substr(0, reply_area.size()));
  }
  return function_word;
}

std::string NameAnswer(const std::string& call, const std::string& name) {
  std::string answer(600, ' ');
  answer.replace(0, call.size(), call);
  answer.replace(70, name.size() + 1, name + '\0');
  return answer;
}

}  // namespace trackr
