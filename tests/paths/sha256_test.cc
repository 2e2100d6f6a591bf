// SHA-256 against the published test vectors, and input added in pieces across block edges.
#include "trackr-paths/store/sha256.h"

#include <gtest/gtest.h>

namespace paths {
namespace {

// Both rounds: the processor's own (where it has them) and the portable ones.
constexpr Sha256::Rounds kBothRounds[] = {Sha256::Rounds::kFastest, Sha256::Rounds::kPortable};

// The whole input goes in with one Add, so this gives the digest that input in pieces is held
// against.
std::string DigestOf(const std::string& bytes, Sha256::Rounds rounds) {
  Sha256 sha(rounds);
  sha.Add(bytes);
  return Hex(sha.Finish());
}

TEST(Sha256, GivesThePublishedDigests) {
  const struct {
    std::string input;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (Sha256::Rounds rounds : kBothRounds) {
    for (const auto& c : cases) {
      // Only the first 60 characters are shown, which keeps the million letters out of a failure
      // message.
      EXPECT_EQ(DigestOf(c.input, rounds), c.digest)
          << c.input.substr(0, 60) << (rounds == Sha256::Rounds::kPortable ? " (portable)" : "");
    }
  }
}

TEST(Sha256, InputInPiecesGivesTheSameDigest) {
  std::string bytes;
  // 7 is odd, so all 256 byte values come before one repeats; 300 bytes fill four 64-byte blocks
  // and 44 bytes of a fifth.
  for (int i = 0; i < 300; ++i) bytes += static_cast<char>(i * 7);
  const std::string whole = DigestOf(bytes, Sha256::Rounds::kPortable);
  // 55 bytes is the longest input whose padding and length still fit in one block; 63 to 65 step
  // across a block edge.
  for (std::size_t piece : {1u, 3u, 55u, 63u, 64u, 65u, 127u}) {
    Sha256 sha;
    for (std::size_t at = 0; at < bytes.size(); at += piece) sha.Add(bytes.substr(at, piece));
    EXPECT_EQ(Hex(sha.Finish()), whole) << piece;
  }
  Sha256 sha;
  sha.Add("abc");
  // The 4 counts bytes, so eight digits come out.
  EXPECT_EQ(Hex(sha.Finish(), 4), "ba7816bf");
}

}  // namespace
}  // namespace paths
