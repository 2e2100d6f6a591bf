#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console.h"

namespace trackr {

// The 25x80 text screen: the cursor, wrapping at column 80, scrolling at row 25 and the room
// rule. The face turns each decision into output.
// Row 24, from column 1: the status lines and the echo of each log entry.
inline constexpr int kStatusRow = 24;

class Screen {
 public:
  static constexpr int kRows = kScreenRows;
  static constexpr int kColumns = kScreenColumns;

  // Takes the cursor where the face says it stands.
  explicit Screen(ConsoleFace& face);

  void ClearScreen();
  // Raises 5 outside the screen.
  void MoveCursor(int row, int column);
  int CursorRow() const { return row_; }
  // A cursor beyond the last column reports column 1.
  int CursorColumn() const { return column_ > kColumns ? 1 : column_; }

  // Shows text at the cursor; text longer than the room left starts on a new line first,
  // unless the cursor is in column 1.
  void ScreenText(std::string_view text);
  // The first `shown` bytes of text as ScreenText shows them; the rest stands past the edge of
  // the screen, for a face that has none (plain lines). The cursor moves as for the part shown.
  void ScreenTextCut(std::string_view text, std::size_t shown);
  // The same for `prefix` and `text` shown as one text, which is joined in a room the screen
  // keeps: an echo a message makes none.
  void ScreenTextCut(std::string_view prefix, std::string_view text, std::size_t shown);
  // The same as ScreenText, then the cursor goes to column 1 of the next row.
  void ScreenLine(std::string_view text);
  // The number text and one blank.
  void ScreenNumber(std::int64_t n);
  void SoundBell();

 private:
  void Show(std::string_view text);
  void NextRow();

  ConsoleFace& face_;
  std::string joined_;  // the last text ScreenTextCut joined
  int row_ = 1;
  int column_ = 1;  // 81 after the last column was written
};

}  // namespace trackr
