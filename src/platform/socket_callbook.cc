#include "platform/socket_callbook.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/retry.h"
#include "callbook_protocol/codec.h"
#include "callbook_protocol/directory.h"
#include "callbook_protocol/wire.h"

namespace trackr {

namespace protocol = callbook_protocol;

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
    // Not RetryOnEintr: after a signal the wait left is recomputed.
    int ready = ::poll(&item, 1, MillisecondsLeft(deadline));
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

// Sending tries the socket first and waits only when it is full, which a service that reads its
// requests never lets it be.
bool SendAll(int fd, std::string_view bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    ssize_t sent = RetryOnEintr(
        [&] { return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT); });
    if (sent < 0 && errno == EAGAIN) {
      if (!WaitFor(fd, POLLOUT, deadline)) return false;
      continue;
    }
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Reads into `buffer` until it holds at least `least` bytes, taking whatever else has come, up
// to `limit` bytes in all.
bool ReceiveAtLeast(int fd, char* buffer, std::size_t limit, std::size_t& have, std::size_t least,
                    Clock::time_point deadline) {
  while (have < least) {
    ssize_t got =
        RetryOnEintr([&] { return ::recv(fd, buffer + have, limit - have, MSG_DONTWAIT); });
    if (got < 0 && errno == EAGAIN) {
      if (!WaitFor(fd, POLLIN, deadline)) return false;
      continue;
    }
    if (got <= 0) return false;
    have += static_cast<std::size_t>(got);
  }
  return true;
}

// The first bytes of the answers: one read that blocks, bounded by SO_RCVTIMEO, costs less than
// a poll and a read (some 5 us a lookup). A signal, the end of that bound (counted in clock
// ticks) or a deadline already passed leave the rest to ReceiveAtLeast, which keeps to the
// deadline.
bool AwaitAnswers(int fd, std::string& buffer, std::size_t& have, Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::microseconds>(deadline - Clock::now()).count();
  if (left > 0) {
    timeval bound{static_cast<time_t>(left / 1000000), static_cast<suseconds_t>(left % 1000000)};
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound) == 0) {
      ssize_t got = ::recv(fd, buffer.data() + have, buffer.size() - have, 0);
      if (got > 0) {
        have += static_cast<std::size_t>(got);
        return true;
      }
      if (got == 0 || (errno != EINTR && errno != EAGAIN)) return false;
    }
  }
  return ReceiveAtLeast(fd, buffer.data(), buffer.size(), have, have + 1, deadline);
}

bool FitsTheWire(const CallbookCall& call) {
  return call.request.size() <= protocol::kMaxBlock &&
         call.reply_area.size() <= protocol::kMaxReplyArea;
}

}  // namespace

SocketCallbook::SocketCallbook()
    : SocketCallbook(protocol::OwnSocketDirectories(), kDefaultTimeout) {}

SocketCallbook::SocketCallbook(std::string directory, std::chrono::milliseconds timeout)
    : SocketCallbook(std::vector<std::string>{std::move(directory)}, timeout) {}

SocketCallbook::SocketCallbook(std::vector<std::string> directories,
                               std::chrono::milliseconds timeout)
    : directories_(std::move(directories)), timeout_(timeout) {}

// A place without the service costs one failed connect, at once; a service stuck in one place
// takes the deadline, and the places after it are not tried. Sockets that nothing listens on
// are told only when no place has the service: beside a live one elsewhere they are harmless.
UniqueFd SocketCallbook::Connect(std::uint8_t multiplex_id, Clock::time_point deadline) {
  std::vector<std::string> stale;
  for (const std::string& directory : directories_) {
    bool refused = false;
    UniqueFd socket = ConnectIn(directory, multiplex_id, deadline, refused);
    if (socket.valid() || Clock::now() >= deadline) {
      where_[multiplex_id] = directory;
      return socket;
    }
    if (refused) stale.push_back(protocol::SocketPath(directory, multiplex_id));
  }
  if (!stale.empty()) {
    std::string sockets = stale.front();
    for (std::size_t i = 1; i < stale.size(); ++i) sockets += " and " + stale[i];
    Tell("trackr: nothing listens on the callbook's socket " + sockets +
         ", left by a service that has stopped: the replies greet nobody by name until callbookd "
         "is started again");
  }
  return {};
}

