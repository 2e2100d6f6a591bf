// MurmurHash3 (x64, 128-bit) against the check its author publishes with the algorithm: the
// hash of the hashes of the first 0 to 255 bytes of 0, 1, 2..., each with seed 256 - length.
#include "trackr-paths/store/hash128.h"

#include <gtest/gtest.h>

#include <string>

namespace paths {
namespace {

TEST(MurmurHash3, GivesThePublishedVerificationValue) {
  std::string key, hashes;
  for (int length = 0; length < 256; ++length) {
    const std::array<std::uint8_t, 16> bytes =
        MurmurHash3(key, static_cast<std::uint32_t>(256 - length)).Bytes();
    hashes.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    key += static_cast<char>(length);
  }
  const std::array<std::uint8_t, 16> last = MurmurHash3(hashes).Bytes();
  const std::uint32_t verification =
      last[0] | last[1] << 8 | last[2] << 16 | static_cast<std::uint32_t>(last[3]) << 24;
  EXPECT_EQ(verification, 0x6384BA69u);
  EXPECT_EQ(MurmurHash3(""), Hash128{});
}

}  // namespace
}  // namespace paths
