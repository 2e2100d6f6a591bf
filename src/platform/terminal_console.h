#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/console.h"

namespace trackr {

// The screen on a terminal: every text is placed with a cursor-position sequence, and the bytes
// are collected until Flush (or destruction). Where the cursor stood at the start is asked of the
// terminal once, through /dev/tty; when no answer comes it is taken to be row 25, column 1, the
// bottom of the screen, where a shell prompt usually stands.
class TerminalConsole : public ConsoleFace {
 public:
  TerminalConsole(int out_fd, bool utf8);
  ~TerminalConsole() override;
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  CursorPosition StartCursor() override;
  void Clear() override;
  void Put(int row, int column, std::string_view text) override;
  void EndLine() override;
  void Scroll() override;
  void PlaceCursor(CursorPosition position) override;
  void Bell() override;
  void Flush() override;

 private:
  void MoveTo(int row, int column);

  int out_fd_;
  bool utf8_;
  std::string pending_;
  std::optional<CursorPosition> start_;
  // Where in pending_ the last cursor move stands.
  struct Move {
    std::size_t start;
    std::size_t end;
  };
  std::optional<Move> last_move_;
};

// The first cursor-position report "ESC [ row ; column R" in what a terminal sent (other bytes
// may come before it), clamped to the 25x80 screen; nothing when there is none.
std::optional<CursorPosition> ParseCursorReport(std::string_view reply);

}  // namespace trackr