// The directory is checked here, once for each connection, not for every call. A service whose
// listen queue is full refuses at once with EAGAIN (a blocking connect would wait without any
// bound): it is asked again until the deadline.
UniqueFd SocketCallbook::ConnectIn(const std::string& directory, std::uint8_t multiplex_id,
                                   Clock::time_point deadline, bool& refused) {
  if (protocol::CheckSocketDirectory(directory).verdict != protocol::DirectoryVerdict::kPrivate) {
    return {};
  }
  std::string path = protocol::SocketPath(directory, multiplex_id);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return {};
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket.valid()) return {};
  const int fd = socket.get();
  constexpr int kRetryPauseMs = 5;
  auto connect = [&] {
    return ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  };
  while (RetryOnEintr(connect) != 0) {
    int error = errno;
    if (error == EINPROGRESS && WaitFor(fd, POLLOUT, deadline)) {
      socklen_t length = sizeof error;
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) break;
    }
    if (error != EAGAIN || Clock::now() >= deadline) {
      refused = error == ECONNREFUSED;
      return {};
    }
    ::poll(nullptr, 0, std::min(kRetryPauseMs, MillisecondsLeft(deadline)));
  }
  ucred peer{};
  socklen_t length = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
      (peer.uid != ::getuid() && peer.uid != 0)) {
    return {};
  }
  // Blocking from here on, for AwaitAnswers; every other transfer says MSG_DONTWAIT.
  if (::fcntl(fd, F_SETFL, 0) != 0) return {};
  return socket;
}

// The calls in sending_ go in one write; their answers are read in order. An answer is taken
// only when it is whole, fits its area, and the bytes after it are no more than the later
// answers can hold: more would mean the service is confused.
std::size_t SocketCallbook::Exchange(int fd, Clock::time_point deadline) {
  frames_.clear();
  std::size_t room = 0;  // for every answer, each as large as its area
  for (const CallbookCall* call : sending_) {
    protocol::AppendRequest(frames_, call->function_word, call->request,
                            static_cast<std::uint32_t>(call->reply_area.size()));
    room += protocol::kAnswerHeaderSize + call->reply_area.size();
  }
  if (!SendAll(fd, frames_, deadline)) return 0;
  // Never more than the areas hold, whatever the service claims.
  answers_.resize(room);
  std::size_t have = 0;
  std::size_t at = 0;
  if (!AwaitAnswers(fd, answers_, have, deadline)) return 0;
  for (std::size_t i = 0; i < sending_.size(); ++i) {
    CallbookCall& call = *sending_[i];
    room -= protocol::kAnswerHeaderSize + call.reply_area.size();
    if (!ReceiveAtLeast(fd, answers_.data(), answers_.size(), have,
                        at + protocol::kAnswerHeaderSize, deadline)) {
      return i;
    }
    auto parsed = protocol::ParseAnswerHeader(std::string_view(answers_).substr(at));
    if (!parsed || parsed->area_length > call.reply_area.size()) return i;
    const std::size_t end = at + protocol::kAnswerHeaderSize + parsed->area_length;
    if (!ReceiveAtLeast(fd, answers_.data(), answers_.size(), have, end, deadline)) return i;
    if (have - end > room) return i;
    call.reply_area.replace(0, parsed->area_length, answers_, at + protocol::kAnswerHeaderSize,
                            parsed->area_length);
    call.returned_word = parsed->word;
    at = end;
  }
  return sending_.size();
}

void SocketCallbook::CallOneNumber(std::uint8_t multiplex_id, std::span<CallbookCall> calls) {
  if (absent_.test(multiplex_id)) return;
  // Answers to groups sent ahead would come first on that connection: these calls take a fresh
  // one, and those groups go again when collected.
  if (multiplex_id == ahead_number_ && AheadSent()) DropConnection(multiplex_id);
  // A call the wire cannot carry gets no answer; the others go all the same.
  sending_.clear();
  for (CallbookCall& call : calls) {
    if (FitsTheWire(call)) sending_.push_back(&call);
  }
  if (sending_.empty()) return;
  // One bound for all of them, connecting included.
  const Clock::time_point deadline = Clock::now() + timeout_;
  Converse(multiplex_id, sending_.size(), deadline, [&](int fd) { return Exchange(fd, deadline); });
}

