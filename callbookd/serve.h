#pragma once

#include <poll.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "callbookd/name_source.h"

namespace callbookd {

inline constexpr std::chrono::milliseconds kIdleTimeout = std::chrono::seconds(10);

// The callbook service for one multiplex number, on its Unix-domain socket. The constructor
// claims the socket or raises: it makes the socket directory (mode 0700) when missing, refuses
// one that is not a directory of the user's own closed to other writers, refuses a socket that
// another service answers on, removes a stale one, and binds with mode 0600. Run answers clients
// side by side, dropping one that stays silent for `idle_timeout`, until Stop; the socket goes
// when Run returns or the server is destroyed. Before it answers a new client it has the names
// Recheck.
class Server {
 public:
  Server(NameSource& names, std::uint8_t multiplex_id, std::string socket_directory,
         std::chrono::milliseconds idle_timeout = kIdleTimeout);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  void Run();
  // Makes Run return soon, from any thread; before Run, makes it return at once. Only writes
  // to a pipe, so it is safe in a signal handler too.
  void Stop();

  const std::string& socket_path() const { return socket_path_; }

 private:
  struct Connection;
  using Clock = std::chrono::steady_clock;

  void ClaimSocket();
  void RemoveSocket();
  // The steps of one turn of Run.
  std::optional<Clock::time_point> DropIdleClients(Clock::time_point now);
  void BuildPollSet(bool accepting);
  void ServeReadyClients();
  void AcceptClients();
  void Recheck();
  // One client's part: take what it sent, answer, send what its socket takes.
  bool Receive(Connection& connection);
  bool Pump(Connection& connection);
  bool ProcessFrames(Connection& connection);

  NameSource& names_;
  std::uint8_t multiplex_id_;
  std::string directory_;
  std::chrono::milliseconds idle_timeout_;
  std::string socket_path_;
  trackr::UniqueFd listener_;
  trackr::UniqueFd stop_read_;
  trackr::UniqueFd stop_write_;
  std::vector<Connection> connections_;
  std::vector<pollfd> poll_set_;
  std::string chunk_;
  // The socket is removed only while it is still the one this server bound.
  dev_t socket_device_ = 0;
  ino_t socket_inode_ = 0;
  bool socket_bound_ = false;
  Clock::time_point accept_paused_until_;
};

// "&H99 (153)": a multiplex number as messages show it, in the forms --multiplex and SAMAPI
// take.
std::string MultiplexText(std::uint8_t multiplex_id);

}  // namespace callbookd
