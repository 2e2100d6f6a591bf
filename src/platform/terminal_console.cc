#include "platform/terminal_console.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "base/unique_fd.h"
#include "platform/display_bytes.h"
#include "platform/signals.h"
#include "platform/write_fully.h"

namespace trackr {
namespace {

constexpr CursorPosition kNoAnswer = {kScreenRows, 1};
constexpr auto kAnswerTime = std::chrono::milliseconds(250);
constexpr std::size_t kLongestReply = 64;  // room for typeahead before the report

// A decimal field of a report, stopping at the first non-digit; capped so it cannot overflow.
std::optional<int> Digits(std::string_view& text) {
  int value = 0;
  std::size_t count = 0;
  while (count < text.size() && text[count] >= '0' && text[count] <= '9') {
    value = std::min(value * 10 + (text[count] - '0'), 10000);
    ++count;
  }
  if (count == 0) return std::nullopt;
  text.remove_prefix(count);
  return value;
}

// The terminal in the modes the query needs for as long as this lives: the report must not wait
// for a line end, nor show up on the screen. The saved modes come back on every way out of the
// query, and also when a signal ends the run during it.
class QueryModes {
 public:
  QueryModes(int tty, const termios& saved) : tty_(tty), saved_(saved), on_signal_(tty, saved) {
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    changed_ = ::tcsetattr(tty, TCSANOW, &raw) == 0;
  }
  ~QueryModes() {
    if (changed_) ::tcsetattr(tty_, TCSANOW, &saved_);
  }
  QueryModes(const QueryModes&) = delete;
  QueryModes& operator=(const QueryModes&) = delete;

  bool changed() const { return changed_; }
  // Drops what the terminal sent that was not read.
  void DiscardInput() {
    if (changed_) ::tcflush(tty_, TCIFLUSH);
  }

 private:
  int tty_;
  termios saved_;
  RestoreTerminalOnSignal on_signal_;  // armed before the change, disarmed after the restore
  bool changed_ = false;
};

std::optional<CursorPosition> AskTerminal() {
  UniqueFd terminal(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!terminal.valid()) return std::nullopt;
  const int tty = terminal.get();
  // A background job must not change the terminal's modes (with SIGTTOU ignored nothing would
  // stop it), and what the terminal sends belongs to the job in the foreground.
  termios saved;
  if (::tcgetpgrp(tty) != ::getpgrp() || ::tcgetattr(tty, &saved) != 0) return std::nullopt;
  QueryModes modes(tty, saved);
  if (!modes.changed()) return std::nullopt;
  std::optional<CursorPosition> position;
  std::string reply;
  auto deadline = std::chrono::steady_clock::now() + kAnswerTime;
  bool asked = WriteFully(tty, "\x1b[6n");
  while (asked && !position && reply.size() < kLongestReply) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd ready_fd{tty, POLLIN, 0};
    // Not RetryOnEintr: after a signal the wait left is recomputed, and a read that finds
    // nothing after all waits again.
    int ready = ::poll(&ready_fd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buffer[kLongestReply];
    ssize_t count = ::read(tty, buffer, sizeof buffer);
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (count <= 0) break;
    reply.append(buffer, static_cast<std::size_t>(count));
    position = ParseCursorReport(reply);
  }
  // A question given up on may have its answer waiting by now, unread: it goes before the modes
  // come back, or it would land in the shell's next line. After an answer, the keys typed since
  // stay for whoever reads next.
  if (asked && !position) modes.DiscardInput();
  return position;
}

}  // namespace

std::optional<CursorPosition> ParseCursorReport(std::string_view reply) {
  for (std::size_t start = reply.find("\x1b["); start != reply.npos;
       start = reply.find("\x1b[", start + 1)) {
    std::string_view rest = reply.substr(start + 2);
    auto row = Digits(rest);
    if (!row || !rest.starts_with(';')) continue;
    rest.remove_prefix(1);
    auto column = Digits(rest);
    if (!column || !rest.starts_with('R')) continue;
    return CursorPosition{std::clamp(*row, 1, kScreenRows), std::clamp(*column, 1, kScreenColumns)};
  }
  return std::nullopt;
}

TerminalConsole::TerminalConsole(int out_fd, bool utf8) : out_fd_(out_fd), utf8_(utf8) {}

TerminalConsole::~TerminalConsole() { Flush(); }

CursorPosition TerminalConsole::StartCursor() {
  if (!start_) {
    Flush();  // the answer must count what was already shown
    start_ = AskTerminal().value_or(kNoAnswer);
  }
  return *start_;
}

// A move that nothing was written after has no effect: the next one takes its place.
void TerminalConsole::MoveTo(int row, int column) {
  if (last_move_ && last_move_->end == pending_.size()) pending_.resize(last_move_->start);
  const std::size_t start = pending_.size();
  pending_ += "\x1b[";
  pending_ += std::to_string(row);
  pending_ += ';';
  pending_ += std::to_string(column);
  pending_ += 'H';
  last_move_ = Move{start, pending_.size()};
}

void TerminalConsole::Clear() { pending_ += "\x1b[2J\x1b[H"; }

void TerminalConsole::Put(int row, int column, std::string_view text) {
  MoveTo(row, column);
  AppendDisplayBytes(pending_, text, utf8_);
}

// Every write carries its own position, so a line end needs no bytes.
void TerminalConsole::EndLine() {}

// A line feed on the bottom row moves the terminal's rows up.
void TerminalConsole::Scroll() {
  MoveTo(kScreenRows, 1);
  pending_ += '\n';
}

// After a full row the screen's cursor stands beyond column 80, where a terminal cannot put it.
void TerminalConsole::PlaceCursor(CursorPosition position) {
  MoveTo(position.row, std::min(position.column, kScreenColumns));
}

void TerminalConsole::Bell() { pending_ += '\a'; }

void TerminalConsole::Flush() {
  if (pending_.empty()) return;
  WriteFully(out_fd_, pending_);
  pending_.clear();
  last_move_.reset();
}

}  // namespace trackr
