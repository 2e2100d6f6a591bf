#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"

namespace trackr {

// An in-memory screen that tests read by row and column.
class MemoryConsole : public ConsoleFace {
 public:
  explicit MemoryConsole(CursorPosition start = {1, 1});

  // The characters of a row, all of its columns.
  std::string Row(int row) const;
  // The character at a row and column.
  char At(int row, int column) const;
  CursorPosition cursor() const { return cursor_; }
  int bells() const { return bells_; }
  int clears() const { return clears_; }
  // How many times each face call came, for tests that must see nothing happen.
  int calls() const { return calls_; }
  // Every text put on a row, in order, with the column it began in.
  struct Placed {
    int row;
    int column;
    std::string text;
  };
  const std::vector<Placed>& placed() const { return placed_; }
  // The texts put on one row, in order.
  std::vector<std::string> WritesOnRow(int row) const;
  // Every text the screen cut off at its edge, in order: not shown.
  const std::vector<std::string>& beyond_edge() const { return beyond_edge_; }
  // The k-th face call from now on (1 for the next) runs out of memory: std::bad_alloc.
  void RunOutOfMemoryAt(int k) { out_of_memory_at_ = calls_ + k; }

  CursorPosition StartCursor() override;
  void Clear() override;
  void Put(int row, int column, std::string_view text) override;
  void PutBeyondEdge(std::string_view text) override;
  void EndLine() override;
  void Scroll() override;
  void PlaceCursor(CursorPosition position) override;
  void Bell() override;
  void Flush() override {}

 private:
  std::array<std::string, kScreenRows> rows_;
  CursorPosition start_;
  CursorPosition cursor_;
  int bells_ = 0;
  int clears_ = 0;
  int calls_ = 0;
  std::vector<Placed> placed_;
  std::vector<std::string> beyond_edge_;
  int out_of_memory_at_ = 0;

  void Called();
};

}  // namespace trackr
