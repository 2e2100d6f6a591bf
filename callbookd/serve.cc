#include "callbookd/serve.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <stdexcept>

#include "base/retry.h"
#include "callbook_protocol/directory.h"
#include "callbook_protocol/wire.h"
#include "callbookd/answer.h"

namespace callbookd {

namespace {

namespace protocol = callbook_protocol;

// What one client can make the service hold, whatever it does: answers waiting for a client
// that does not read stop further requests being taken from it, requests are taken a chunk at a
// time, and clients beyond the limit wait in the listen queue until one goes.
constexpr std::size_t kOutputLimit = 64 * 1024;
constexpr std::size_t kReceiveChunk = 16 * 1024;
constexpr std::size_t kMaxClients = 256;
constexpr int kListenBacklog = 64;
// Out of file descriptors: accepting waits this long instead of spinning on the listener.
constexpr std::chrono::milliseconds kAcceptPause(100);

std::runtime_error SystemError(const std::string& operation, const std::string& path) {
  return std::runtime_error(operation + "(" + path + "): " + std::strerror(errno));
}

std::string ModeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// The protocol's directory rule, which Trackr applies before it connects, with a reason for
// each refusal.
void PrepareDirectory(const std::string& directory) {
  if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
    throw SystemError("mkdir", directory);
  }
  protocol::DirectoryCheck check = protocol::CheckSocketDirectory(directory);
  const std::string refusal = "refusing to serve from " + directory + ": ";
  switch (check.verdict) {
    case protocol::DirectoryVerdict::kPrivate:
      return;
    case protocol::DirectoryVerdict::kUnreadable:
      errno = check.error;
      throw SystemError("lstat", directory);
    case protocol::DirectoryVerdict::kSymbolicLink:
      throw std::runtime_error(refusal + "it is a symbolic link, not a directory");
    case protocol::DirectoryVerdict::kNotADirectory:
      throw std::runtime_error(refusal + "it is not a directory");
    case protocol::DirectoryVerdict::kOtherOwner:
      throw std::runtime_error(refusal + "it belongs to uid " + std::to_string(check.owner) +
                               ", not to uid " + std::to_string(::getuid()));
    case protocol::DirectoryVerdict::kOthersMayWrite:
      throw std::runtime_error(refusal + "group or others may write to it (mode " +
                               ModeText(check.mode) + "); chmod 700 it");
  }
}

sockaddr_un AddressOf(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

// True when a service answers on the socket, false when it is stale.
bool SomebodyListens(const std::string& path) {
  trackr::UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!probe.valid()) throw SystemError("socket", path);
  sockaddr_un address = AddressOf(path);
  int status = ::connect(probe.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
  int error = errno;
  // EAGAIN: a full backlog, which still means a listener.
  if (status == 0 || error == EAGAIN) return true;
  if (error == ECONNREFUSED || error == ENOENT) return false;
  errno = error;
  throw SystemError("connect", path);
}

}  // namespace

struct Server::Connection {
  trackr::UniqueFd fd;
  std::string input;
  std::size_t consumed = 0;  // of input, by answered frames
  std::string output;
  std::size_t sent = 0;  // of output
  bool read_closed = false;
  Clock::time_point last_activity;
};

std::string MultiplexText(std::uint8_t multiplex_id) {
  char text[16];
  std::snprintf(text, sizeof text, "&H%02X (%u)", multiplex_id, multiplex_id);
  return text;
}

Server::Server(NameSource& names, std::uint8_t multiplex_id, std::string socket_directory,
               std::chrono::milliseconds idle_timeout)
    : names_(names),
      multiplex_id_(multiplex_id),
      directory_(std::move(socket_directory)),
      idle_timeout_(idle_timeout),
      socket_path_(protocol::SocketPath(directory_, multiplex_id)),
      chunk_(kReceiveChunk, '\0') {
  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC | O_NONBLOCK) != 0) throw SystemError("pipe", socket_path_);
  stop_read_ = trackr::UniqueFd(pipe_ends[0]);
  stop_write_ = trackr::UniqueFd(pipe_ends[1]);
  try {
    ClaimSocket();
  } catch (...) {
    RemoveSocket();
    throw;
  }
}

Server::~Server() { RemoveSocket(); }

