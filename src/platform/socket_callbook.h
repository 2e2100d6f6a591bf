#pragma once

#include <bitset>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "platform/callbook_service.h"

namespace trackr {

// The callbook reached over one Unix-domain socket per multiplex number in a private directory,
// sought in each of the protocol's places in turn until one has the service.
// A call gets no answer (the function word comes back unchanged, the area is untouched) when
// the answer is broken or larger than the area, or when connecting and the exchange together
// take longer than the time-out: a service that is stuck must not hold up the board.
//
// The service is sought when connecting, and only then are the directories looked at. When
// connecting finds in none of them a private directory (the user's own, closed to other writers)
// with the service listening, nor a peer that is the user or root, or when a call times out, the
// number counts as absent for the rest of the run, as a resident program that was not loaded when
// the run began stayed away until it ended: a board without a callbook pays one look per run, and
// a stuck service one time-out, which the notice tells once, naming the socket and the wait. A
// socket that nothing listens on, left by a service that stopped, is told once too: otherwise
// nobody would be greeted without a word.
// A connection is kept for the run; when a restarted service has closed it, the call is tried
// once on a fresh one, which is sought like the first. After a broken answer the next call
// connects afresh.
//
// CallTogether sends the calls for one number in one write and then reads their answers, so a
// lookup's three calls cost one round trip. Groups sent ahead go on the connection of their
// number, all that wait going in one write at the next Collect; their answers come back in
// that order and are read as they have come, so a group collected after its answers have
// arrived costs no system call. A group is judged, timed and tried again exactly as
// CallTogether would at its Collect: its time-out counts from there, and a group whose
// connection broke (or whose answers did) is sent again, with the groups after it, on a fresh
// one. Groups for a second number while the first has some waiting, or whose calls the wire
// cannot carry, are made at their Collect by CallTogether.
class SocketCallbook : public CallbookService {
 public:
  static constexpr std::chrono::milliseconds kDefaultTimeout = std::chrono::seconds(2);

  // The directories of the callbook protocol, from XDG_RUNTIME_DIR and the user.
  SocketCallbook();
  SocketCallbook(std::string directory, std::chrono::milliseconds timeout);
  // Sought in this order.
  SocketCallbook(std::vector<std::string> directories, std::chrono::milliseconds timeout);
  SocketCallbook(const SocketCallbook&) = delete;
  SocketCallbook& operator=(const SocketCallbook&) = delete;

  std::uint16_t Call(std::uint16_t function_word, std::string_view request,
                     std::string& reply_area) override;
  // One time-out bounds all the calls for one number together.
  void CallTogether(std::span<CallbookCall> calls) override;

  bool KnownAbsent(std::uint8_t multiplex_id) const override { return absent_.test(multiplex_id); }
  bool SendsAhead() const override { return true; }
  void SendAhead(std::span<CallbookCall> calls) override;
  void Collect(std::span<CallbookCall> calls) override;
  void DropAhead() noexcept override;

 private:
  using Clock = std::chrono::steady_clock;

  void CallOneNumber(std::uint8_t multiplex_id, std::span<CallbookCall> calls);
  // Tries the directories in turn; `where_` names the one it connected in, or waited out the
  // deadline in.
  UniqueFd Connect(std::uint8_t multiplex_id, Clock::time_point deadline);
  // `refused`: a socket is there, but nothing listens on it.
  UniqueFd ConnectIn(const std::string& directory, std::uint8_t multiplex_id,
                     Clock::time_point deadline, bool& refused);
  // How many of the calls, from the first, got their answers.
  std::size_t Exchange(int fd, Clock::time_point deadline);
  // Has `count` calls answered by `exchange` (on a connection: how many got their answers)
  // within `deadline`, on the number's kept connection or a new one. A number that cannot be
  // reached, or runs out of time, counts as absent from then on.
  void Converse(std::uint8_t multiplex_id, std::size_t count, Clock::time_point deadline,
                const std::function<std::size_t(int fd)>& exchange);
  // A group sent ahead, collected: the oldest of ahead_.
  void CollectAhead(std::uint8_t multiplex_id, std::span<CallbookCall> calls);
  // Sends the groups waiting to go, then reads the oldest group's answers, as Exchange does;
  // how many of them it got.
  std::size_t ExchangeAhead(int fd, std::span<CallbookCall> calls, Clock::time_point deadline);
  // Forgets the connection of a number, and with it every answer on its way there: the groups
  // sent on it are to go again.
  void DropConnection(std::uint8_t multiplex_id);
  // The notice that the number's service is taken as absent after a time-out.
  void TellTimedOut(std::uint8_t multiplex_id);

  std::vector<std::string> directories_;
  std::map<std::uint8_t, std::string> where_;
  std::chrono::milliseconds timeout_;
  std::map<std::uint8_t, UniqueFd> connections_;
  std::bitset<256> absent_;
  // Reused from call to call: the calls being sent, their frames, and the answers' bytes.
  std::vector<CallbookCall*> sending_;
  std::string frames_;
  std::string answers_;

  // The groups sent ahead and not yet collected, the oldest first. Those on the wire are all
  // for ahead_number_; the first ahead_sent_ groups went on its present connection, and
  // ahead_room_ is what the answers of all those on the wire can take.
  struct Ahead {
    std::span<CallbookCall> calls;
    bool on_the_wire = false;  // else made by CallTogether when collected
  };
  // Whether some group on the wire went on the present connection.
  bool AheadSent() const;
  std::deque<Ahead> ahead_;
  std::uint8_t ahead_number_ = 0;
  std::size_t ahead_on_the_wire_ = 0;
  std::size_t ahead_sent_ = 0;
  std::size_t ahead_room_ = 0;
  // What has come of their answers: read up to ahead_have_, taken up to ahead_at_.
  std::string ahead_answers_;
  std::size_t ahead_at_ = 0;
  std::size_t ahead_have_ = 0;
};

}  // namespace trackr