void SocketCallbook::Converse(std::uint8_t multiplex_id, std::size_t count,
                              Clock::time_point deadline,
                              const std::function<std::size_t(int fd)>& exchange) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto kept = connections_.find(multiplex_id);
    const bool reused = kept != connections_.end();
    if (!reused) {
      UniqueFd socket = Connect(multiplex_id, deadline);
      if (!socket.valid()) {
        absent_.set(multiplex_id);
        // A refusal comes at once: only a connect that waited out the bound is a stuck service.
        if (Clock::now() >= deadline) TellTimedOut(multiplex_id);
        return;
      }
      kept = connections_.emplace(multiplex_id, std::move(socket)).first;
    }
    std::size_t answered = exchange(kept->second.get());
    if (answered == count) return;
    DropConnection(multiplex_id);
    // A kept connection that a restarted service closed has answered nothing: one fresh try.
    if (answered > 0 || !reused || Clock::now() >= deadline) break;
  }
  if (Clock::now() >= deadline) {
    absent_.set(multiplex_id);
    TellTimedOut(multiplex_id);
  }
}

// Once for each number: from now on it counts as absent and is not asked again this run. A board
// without a callbook hears nothing; one whose callbook is stuck loses the greetings, so it is
// told why.
void SocketCallbook::TellTimedOut(std::uint8_t multiplex_id) {
  const auto wait = timeout_.count();
  Tell("trackr: the callbook at " + protocol::SocketPath(where_[multiplex_id], multiplex_id) +
       " did not answer within " +
       (wait % 1000 == 0 ? std::to_string(wait / 1000) + " s" : std::to_string(wait) + " ms") +
       ": it is not asked again this run, so the replies that follow greet nobody by name");
}

void SocketCallbook::CallTogether(std::span<CallbookCall> calls) {
  for (CallbookCall& call : calls) call.returned_word = call.function_word;
  std::size_t first = 0;
  while (first < calls.size()) {
    const std::uint8_t multiplex_id = protocol::MultiplexIdOf(calls[first].function_word);
    std::size_t end = first + 1;
    while (end < calls.size() &&
           protocol::MultiplexIdOf(calls[end].function_word) == multiplex_id) {
      ++end;
    }
    CallOneNumber(multiplex_id, calls.subspan(first, end - first));
    first = end;
  }
}

std::uint16_t SocketCallbook::Call(std::uint16_t function_word, std::string_view request,
                                   std::string& reply_area) {
  CallbookCall call{function_word, request, reply_area};
  CallTogether(std::span(&call, 1));
  return call.returned_word;
}

namespace {

// What the answers to `calls` can take: each answer as large as its area.
std::size_t AnswerRoom(std::span<const CallbookCall> calls) {
  std::size_t room = 0;
  for (const CallbookCall& call : calls) {
    room += protocol::kAnswerHeaderSize + call.reply_area.size();
  }
  return room;
}

}  // namespace

bool SocketCallbook::AheadSent() const {
  return std::any_of(ahead_.begin(), ahead_.begin() + static_cast<std::ptrdiff_t>(ahead_sent_),
                     [](const Ahead& group) { return group.on_the_wire; });
}

// A group goes on the wire when all its calls are for one number and within the wire's limits,
// and that number is the one whose groups are on the wire already, if any are.
void SocketCallbook::SendAhead(std::span<CallbookCall> calls) {
  for (CallbookCall& call : calls) call.returned_word = call.function_word;
  Ahead group{calls};
  if (!calls.empty()) {
    const std::uint8_t number = protocol::MultiplexIdOf(calls.front().function_word);
    group.on_the_wire =
        (ahead_on_the_wire_ == 0 || number == ahead_number_) &&
        std::all_of(calls.begin(), calls.end(), [&](const CallbookCall& call) {
          return protocol::MultiplexIdOf(call.function_word) == number && FitsTheWire(call);
        });
    if (group.on_the_wire) {
      ahead_number_ = number;
      ++ahead_on_the_wire_;
      ahead_room_ += AnswerRoom(calls);
    }
  }
  ahead_.push_back(group);
}

