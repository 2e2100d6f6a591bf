#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace callbookd {

// Call signs and their first names, packed into one block of bytes with an open-addressing
// index over it: some 30 bytes for a call sign where a map of strings takes some 100, and
// two allocations to free, not two million.
class NameTable {
 public:
  // A call already there keeps its first name (the store holds each call once).
  void Add(std::string_view call, std::string_view name);
  // Matched byte for byte, as the store's query matches.
  std::optional<std::string_view> Find(std::string_view call) const;
  // Gives back what growing left unused.
  void ShrinkToFit();

  std::size_t size() const { return size_; }
  // The memory the entries and the index take, about.
  std::size_t bytes() const { return entries_.capacity() + slots_.capacity() * sizeof(Slot); }

 private:
  using Slot = std::uint32_t;  // an entry's offset plus one; 0 for a free slot

  std::string_view CallAt(std::size_t offset) const;
  std::string_view NameAt(std::size_t offset) const;
  // The slot that holds `call`, or the free one where it would go.
  std::size_t SlotFor(std::string_view call) const;
  void Grow();

  // Each entry: the call's length and the name's (4 bytes each), the call, the name.
  std::string entries_;
  // A power of two long, and at most half full, so that a search ends soon at a free slot.
  std::vector<Slot> slots_;
  std::size_t size_ = 0;
};

}  // namespace callbookd
