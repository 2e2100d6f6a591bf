#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "platform/callbook_service.h"

namespace trackr {

// The callbook reached over one Unix-domain socket per multiplex number in a private directory.
// A call gets no answer (the function word comes back unchanged, the area is untouched) when
// the answer is broken or larger than the area, or when connecting and the exchange together
// take longer than the time-out: a service that is stuck must not hold up the board.
//
// The service is sought when connecting, and only then is the directory looked at. When
// connecting finds no private directory (the user's own, closed to other writers), nothing
// listening, or a peer that is neither the user nor root, or when a call times out, the number
// counts as absent for the rest of the run, as a resident program that was not loaded when the
// run began stayed away until it ended: a board without a callbook pays one look per run, and
// a stuck service one time-out, which the notice tells once, naming the socket and the wait.
// A connection is kept for the run; when a restarted service has closed it, the call is tried
// once on a fresh one, which is sought like the first. After a broken answer the next call
// connects afresh.
//
// CallTogether sends the calls for one number in one write and then reads their answers, so a
// lookup's three calls cost one round trip.
class SocketCallbook : public CallbookService {
 public:
  static constexpr std::chrono::milliseconds kDefaultTimeout = std::chrono::seconds(2);

  // The directory of the callbook protocol, from XDG_RUNTIME_DIR and the user.
  SocketCallbook();
  SocketCallbook(std::string directory, std::chrono::milliseconds timeout);
  SocketCallbook(const SocketCallbook&) = delete;
  SocketCallbook& operator=(const SocketCallbook&) = delete;

  std::uint16_t Call(std::uint16_t function_word, std::string_view request,
                     std::string& reply_area) override;
  // One time-out bounds all the calls for one number together.
  void CallTogether(std::span<CallbookCall> calls) override;

 private:
  using Clock = std::chrono::steady_clock;

  void CallOneNumber(std::uint8_t multiplex_id, std::span<CallbookCall> calls);
  UniqueFd Connect(std::uint8_t multiplex_id, Clock::time_point deadline);
  // How many of the calls, from the first, got their answers.
  std::size_t Exchange(int fd, Clock::time_point deadline);
  // The notice that the number's service is taken as absent after a time-out.
  void TellTimedOut(std::uint8_t multiplex_id);

  std::string directory_;
  std::chrono::milliseconds timeout_;
  std::map<std::uint8_t, UniqueFd> connections_;
  std::set<std::uint8_t> absent_;
  // Reused from call to call: the calls being sent, their frames, and the answers' bytes.
  std::vector<CallbookCall*> sending_;
  std::string frames_;
  std::string answers_;
};

}  // namespace trackr