void SocketCallbook::Collect(std::span<CallbookCall> calls) {
  auto group = std::find_if(ahead_.begin(), ahead_.end(), [&](const Ahead& waiting) {
    return waiting.calls.data() == calls.data() && waiting.calls.size() == calls.size();
  });
  if (group == ahead_.end()) {
    CallTogether(calls);
    return;
  }
  const bool oldest = group == ahead_.begin();
  const bool on_the_wire = group->on_the_wire;
  if (oldest && on_the_wire) CollectAhead(ahead_number_, calls);
  if (!oldest && on_the_wire && AheadSent()) {
    // Its answers are on the wire among the others': those that stay go again, on a fresh
    // connection.
    DropConnection(ahead_number_);
  }
  if (static_cast<std::size_t>(group - ahead_.begin()) < ahead_sent_) --ahead_sent_;
  if (on_the_wire) {
    --ahead_on_the_wire_;
    ahead_room_ -= AnswerRoom(calls);
  }
  ahead_.erase(group);
  // Not the oldest on the wire: made as it stands.
  if (!oldest || !on_the_wire) CallTogether(calls);
}

// CallOneNumber's steps for the oldest group, whose frames may have gone already.
void SocketCallbook::CollectAhead(std::uint8_t multiplex_id, std::span<CallbookCall> calls) {
  for (CallbookCall& call : calls) call.returned_word = call.function_word;
  if (absent_.test(multiplex_id)) return;
  const Clock::time_point deadline = Clock::now() + timeout_;
  Converse(multiplex_id, calls.size(), deadline,
           [&](int fd) { return ExchangeAhead(fd, calls, deadline); });
}

// Exchange's rules, over a stream that goes on after this group: the room for the bytes after
// an answer is that of every answer still to come on the connection.
std::size_t SocketCallbook::ExchangeAhead(int fd, std::span<CallbookCall> calls,
                                          Clock::time_point deadline) {
  frames_.clear();
  for (std::size_t i = ahead_sent_; i < ahead_.size(); ++i) {
    if (!ahead_[i].on_the_wire) continue;
    for (const CallbookCall& call : ahead_[i].calls) {
      protocol::AppendRequest(frames_, call.function_word, call.request,
                              static_cast<std::uint32_t>(call.reply_area.size()));
    }
  }
  if (!frames_.empty()) {
    if (!SendAll(fd, frames_, deadline)) return 0;
    ahead_sent_ = ahead_.size();
  }
  // Never more than the answers still to come can hold, whatever the service claims: what was
  // read before counts in it. Moved to the start only when the room left is short.
  std::size_t room = ahead_room_;
  if (ahead_answers_.size() - ahead_at_ < room) {
    std::memmove(ahead_answers_.data(), ahead_answers_.data() + ahead_at_, ahead_have_ - ahead_at_);
    ahead_have_ -= ahead_at_;
    ahead_at_ = 0;
    if (ahead_answers_.size() < room) ahead_answers_.resize(room);
  }
  char* const buffer = ahead_answers_.data();
  const std::size_t limit = ahead_at_ + room;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    CallbookCall& call = calls[i];
    room -= protocol::kAnswerHeaderSize + call.reply_area.size();
    const std::size_t at = ahead_at_;
    if (!ReceiveAtLeast(fd, buffer, limit, ahead_have_, at + protocol::kAnswerHeaderSize,
                        deadline)) {
      return i;
    }
    auto parsed =
        protocol::ParseAnswerHeader(std::string_view(buffer + at, protocol::kAnswerHeaderSize));
    if (!parsed || parsed->area_length > call.reply_area.size()) return i;
    const std::size_t end = at + protocol::kAnswerHeaderSize + parsed->area_length;
    if (!ReceiveAtLeast(fd, buffer, limit, ahead_have_, end, deadline)) return i;
    if (ahead_have_ - end > room) return i;
    call.reply_area.replace(0, parsed->area_length, buffer + at + protocol::kAnswerHeaderSize,
                            parsed->area_length);
    call.returned_word = parsed->word;
    ahead_at_ = end;
  }
  return calls.size();
}

void SocketCallbook::DropConnection(std::uint8_t multiplex_id) {
  connections_.erase(multiplex_id);
  if (multiplex_id != ahead_number_) return;
  ahead_at_ = 0;
  ahead_have_ = 0;
  ahead_sent_ = 0;
}

// Answers still on their way for groups nobody will collect would be taken for the next
// ones': the connection they come on goes.
void SocketCallbook::DropAhead() noexcept {
  if (AheadSent()) DropConnection(ahead_number_);
  ahead_.clear();
  ahead_on_the_wire_ = 0;
  ahead_sent_ = 0;
  ahead_room_ = 0;
}

}  // namespace trackr
