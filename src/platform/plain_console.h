#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/console.h"

namespace trackr {

// The screen written to a file or a pipe as plain lines, for a board that logs the output: no
// escape sequence and no bell byte, ever. A line has no width: the text the screen cut at its
// 80th column is written whole. A text placed anywhere but where the output stands
// starts a line of its own, so each write on the status row comes out as one line. Blanks at
// the end of a line are left out (the status lines fill the row with them). Bytes are
// collected until Flush; destruction ends an open line and writes everything out.
//
// Paced, Flush writes only once 4 KiB are collected or 100 ms have passed since the last write,
// as a program's output to a file is buffered: a status line a message would otherwise cost a
// write a message. WriteOut and the end of the run write at once, ending the open line first:
// what follows (a line on standard error, the shell's prompt) starts a line of its own.
class PlainConsole : public ConsoleFace {
 public:
  enum class Pacing { kEveryFlush, kPaced };
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kPacedBytes = 4096;
  static constexpr Clock::duration kPacedDelay = std::chrono::milliseconds(100);

  PlainConsole(int out_fd, bool utf8, Pacing pacing = Pacing::kEveryFlush,
               Clock::time_point (*now)() = &Clock::now);
  ~PlainConsole() override;
  PlainConsole(const PlainConsole&) = delete;
  PlainConsole& operator=(const PlainConsole&) = delete;

  CursorPosition StartCursor() override;  // always row 1, column 1
  void Clear() override;
  void Put(int row, int column, std::string_view text) override;
  void PutBeyondEdge(std::string_view text) override;
  void EndLine() override;
  void Scroll() override;
  void PlaceCursor(CursorPosition position) override;
  void Bell() override;
  void Flush() override;
  void WriteOut() override;

 private:
  void CloseLine();
  void Append(std::string_view text);
  void WritePending();

  int out_fd_;
  bool utf8_;
  Pacing pacing_;
  Clock::time_point (*now_)();
  Clock::time_point last_write_;
  std::string pending_;
  int row_ = 1;  // where the output stands
  int column_ = 1;
  bool line_open_ = false;       // text was written since the last line end
  std::size_t held_blanks_ = 0;  // trailing blanks of the open line, written if text follows
};

}  // namespace trackr
