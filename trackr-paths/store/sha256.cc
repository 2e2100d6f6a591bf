/*
 * Hashes a stream of bytes taken in pieces of any size. Add cuts it into 64-byte blocks, holding
 * an incomplete one in pending_, and Block mixes each whole one into the eight words of state_, by
 * the processor's instructions or in plain C++ with the same result. Finish sends its padding
 * through Add as well and then reads the digest out of state_, which is why nothing can be added
 * after it.
 */
#include "trackr-paths/store/sha256.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace paths {

namespace {

constexpr std::uint32_t kRounds[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must stay within 1 to 31: a shift by 32 bits is undefined.
constexpr std::uint32_t Rotate(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

#if defined(__x86_64__) || defined(__i386__)
// The processor's SHA extensions, where it has them: a tenth of the instructions of the
// portable rounds, and an ingest keys every message without a BID by a digest. The state is
// kept as the instructions take it (ABEF and CDGH) only inside a call.
bool HasShaExtensions() {
  unsigned a, b, c, d;
  // SSSE3 and SSE4.1 are asked for too, as the block function's byte shuffles and blends need them
  // beside the SHA instructions.
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  const bool ssse3 = (c & bit_SSSE3) != 0, sse41 = (c & bit_SSE4_1) != 0;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return ssse3 && sse41 && (b & bit_SHA) != 0;
}

// Asked once, at static initialisation. Until then it reads false, which only means the portable
// rounds.
const bool kShaExtensions = HasShaExtensions();

// The target attribute lets this one function use the instructions in a build for older
// processors, so it may be called only where kShaExtensions is true.
__attribute__((target("sha,sse4.1,ssse3"))) void ShaExtensionsBlock(
    std::array<std::uint32_t, 8>& state, const std::uint8_t* block) {
  // Reverses the bytes within each 32-bit word, as the message's words are big-endian and the
  // processor's are not.
  const __m128i big_endian = _mm_set_epi64x(0x0c0d0e0f08090a0bll, 0x0405060700010203ll);
  __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0]));
  __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4]));
  // Names give the words from the highest lane to the lowest: state_[0], a, is loaded into the
  // lowest, hence dcba.
  const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
  const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
  const __m128i abef_before = abef, cdgh_before = cdgh;
  // The message schedule four words at a time, in a ring: w[g % 4] holds group g.
  __m128i w[4];
  for (int g = 0; g < 16; ++g) {
    __m128i& now = w[g % 4];
    if (g < 4) {
      now = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * g)),
                             big_endian);
    } else {
      const __m128i& before1 = w[(g + 3) % 4];
      const __m128i& before2 = w[(g + 2) % 4];
      const __m128i& before3 = w[(g + 1) % 4];
      // `now` still holds the group from 16 words back. For g = 4 (words 16 to 19) msg1 adds the
      // s0 terms, alignr supplies words 9 to 12, and msg2 adds the s1 terms, taking words 18 and
      // 19 from the new 16 and 17.
      now = _mm_sha256msg2_epu32(
          _mm_add_epi32(_mm_sha256msg1_epu32(now, before3), _mm_alignr_epi8(before1, before2, 4)),
          before1);
    }
    __m128i words =
        _mm_add_epi32(now, _mm_loadu_si128(reinterpret_cast<const __m128i*>(&kRounds[4 * g])));
    // Each instruction does two rounds with the low two of `words` and returns the new ABEF; the
    // old ABEF is by then the new CDGH. So the two variables swap roles, and the shuffle between
    // brings the upper two words down.
    cdgh = _mm_sha256rnds2_epu32(cdgh, abef, words);
    words = _mm_shuffle_epi32(words, 0x0E);
    abef = _mm_sha256rnds2_epu32(abef, cdgh, words);
  }
  abef = _mm_add_epi32(abef, abef_before);
  cdgh = _mm_add_epi32(cdgh, cdgh_before);
  const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  dcba = _mm_blend_epi16(feba, dchg, 0xF0);
  hgfe = _mm_alignr_epi8(dchg, feba, 8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), dcba);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), hgfe);
}
#endif

}  // namespace

