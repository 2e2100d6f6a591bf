/*
 * Hashes a byte string into two 64-bit halves, both started from the seed. Whole 16-byte blocks
 * are mixed in first, then the 0 to 15 bytes left over, then the length, and a final mixing
 * spreads every bit over both halves. The order of the steps is part of the result.
 */
#include "trackr-paths/store/hash128.h"

#include <bit>
#include <cstring>

namespace paths {

namespace {

constexpr std::uint64_t kC1 = 0x87c37b91114253d5u;
constexpr std::uint64_t kC2 = 0x4cf5ad432745937fu;

// Needs a `by` from 1 to 63, as a shift by 64 is undefined.
constexpr std::uint64_t Rotate(std::uint64_t x, int by) { return x << by | x >> (64 - by); }

// Each step can be undone, so different inputs never give the same output.
constexpr std::uint64_t Mix(std::uint64_t k) {
  k ^= k >> 33;
  k *= 0xff51afd7ed558ccdu;
  k ^= k >> 33;
  k *= 0xc4ceb9fe1a85ec53u;
  k ^= k >> 33;
  return k;
}

// The algorithm reads its blocks as little-endian words, whatever the machine.
std::uint64_t Word(const unsigned char* at) {
  std::uint64_t word;
  // Copied because `at` need not be aligned for a 64-bit read.
  std::memcpy(&word, at, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

// Reads up to 8 bytes, the first lowest: 01 02 gives 0x0201.
std::uint64_t Tail(const unsigned char* at, std::size_t size) {
  std::uint64_t word = 0;
  for (std::size_t i = size; i-- > 0;) word = word << 8 | at[i];
  return word;
}

}  // namespace

std::array<std::uint8_t, 16> Hash128::Bytes() const {
  std::array<std::uint8_t, 16> bytes;
  for (int i = 0; i < 8; ++i) {
    bytes[i] = static_cast<std::uint8_t>(low >> (8 * i));
    bytes[8 + i] = static_cast<std::uint8_t>(high >> (8 * i));
  }
  return bytes;
}

Hash128 MurmurHash3(std::string_view bytes, std::uint32_t seed) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  std::uint64_t h1 = seed, h2 = seed;
  std::size_t at = 0;
  for (; at + 16 <= size; at += 16) {
    std::uint64_t k1 = Word(data + at), k2 = Word(data + at + 8);
    k1 *= kC1;
    k1 = Rotate(k1, 31);
    k1 *= kC2;
    h1 ^= k1;
    h1 = Rotate(h1, 27);
    h1 += h2;
    h1 = h1 * 5 + 0x52dce729;
    k2 *= kC2;
    k2 = Rotate(k2, 33);
    k2 *= kC1;
    h2 ^= k2;
    h2 = Rotate(h2, 31);
    h2 += h1;
    h2 = h2 * 5 + 0x38495ab5;
  }
  const std::size_t rest = size - at;
  // With 29 bytes, one block leaves 13: the last 5 go into k2, the 8 before them into k1.
  if (rest > 8) {
    std::uint64_t k2 = Tail(data + at + 8, rest - 8);
    k2 *= kC2;
    k2 = Rotate(k2, 33);
    k2 *= kC1;
    h2 ^= k2;
  }
  if (rest > 0) {
    std::uint64_t k1 = Tail(data + at, rest > 8 ? 8 : rest);
    k1 *= kC1;
    k1 = Rotate(k1, 31);
    k1 *= kC2;
    h1 ^= k1;
  }
  // Tail gives "a" and "a" plus a zero byte the same word; the length tells them apart.
  h1 ^= size;
  h2 ^= size;
  h1 += h2;
  h2 += h1;
  h1 = Mix(h1);
  h2 = Mix(h2);
  h1 += h2;
  h2 += h1;
  return {h1, h2};
}

}  // namespace paths
