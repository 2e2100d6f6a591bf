// A fast 128-bit hash for the digests of paths and the ingest's memory of the store: MurmurHash3
// (x64, 128-bit), Austin Appleby's public-domain algorithm, written out here so the store needs
// no library beyond SQLite. Not a cryptographic hash: a sender who crafts a collision can keep
// one path of a message out of the store, no more; by chance two paths collide only among some
// 2^64 of them.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace paths {

struct Hash128 {
  std::uint64_t low = 0, high = 0;
  bool operator==(const Hash128&) const = default;

  // The 16 bytes, low half first, each half little-endian (as MurmurHash3 writes them).
  std::array<std::uint8_t, 16> Bytes() const;
};

Hash128 MurmurHash3(std::string_view bytes, std::uint32_t seed = 0);

}  // namespace paths
