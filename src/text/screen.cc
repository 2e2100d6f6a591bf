#include "text/screen.h"

#include <algorithm>

#include "platform/run_error.h"
#include "text/values.h"

namespace trackr {

Screen::Screen(ConsoleFace& face) : face_(face) {
  CursorPosition start = face_.StartCursor();
  row_ = std::clamp(start.row, 1, kRows);
  column_ = std::clamp(start.column, 1, kColumns);
}

void Screen::ClearScreen() {
  face_.Clear();
  row_ = 1;
  column_ = 1;
  face_.Flush();
}

void Screen::MoveCursor(int row, int column) {
  if (row < 1 || row > kRows || column < 1 || column > kColumns) {
    throw RunError(codes::kIllegalFunctionCall);
  }
  row_ = row;
  column_ = column;
  // Reaches the device with what is shown there next (or at the end), so that moving to a row
  // and writing on it is one write.
  face_.PlaceCursor({row_, column_});
}

void Screen::NextRow() {
  column_ = 1;
  if (row_ == kRows) {
    face_.Scroll();
  } else {
    ++row_;
  }
}

void Screen::Show(std::string_view text) {
  int room = kColumns + 1 - column_;
  if (static_cast<int>(text.size()) > room && column_ != 1) NextRow();
  while (!text.empty()) {
    if (column_ > kColumns) NextRow();  // the row is full: wrap before the next character
    std::size_t fits = std::min<std::size_t>(text.size(), kColumns + 1 - column_);
    face_.Put(row_, column_, text.substr(0, fits));
    column_ += static_cast<int>(fits);
    text.remove_prefix(fits);
  }
  face_.PlaceCursor({row_, column_});
}

void Screen::ScreenText(std::string_view text) {
  Show(text);
  face_.Flush();
}

void Screen::ScreenTextCut(std::string_view text, std::size_t shown) {
  shown = std::min(shown, text.size());
  Show(text.substr(0, shown));
  if (shown < text.size()) face_.PutBeyondEdge(text.substr(shown));
  face_.Flush();
}

void Screen::ScreenTextCut(std::string_view prefix, std::string_view text, std::size_t shown) {
  if (shown < prefix.size()) {
    joined_.assign(prefix).append(text);
    ScreenTextCut(joined_, shown);
    return;
  }
  // Only the part shown needs to be one text: what stands past the edge goes from `text` as
  // it is (a log entry's echo would otherwise copy the whole entry).
  const std::size_t from_text = std::min(shown - prefix.size(), text.size());
  joined_.assign(prefix).append(text.substr(0, from_text));
  Show(joined_);
  if (from_text < text.size()) face_.PutBeyondEdge(text.substr(from_text));
  face_.Flush();
}

void Screen::ScreenLine(std::string_view text) {
  Show(text);
  face_.EndLine();
  NextRow();
  face_.PlaceCursor({row_, column_});
  face_.Flush();
}

void Screen::ScreenNumber(std::int64_t n) { ScreenText(Join({NumberText(n), " "})); }

void Screen::SoundBell() {
  face_.Bell();
  face_.Flush();
}

}  // namespace trackr
