#include "platform/plain_console.h"

#include <cstring>

#include "platform/display_bytes.h"
#include "platform/write_fully.h"

namespace trackr {

namespace {

// A column no text is put at: the output stands beyond the screen's edge.
constexpr int kPastTheEdge = 0;

// The length of `text` without its trailing blanks, eight a step: each log entry's echo ends
// in forty of them.
std::size_t WithoutTrailingBlanks(std::string_view text) {
  constexpr char kEightBlanks[] = "        ";
  std::size_t kept = text.size();
  while (kept >= 8 && std::memcmp(text.data() + kept - 8, kEightBlanks, 8) == 0) kept -= 8;
  while (kept > 0 && text[kept - 1] == ' ') --kept;
  return kept;
}

}  // namespace

PlainConsole::PlainConsole(int out_fd, bool utf8, Pacing pacing, Clock::time_point (*now)())
    : out_fd_(out_fd), utf8_(utf8), pacing_(pacing), now_(now), last_write_(now()) {}

// The shell prompt that follows must not be glued to the last line.
PlainConsole::~PlainConsole() { WriteOut(); }

CursorPosition PlainConsole::StartCursor() { return {1, 1}; }

void PlainConsole::CloseLine() {
  if (line_open_) pending_ += '\n';
  line_open_ = false;
  held_blanks_ = 0;
}

void PlainConsole::Clear() {
  CloseLine();
  row_ = 1;
  column_ = 1;
}

void PlainConsole::Put(int row, int column, std::string_view text) {
  if (text.empty()) return;  // shows nothing, so it must not break a line either
  if (row != row_ || column != column_) CloseLine();
  Append(text);
  row_ = row;
  column_ = column + static_cast<int>(text.size());
}

// A line here has no width: what the screen cut off is part of it. Nothing shown later stands
// after it on the screen, so the next text starts a line of its own.
void PlainConsole::PutBeyondEdge(std::string_view text) {
  if (text.empty() || !line_open_) return;
  Append(text);
  column_ = kPastTheEdge;
}

// Blanks are held back until text follows them, so no line ends in blanks.
void PlainConsole::Append(std::string_view text) {
  std::size_t kept = WithoutTrailingBlanks(text);
  if (kept > 0) {
    if (held_blanks_ > 0) pending_.append(held_blanks_, ' ');
    AppendDisplayBytes(pending_, text.substr(0, kept), utf8_);
    held_blanks_ = 0;
  }
  held_blanks_ += text.size() - kept;
  line_open_ = true;
}

void PlainConsole::EndLine() {
  pending_ += '\n';
  line_open_ = false;
  held_blanks_ = 0;
  ++row_;
  column_ = 1;
}

// The rows move up under the output's position; nothing is written.
void PlainConsole::Scroll() { --row_; }

void PlainConsole::PlaceCursor(CursorPosition) {}

void PlainConsole::Bell() {}

void PlainConsole::Flush() {
  if (pacing_ == Pacing::kPaced && pending_.size() < kPacedBytes &&
      now_() - last_write_ < kPacedDelay) {
    return;
  }
  WritePending();
}

// Another stream speaks next, on a line of its own: a log that holds both keeps whole lines.
void PlainConsole::WriteOut() {
  CloseLine();
  WritePending();
}

void PlainConsole::WritePending() {
  if (pending_.empty()) return;
  WriteFully(out_fd_, pending_);
  pending_.clear();
  if (pacing_ == Pacing::kPaced) last_write_ = now_();
}

}  // namespace trackr
