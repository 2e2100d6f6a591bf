#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "platform/callbook_service.h"
#include "platform/unique_fd.h"

namespace trackr {

// The callbook reached over one Unix-domain socket per multiplex number in a private directory.
// The service counts as absent for a call (the function word comes back unchanged, the area is
// untouched) when the directory is not the user's own or others may write it, when nothing
// listens, when the peer is neither the user nor root, when the answer is broken or larger than
// the area, or when connecting or an exchange takes longer than the time-out: a service that is
// stuck must not hold up the board. After one time-out it counts as absent for the rest of the
// run, so a stuck service costs a run one time-out at most.
class SocketCallbook : public CallbookService {
 public:
  static constexpr std::chrono::milliseconds kDefaultTimeout = std::chrono::seconds(2);

  // The directory of the wire rules, from XDG_RUNTIME_DIR and the user.
  SocketCallbook();
  SocketCallbook(std::string directory, std::chrono::milliseconds timeout);
  SocketCallbook(const SocketCallbook&) = delete;
  SocketCallbook& operator=(const SocketCallbook&) = delete;

  std::uint16_t Call(std::uint16_t function_word, std::string_view request,
                     std::string& reply_area) override;

 private:
  bool DirectoryIsPrivate() const;
  UniqueFd Connect(std::uint8_t multiplex_id, std::chrono::steady_clock::time_point deadline);
  bool Exchange(int fd, std::uint16_t function_word, std::string_view request,
                std::string& reply_area, std::uint16_t& word,
                std::chrono::steady_clock::time_point deadline);
  void Drop(std::uint8_t multiplex_id);

  std::string directory_;
  std::chrono::milliseconds timeout_;
  // Connections stay open for the run, so a lookup's three exchanges cost no connects.
  std::map<std::uint8_t, UniqueFd> connections_;
  std::set<std::uint8_t> stuck_;
};

}  // namespace trackr