void Server::ClaimSocket() {
  PrepareDirectory(directory_);
  if (socket_path_.size() >= sizeof(sockaddr_un::sun_path)) {
    throw std::runtime_error("bind(" + socket_path_ + "): socket path too long");
  }
  struct stat info;
  if (::lstat(socket_path_.c_str(), &info) == 0) {
    if (!S_ISSOCK(info.st_mode)) {
      throw std::runtime_error("refusing to serve at " + socket_path_ +
                               ": something other than a socket is there");
    }
    if (SomebodyListens(socket_path_)) {
      throw std::runtime_error("another callbookd is serving multiplex number " +
                               MultiplexText(multiplex_id_) + " at " + socket_path_);
    }
    if (::unlink(socket_path_.c_str()) != 0 && errno != ENOENT) {
      throw SystemError("unlink", socket_path_);
    }
  }

  listener_ = trackr::UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!listener_.valid()) throw SystemError("socket", socket_path_);
  sockaddr_un address = AddressOf(socket_path_);
  if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    throw SystemError("bind", socket_path_);
  }
  if (::lstat(socket_path_.c_str(), &info) != 0) throw SystemError("lstat", socket_path_);
  socket_bound_ = true;
  socket_device_ = info.st_dev;
  socket_inode_ = info.st_ino;
  if (::chmod(socket_path_.c_str(), 0600) != 0) throw SystemError("chmod", socket_path_);
  if (::listen(listener_.get(), kListenBacklog) != 0) throw SystemError("listen", socket_path_);
}

void Server::RemoveSocket() {
  listener_.Close();
  if (!socket_bound_) return;
  socket_bound_ = false;
  struct stat info;
  if (::lstat(socket_path_.c_str(), &info) == 0 && info.st_dev == socket_device_ &&
      info.st_ino == socket_inode_) {
    ::unlink(socket_path_.c_str());
  }
}

void Server::Stop() {
  char byte = 0;
  // A full pipe already holds a stop request.
  [[maybe_unused]] ssize_t ignored = ::write(stop_write_.get(), &byte, 1);
}

void Server::AcceptClients() {
  bool rechecked = false;
  while (connections_.size() < kMaxClients) {
    trackr::UniqueFd fd(trackr::RetryOnEintr([&] {
      return ::accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    }));
    if (fd.valid()) {
      // Once for the clients that came together, before any of them is answered.
      if (!rechecked) Recheck();
      rechecked = true;
      Connection connection;
      connection.fd = std::move(fd);
      connection.last_activity = Clock::now();
      connections_.push_back(std::move(connection));
      continue;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) return;
    if (errno == ECONNABORTED || errno == EPROTO) continue;
    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
      accept_paused_until_ = Clock::now() + kAcceptPause;
      return;
    }
    throw SystemError("accept", socket_path_);
  }
}

// A source that cannot be read now fails the lookups that follow, each closing its client, as a
// failed lookup does; the service goes on.
void Server::Recheck() {
  try {
    names_.Recheck();
  } catch (const std::exception& error) {
    std::cerr << "callbookd: " << error.what() << "\n";
  }
}

// False when the connection is to be closed: a malformed header, or a failed lookup.
bool Server::ProcessFrames(Connection& connection) {
  while (connection.output.size() - connection.sent < kOutputLimit) {
    std::string_view pending = std::string_view(connection.input).substr(connection.consumed);
    if (pending.size() < protocol::kRequestHeaderSize) break;
    auto header = protocol::ParseRequestHeader(pending);
    if (!header) return false;
    std::size_t frame_size = protocol::kRequestHeaderSize + header->block_length;
    if (pending.size() < frame_size) break;
    std::string_view block = pending.substr(protocol::kRequestHeaderSize, header->block_length);
    try {
      Answer answer =
          AnswerFor(names_, multiplex_id_, header->function_word, block, header->reply_area_size);
      protocol::AppendAnswer(connection.output, answer.word, answer.area);
    } catch (const std::exception& error) {
      std::cerr << "callbookd: lookup failed: " << error.what() << "\n";
      return false;
    }
    connection.consumed += frame_size;
  }
  // Answered frames go, so a client that always leaves part of a frame waiting cannot make the
  // buffer grow.
  connection.input.erase(0, connection.consumed);
  connection.consumed = 0;
  return true;
}

