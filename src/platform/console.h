#pragma once

#include <string_view>

namespace trackr {

// The text screen every face shows: 25 rows of 80 columns, counted from 1.
inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;

struct CursorPosition {
  int row = 1;     // 1 to kScreenRows
  int column = 1;  // 1 to kScreenColumns, or one more when the last write filled the row
};

// A face of the 25x80 text screen. The screen model above it knows rows, columns, wrapping and
// scrolling; a face only turns its decisions into output. Text handed to a face is the program's
// own bytes: a face that reaches a terminal must not pass its control bytes on.
class ConsoleFace {
 public:
  virtual ~ConsoleFace() = default;
  // Where the cursor stood when the run began.
  virtual CursorPosition StartCursor() = 0;
  virtual void Clear() = 0;
  // Shows text at a place; the text fits on that row.
  virtual void Put(int row, int column, std::string_view text) = 0;
  // The rest of the text just Put, which the screen cut at its edge: a face with 80 columns has
  // no room for it and drops it; a face of plain lines, which have no width, writes it on.
  virtual void PutBeyondEdge(std::string_view) {}
  // The text of the current line is complete (a line end was written).
  virtual void EndLine() = 0;
  // Moves every row up by one; the bottom row becomes blank.
  virtual void Scroll() = 0;
  virtual void PlaceCursor(CursorPosition position) = 0;
  virtual void Bell() = 0;
  // Everything shown so far reaches the device, or for a face that paces its writes, soon.
  virtual void Flush() = 0;
  // Everything shown so far reaches the device now, paced or not: before another stream (the
  // standard error) says something, so that a log holding both keeps their order.
  virtual void WriteOut() { Flush(); }
};

}  // namespace trackr
