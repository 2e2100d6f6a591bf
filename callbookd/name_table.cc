/*
 * Keeps call signs and names in a hash table with linear probing, whose records lie end to end in
 * one string. A record is two 32-bit lengths, then the call, then the name. A slot holds the
 * record's offset plus one, leaving 0 to mean empty. Calls are compared byte for byte, so Add and
 * Find must be given the same letter case.
 */
#include "callbookd/name_table.h"

#include <cstring>
#include <stdexcept>

namespace callbookd {

namespace {

constexpr std::size_t kLengthSize = sizeof(std::uint32_t);
constexpr std::size_t kFirstSlots = 1024;

// FNV-1a: quick over short keys, and spreads call signs that differ in one character.
std::uint64_t Hash(std::string_view bytes) {
  std::uint64_t hash = 14695981039346656037ull;
  for (char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

void PutLength(std::string& out, std::size_t length) {
  auto value = static_cast<std::uint32_t>(length);
  out.append(reinterpret_cast<const char*>(&value), kLengthSize);
}

std::size_t LengthAt(const std::string& in, std::size_t offset) {
  std::uint32_t value;
  // Records follow one another without padding, so a length may be unaligned and is copied out,
  // not read through a pointer.
  std::memcpy(&value, in.data() + offset, kLengthSize);
  return value;
}

}  // namespace

std::string_view NameTable::CallAt(std::size_t offset) const {
  return std::string_view(entries_).substr(offset + 2 * kLengthSize, LengthAt(entries_, offset));
}

std::string_view NameTable::NameAt(std::size_t offset) const {
  std::size_t call_length = LengthAt(entries_, offset);
  return std::string_view(entries_).substr(offset + 2 * kLengthSize + call_length,
                                           LengthAt(entries_, offset + kLengthSize));
}

std::size_t NameTable::SlotFor(std::string_view call) const {
  // Works as a remainder because the slot count is a power of two: 1024, then doubled. The loop
  // ends only because Add keeps at least half the slots empty.
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = Hash(call) & mask;; slot = (slot + 1) & mask) {
    if (slots_[slot] == 0 || CallAt(slots_[slot] - 1) == call) return slot;
  }
}

void NameTable::Grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.empty() ? kFirstSlots : old.size() * 2, 0);
  for (Slot entry : old) {
    if (entry != 0) slots_[SlotFor(CallAt(entry - 1))] = entry;
  }
}

void NameTable::Add(std::string_view call, std::string_view name) {
  // With 1024 slots, 512 calls fit; the 513th gives 1026 and doubles the table first.
  if (2 * (size_ + 1) > slots_.size()) Grow();
  std::size_t slot = SlotFor(call);
  // The first name added for a call stays; later ones are ignored.
  if (slots_[slot] != 0) return;
  const std::size_t offset = entries_.size();
  // Offsets are kept in 32 bits, and so are the lengths.
  if (offset + 2 * kLengthSize + call.size() + name.size() >= UINT32_MAX) {
    throw std::length_error("the callbook is too large to be held in memory");
  }
  PutLength(entries_, call.size());
  PutLength(entries_, name.size());
  entries_.append(call);
  entries_.append(name);
  slots_[slot] = static_cast<Slot>(offset + 1);
  ++size_;
}

std::optional<std::string_view> NameTable::Find(std::string_view call) const {
  // Without slots the mask would wrap round and SlotFor would read outside the vector.
  if (slots_.empty()) return std::nullopt;
  Slot entry = slots_[SlotFor(call)];
  if (entry == 0) return std::nullopt;
  // The view points into entries_, so a later Add may invalidate it.
  return NameAt(entry - 1);
}

void NameTable::ShrinkToFit() {
  entries_.shrink_to_fit();
  slots_.shrink_to_fit();
}

}  // namespace callbookd
