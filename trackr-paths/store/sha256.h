// SHA-256 (FIPS 180-4), for the keys of messages without a BID: a small implementation, so the
// store needs no library beyond SQLite. The rounds are the processor's SHA instructions where it
// has them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace paths {

class Sha256 {
 public:
  using Digest = std::array<std::uint8_t, 32>;

  // kPortable: the rounds in plain C++ even where the processor has its own, as on a processor
  // without them (for the tests of both).
  enum class Rounds { kFastest, kPortable };
  explicit Sha256(Rounds rounds = Rounds::kFastest);
  void Add(std::string_view bytes);
  // The digest of everything added; the object is spent then.
  Digest Finish();

 private:
  void Block(const std::uint8_t* block);

  std::array<std::uint32_t, 8> state_;
  bool portable_;
  std::array<std::uint8_t, 64> pending_{};
  std::size_t pending_size_ = 0;
  std::uint64_t total_ = 0;
};

// Lower-case hexadecimal of the first `bytes` bytes of a digest.
std::string Hex(const Sha256::Digest& digest, std::size_t bytes = 32);

}  // namespace paths
