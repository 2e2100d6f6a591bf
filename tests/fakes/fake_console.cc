/*
 * Keeps a screen as an array of fixed-width strings, with rows and columns counted from 1 by
 * callers and from 0 inside. Screen calls pass through Called first, so a planned std::bad_alloc
 * comes before the screen, cursor or records change. StartCursor is the exception and is not
 * counted.
 */
#include "fakes/fake_console.h"

#include <new>
#include <stdexcept>

namespace trackr {

MemoryConsole::MemoryConsole(CursorPosition start) : start_(start), cursor_(start) {
  rows_.fill(std::string(kScreenColumns, ' '));
}

std::string MemoryConsole::Row(int row) const { return rows_.at(row - 1); }

char MemoryConsole::At(int row, int column) const { return rows_.at(row - 1).at(column - 1); }

std::vector<std::string> MemoryConsole::WritesOnRow(int row) const {
  std::vector<std::string> texts;
  for (const auto& placed : placed_) {
    if (placed.row == row) texts.push_back(placed.text);
  }
  return texts;
}

CursorPosition MemoryConsole::StartCursor() { return start_; }

void MemoryConsole::Called() {
  ++calls_;
  // The count is already raised here, so it is at least 1 and the initial 0 in out_of_memory_at_
  // never matches.
  if (calls_ == out_of_memory_at_) throw std::bad_alloc();
}

void MemoryConsole::Clear() {
  Called();
  ++clears_;
  rows_.fill(std::string(kScreenColumns, ' '));
  cursor_ = {1, 1};
}

void MemoryConsole::Put(int row, int column, std::string_view text) {
  Called();
  // Testing column < 1 first keeps a negative column - 1 from wrapping when added to the unsigned
  // size. Text may end exactly in the last column, which leaves the cursor one column past it.
  if (row < 1 || row > kScreenRows || column < 1 ||
      column - 1 + text.size() > static_cast<std::size_t>(kScreenColumns)) {
    throw std::logic_error("text placed outside the screen");
  }
  rows_[row - 1].replace(column - 1, text.size(), text);
  placed_.push_back({row, column, std::string(text)});
  cursor_ = {row, column + static_cast<int>(text.size())};
}

void MemoryConsole::PutBeyondEdge(std::string_view text) {
  Called();
  beyond_edge_.emplace_back(text);
}

void MemoryConsole::EndLine() { Called(); }

void MemoryConsole::Scroll() {
  Called();
  // Only the picture moves up: placed_ keeps the row each text was first put on, so WritesOnRow
  // still answers by that row.
  for (int row = 0; row + 1 < kScreenRows; ++row) rows_[row] = rows_[row + 1];
  rows_[kScreenRows - 1] = std::string(kScreenColumns, ' ');
}

void MemoryConsole::PlaceCursor(CursorPosition position) {
  Called();
  cursor_ = position;
}

void MemoryConsole::Bell() {
  Called();
  ++bells_;
}

}  // namespace trackr
