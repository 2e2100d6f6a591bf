// The ingest's memory of what the store holds: 128-bit fingerprints in one flat array, found by
// linear probing, so that a duplicate costs no read of the store. Some 16 bytes a fingerprint
// (24 with a value), at most twice over for the room probing needs.
#pragma once

#include <cstdint>
#include <vector>

#include "trackr-paths/store/hash128.h"

namespace paths {

template <typename Value>
class FingerprintTable {
 public:
  // The value kept for `key`, or nullptr.
  const Value* Find(Hash128 key) const {
    if (slots_.empty()) return nullptr;
    key = Occupied(key);
    for (std::size_t at = key.low & mask_;; at = (at + 1) & mask_) {
      const Slot& slot = slots_[at];
      if (slot.key == key) return &slot.value;
      if (slot.key == Hash128{}) return nullptr;
    }
  }

  // Asks the memory for the slot of `key` ahead of a Find or Insert of it: a table of millions
  // is mostly not in the processor's cache, and the wait overlaps with other work.
  void Prefetch(Hash128 key) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[Occupied(key).low & mask_]);
  }

  // Adds `key`, which must not be there yet.
  void Insert(Hash128 key, Value value) {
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
    Hash128 key;  // all zero: empty
    [[no_unique_address]] Value value;
  };

  // The empty slot's key is taken by another; one in 2^128 keys moves.
  static Hash128 Occupied(Hash128 key) { return key == Hash128{} ? Hash128{1, 0} : key; }

  void Place(Hash128 key, Value value) {
    std::size_t at = key.low & mask_;
    while (!(slots_[at].key == Hash128{})) at = (at + 1) & mask_;
    slots_[at] = {key, value};
  }

  void Grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 1024 : old.size() * 2, Slot{});
    mask_ = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (!(slot.key == Hash128{})) Place(slot.key, slot.value);
    }
  }

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
  std::size_t mask_ = 0;
};

// A fingerprint with no value: a set.
struct NoValue {};

}  // namespace paths
