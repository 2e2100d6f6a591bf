/*
 * Connect opens a stream, SendAll writes encoded requests to it, and ReadAnswer takes the answers
 * off it one frame at a time. ReadAnswer rests on Receive, which takes no more bytes than it was
 * asked for, so answers sent back to back stay apart. The caller owns the descriptor and closes
 * it.
 */
#pragma once

// A test's side of the callbook wire: a plain client socket that sends and receives frames, and
// the protocol's request blocks and answer records at hand.
#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "callbook_protocol/codec.h"
#include "callbook_protocol/wire.h"

namespace callbookd::testing {

using callbook_protocol::NameQueryBlock;
using callbook_protocol::NameRecord;

// The tests store the name as "John"; the record sent over the wire carries it in upper case.
inline std::string JohnsRecord() { return NameRecord("N0CALL", "JOHN"); }

inline int Connect(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    throw std::runtime_error("connect(" + path + "): " + std::strerror(errno));
  }
  return fd;
}

inline void SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL makes a closed peer an
    // error return instead of a SIGPIPE that would end the test program.
    ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) throw std::runtime_error("send failed");
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

// Exactly `size` bytes, or fewer when the peer closes or `timeout` passes first.
inline std::string Receive(int fd, std::size_t size,
                           std::chrono::milliseconds timeout = std::chrono::seconds(3)) {
  std::string bytes;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (bytes.size() < size) {
    // The time left is worked out afresh each round, so a peer that trickles bytes cannot stretch
    // the time-out. It must be positive when poll gets it: a negative value would mean waiting
    // without limit.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd item{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&item, 1, static_cast<int>(left.count())) <= 0) break;
    char chunk[4096];
    ssize_t got = ::recv(fd, chunk, std::min(sizeof chunk, size - bytes.size()), 0);
    if (got <= 0) break;
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
  return bytes;
}

// True when the peer closed the connection within the time-out.
inline bool ClosedByPeer(int fd, std::chrono::milliseconds timeout) {
  pollfd item{fd, POLLIN, 0};
  if (::poll(&item, 1, static_cast<int>(timeout.count())) <= 0) return false;
  char byte;
  // recv gives 0 only at the end of the stream. Data still waiting yields false and loses one
  // byte, so read any expected answers first.
  return ::recv(fd, &byte, 1, 0) == 0;
}

struct WireAnswer {
  std::uint16_t word = 0;
  std::string area;
};

// Empty when the header does not parse or the area arrives short; the stream may then stand in the
// middle of a frame.
inline std::optional<WireAnswer> ReadAnswer(int fd) {
  std::string header = Receive(fd, callbook_protocol::kAnswerHeaderSize);
  auto parsed = callbook_protocol::ParseAnswerHeader(header);
  if (!parsed) return std::nullopt;
  WireAnswer answer{parsed->word, Receive(fd, parsed->area_length)};
  if (answer.area.size() != parsed->area_length) return std::nullopt;
  return answer;
}

}  // namespace callbookd::testing
