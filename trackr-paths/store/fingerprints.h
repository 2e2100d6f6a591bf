// The ingest's memory of what the store holds: fingerprints (128-bit, or 64 where a chance
// collision costs only a count) in one flat array, found by linear probing, so that a duplicate
// costs no read of the store. A slot is the fingerprint and its value; a table holds between 1.4
// and 2.9 slots a fingerprint, for the room probing needs.
#pragma once

#include <cstdint>
#include <type_traits>
#include <vector>

#include "trackr-paths/store/hash128.h"

namespace paths {

inline std::uint64_t SlotBits(const Hash128& key) { return key.low; }
inline std::uint64_t SlotBits(std::uint64_t key) { return key; }

template <typename Key, typename Value>
class FingerprintTable {
 public:
  // The value kept for `key`, or nullptr.
  const Value* Find(Key key) const {
    if (slots_.empty()) return nullptr;
    key = Occupied(key);
    for (std::size_t at = SlotBits(key) & mask_;; at = (at + 1) & mask_) {
      const Slot& slot = slots_[at];
      if (slot.key == key) return &slot.value;
      if (slot.key == Key{}) return nullptr;
    }
  }

  // Asks the memory for the slot of `key` ahead of a Find or Insert of it: a table of millions
  // is mostly not in the processor's cache, and the wait overlaps with other work.
  void Prefetch(Key key) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[SlotBits(Occupied(key)) & mask_]);
  }

  // Adds `key`, which must not be there yet.
  void Insert(Key key, Value value) {
    if ((size_ + 1) * 10 > slots_.size() * 7) Grow();
    Place(Occupied(key), value);
    ++size_;
  }

  void Clear() {
    slots_ = {};
    size_ = 0;
    mask_ = 0;
  }
  std::size_t size() const { return size_; }

 private:
  struct Slot {
    Key key;  // zero: empty
    [[no_unique_address]] Value value;
  };

  // The empty slot's key is taken by another: one key in 2^64 or 2^128 moves.
  static Key Occupied(Key key) {
    if (!(key == Key{})) return key;
    Key moved{};
    if constexpr (std::is_same_v<Key, Hash128>) {
      moved.low = 1;
    } else {
      moved = 1;
    }
    return moved;
  }

  void Place(Key key, Value value) {
    std::size_t at = SlotBits(key) & mask_;
    while (!(slots_[at].key == Key{})) at = (at + 1) & mask_;
    slots_[at] = {key, value};
  }

  void Grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 1024 : old.size() * 2, Slot{});
    mask_ = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (!(slot.key == Key{})) Place(slot.key, slot.value);
    }
  }

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
  std::size_t mask_ = 0;
};

// A fingerprint with no value: a set.
struct NoValue {};

}  // namespace paths
