#include "platform/socket_callbook.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/callbook_wire.h"

namespace trackr {

namespace {

using Clock = std::chrono::steady_clock;

int MillisecondsLeft(Clock::time_point deadline) {
  // Rounded up: a wait that ends early would not count as the time-out it is.
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

bool WaitFor(int fd, short events, Clock::time_point deadline) {
  pollfd item{fd, events, 0};
  while (true) {
    int ready = ::poll(&item, 1, MillisecondsLeft(deadline));
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

// Both transfers try the socket first and wait only when it is not ready: an exchange with a
// service that answers at once costs no polls.
bool SendAll(int fd, std::string_view bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && errno == EAGAIN) {
      if (!WaitFor(fd, POLLOUT, deadline)) return false;
      continue;
    }
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Reads at least `least` bytes and whatever else has come, up to the buffer's size.
bool ReceiveAtLeast(int fd, std::string& buffer, std::size_t& have, std::size_t least,
                    Clock::time_point deadline) {
  while (have < least) {
    ssize_t got = ::recv(fd, buffer.data() + have, buffer.size() - have, MSG_DONTWAIT);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) {
      if (!WaitFor(fd, POLLIN, deadline)) return false;
      continue;
    }
    if (got <= 0) return false;
    have += static_cast<std::size_t>(got);
  }
  return true;
}

std::optional<std::string> RuntimeDirectory() {
  const char* value = std::getenv("XDG_RUNTIME_DIR");
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

SocketCallbook::SocketCallbook()
    : SocketCallbook(wire::SocketDirectory(RuntimeDirectory(), ::getuid()), kDefaultTimeout) {}

SocketCallbook::SocketCallbook(std::string directory, std::chrono::milliseconds timeout)
    : directory_(std::move(directory)), timeout_(timeout) {}

// Nobody else may stand in for the callbook: the directory must be the user's own, and
// closed to writers other than the user.
bool SocketCallbook::DirectoryIsPrivate() const {
  struct stat info;
  if (::lstat(directory_.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 022) == 0;
}

// A service whose listen queue is full refuses at once with EAGAIN (a blocking connect would
// wait without any bound): it is asked again until the deadline.
UniqueFd SocketCallbook::Connect(std::uint8_t multiplex_id, Clock::time_point deadline) {
  std::string path = wire::SocketPath(directory_, multiplex_id);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return {};
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket.valid()) return {};
  const int fd = socket.get();
  constexpr int kRetryPauseMs = 5;
  while (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    int error = errno;
    if (error == EINTR) continue;
    if (error == EINPROGRESS && WaitFor(fd, POLLOUT, deadline)) {
      socklen_t length = sizeof error;
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) break;
    }
    if (error != EAGAIN || Clock::now() >= deadline) return {};
    ::poll(nullptr, 0, std::min(kRetryPauseMs, MillisecondsLeft(deadline)));
  }
  ucred peer{};
  socklen_t length = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
      (peer.uid != ::getuid() && peer.uid != 0)) {
    return {};
  }
  return socket;
}

void SocketCallbook::Drop(std::uint8_t multiplex_id) { connections_.erase(multiplex_id); }

bool SocketCallbook::Exchange(int fd, std::uint16_t function_word, std::string_view request,
                              std::string& reply_area, std::uint16_t& word,
                              Clock::time_point deadline) {
  std::string frame =
      wire::EncodeRequest(function_word, request, static_cast<std::uint32_t>(reply_area.size()));
  if (!SendAll(fd, frame, deadline)) return false;
  // Never more than the area holds, whatever the service claims.
  std::string answer(wire::kAnswerHeaderSize + reply_area.size(), '\0');
  std::size_t have = 0;
  if (!ReceiveAtLeast(fd, answer, have, wire::kAnswerHeaderSize, deadline)) return false;
  auto parsed = wire::ParseAnswerHeader(answer);
  if (!parsed || parsed->area_length > reply_area.size()) return false;
  std::size_t frame_size = wire::kAnswerHeaderSize + parsed->area_length;
  if (have > frame_size) return false;  // more than one answer: the service is confused
  if (!ReceiveAtLeast(fd, answer, have, frame_size, deadline)) return false;
  reply_area.replace(0, parsed->area_length, answer, wire::kAnswerHeaderSize, parsed->area_length);
  word = parsed->word;
  return true;
}

std::uint16_t SocketCallbook::Call(std::uint16_t function_word, std::string_view request,
                                   std::string& reply_area) {
  if (request.size() > wire::kMaxBlock || reply_area.size() > wire::kMaxReplyArea) {
    return function_word;
  }
  const auto multiplex_id = static_cast<std::uint8_t>(function_word >> 8);
  if (stuck_.count(multiplex_id) > 0) return function_word;
  if (!DirectoryIsPrivate()) {
    Drop(multiplex_id);
    return function_word;
  }
  // One bound for the whole call, connecting included.
  const Clock::time_point deadline = Clock::now() + timeout_;
  // A kept connection may have been closed by a service that restarted: one fresh try then.
  for (int attempt = 0; attempt < 2; ++attempt) {
    bool reused = connections_.count(multiplex_id) > 0;
    if (!reused) {
      UniqueFd socket = Connect(multiplex_id, deadline);
      if (!socket.valid()) break;
      connections_[multiplex_id] = std::move(socket);
    }
    std::uint16_t word = function_word;
    if (Exchange(connections_[multiplex_id].get(), function_word, request, reply_area, word,
                 deadline)) {
      return word;
    }
    Drop(multiplex_id);
    if (!reused || Clock::now() >= deadline) break;
  }
  if (Clock::now() >= deadline) stuck_.insert(multiplex_id);
  return function_word;
}

}  // namespace trackr