Sha256::Sha256(Rounds rounds)
    : state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
             0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19},
      portable_(rounds == Rounds::kPortable) {}

void Sha256::Block(const std::uint8_t* block) {
#if defined(__x86_64__) || defined(__i386__)
  if (kShaExtensions && !portable_) {
    ShaExtensionsBlock(state_, block);
    return;
  }
#endif
  std::uint32_t w[64];
  for (int i = 0; i < 16; ++i) {
    // Built byte by byte, so neither the host's byte order nor the block's alignment matters: 61
    // 62 63 80 gives 0x61626380.
    w[i] = std::uint32_t{block[4 * i]} << 24 | std::uint32_t{block[4 * i + 1]} << 16 |
           std::uint32_t{block[4 * i + 2]} << 8 | std::uint32_t{block[4 * i + 3]};
  }
  for (int i = 16; i < 64; ++i) {
    std::uint32_t s0 = Rotate(w[i - 15], 7) ^ Rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
    std::uint32_t s1 = Rotate(w[i - 2], 17) ^ Rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3], e = state_[4],
                f = state_[5], g = state_[6], h = state_[7];
  for (int i = 0; i < 64; ++i) {
    std::uint32_t t1 = h + (Rotate(e, 6) ^ Rotate(e, 11) ^ Rotate(e, 25)) + ((e & f) ^ (~e & g)) +
                       kRounds[i] + w[i];
    std::uint32_t t2 =
        (Rotate(a, 2) ^ Rotate(a, 13) ^ Rotate(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
  state_[4] += e;
  state_[5] += f;
  state_[6] += g;
  state_[7] += h;
}

void Sha256::Add(std::string_view bytes) {
  total_ += bytes.size();
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::size_t size = bytes.size();
  // An incomplete block is filled first, to keep the bytes in order: with 60 pending, 10 more
  // bytes complete it with 4 and leave 6 to wait.
  if (pending_size_ > 0) {
    std::size_t take = std::min(size, pending_.size() - pending_size_);
    std::memcpy(pending_.data() + pending_size_, data, take);
    pending_size_ += take;
    data += take;
    size -= take;
    if (pending_size_ < pending_.size()) return;
    Block(pending_.data());
    pending_size_ = 0;
  }
  for (; size >= 64; data += 64, size -= 64) Block(data);
  if (size > 0) std::memcpy(pending_.data(), data, size);
  pending_size_ = size;
}

Sha256::Digest Sha256::Finish() {
  // Taken before the padding, which Add counts into total_ too.
  const std::uint64_t bits = total_ * 8;
  static constexpr char kPad[64] = {'\x80'};
  // Pads to 56 bytes in a block, leaving 8 for the length: 3 pending take 53, 55 take 1, and 56
  // take 64, running into another block.
  Add(std::string_view(kPad, 1 + (119 - pending_size_) % 64));
  char length[8];
  for (int i = 0; i < 8; ++i) length[i] = static_cast<char>(bits >> (56 - 8 * i));
  // These 8 bytes complete the last block, so state_ is final from here.
  Add(std::string_view(length, 8));
  Digest digest;
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 4; ++j)
      digest[4 * i + j] = static_cast<std::uint8_t>(state_[i] >> (24 - 8 * j));
  }
  return digest;
}

std::string Hex(const Sha256::Digest& digest, std::size_t bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  // Asking for more than the digest holds gives all 64 digits; 12 bytes give 24.
  for (std::size_t i = 0; i < bytes && i < digest.size(); ++i) {
    hex += kDigits[digest[i] >> 4];
    hex += kDigits[digest[i] & 15];
  }
  return hex;
}

}  // namespace paths