// Answers what has arrived and sends what the socket takes; false when the connection is done.
bool Server::Pump(Connection& connection) {
  while (true) {
    if (!ProcessFrames(connection)) return false;
    while (connection.sent < connection.output.size()) {
      ssize_t sent = trackr::RetryOnEintr([&] {
        return ::send(connection.fd.get(), connection.output.data() + connection.sent,
                      connection.output.size() - connection.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      });
      if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
      if (sent <= 0) return false;
      connection.sent += static_cast<std::size_t>(sent);
      connection.last_activity = Clock::now();
    }
    // Drained: a burst of answers leaves no high-water mark behind.
    std::string().swap(connection.output);
    connection.sent = 0;
    // Requests held back while answers piled up can go now.
    std::string_view pending = std::string_view(connection.input).substr(connection.consumed);
    auto header = protocol::ParseRequestHeader(pending);
    bool frame_waiting =
        header && pending.size() >= protocol::kRequestHeaderSize + header->block_length;
    if (!frame_waiting) break;
  }
  // A client that closed its side has had every complete request answered.
  return !connection.read_closed;
}

// False when the connection failed.
bool Server::Receive(Connection& connection) {
  ssize_t got = ::recv(connection.fd.get(), chunk_.data(), chunk_.size(), MSG_DONTWAIT);
  if (got > 0) {
    connection.input.append(chunk_, 0, static_cast<std::size_t>(got));
    connection.last_activity = Clock::now();
  } else if (got == 0) {
    connection.read_closed = true;
  } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
    return false;
  }
  return true;
}

// Silent clients go; the others' deadlines bound the wait.
std::optional<Server::Clock::time_point> Server::DropIdleClients(Clock::time_point now) {
  std::optional<Clock::time_point> wake;
  std::erase_if(connections_, [&](const Connection& connection) {
    Clock::time_point deadline = connection.last_activity + idle_timeout_;
    if (deadline <= now) return true;
    if (!wake || deadline < *wake) wake = deadline;
    return false;
  });
  return wake;
}

// The stop pipe first, then the listener (-1 while no client may come), then one entry for
// each client: reading while its unsent answers stay under the limit, writing while any wait.
void Server::BuildPollSet(bool accepting) {
  poll_set_.clear();
  poll_set_.push_back({stop_read_.get(), POLLIN, 0});
  poll_set_.push_back({accepting ? listener_.get() : -1, POLLIN, 0});
  for (const Connection& connection : connections_) {
    short events = 0;
    if (!connection.read_closed && connection.output.size() - connection.sent < kOutputLimit) {
      events |= POLLIN;
    }
    if (connection.sent < connection.output.size()) events |= POLLOUT;
    poll_set_.push_back({connection.fd.get(), events, 0});
  }
}

void Server::ServeReadyClients() {
  for (std::size_t i = 0; i < connections_.size(); ++i) {
    Connection& connection = connections_[i];
    short revents = poll_set_[i + 2].revents;
    if (revents == 0) continue;
    bool keep = (revents & (POLLERR | POLLNVAL)) == 0;
    if (keep && (revents & (POLLIN | POLLHUP)) != 0) keep = Receive(connection);
    if (keep) keep = Pump(connection);
    if (!keep) connection.fd.Close();
  }
  std::erase_if(connections_, [](const Connection& c) { return !c.fd.valid(); });
}

void Server::Run() {
  while (listener_.valid()) {
    Clock::time_point now = Clock::now();
    std::optional<Clock::time_point> wake = DropIdleClients(now);
    bool paused = accept_paused_until_ > now;
    if (paused && (!wake || accept_paused_until_ < *wake)) wake = accept_paused_until_;
    BuildPollSet(!paused && connections_.size() < kMaxClients);
    int timeout = -1;
    if (wake) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*wake - now);
      timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    }
    if (::poll(poll_set_.data(), poll_set_.size(), timeout) < 0) {
      // Not RetryOnEintr: after a signal the wait is recomputed from the clock.
      if (errno == EINTR) continue;
      throw SystemError("poll", socket_path_);
    }
    if (poll_set_[0].revents != 0) break;
    ServeReadyClients();
    if ((poll_set_[1].revents & POLLIN) != 0) AcceptClients();
  }
  connections_.clear();
  RemoveSocket();
}

}  // namespace callbookd
