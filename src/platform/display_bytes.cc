#include "platform/display_bytes.h"

#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/ascii.h"

namespace trackr {
namespace {

// The glyph of every byte on the PC screen, as a Unicode code point. 00h has no glyph there (it
// shows blank); U+2400 makes it visible instead.
constexpr std::array<char16_t, 256> kCodePage437 = {
    0x2400, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00h
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08h
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10h
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18h
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20h
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28h
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30h
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38h
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40h
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48h
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50h
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58h
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60h
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68h
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70h
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78h
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80h
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88h
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90h
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98h
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0h
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8h
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0h
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8h
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0h
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8h
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0h
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8h
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0h
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8h
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0h
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8h
};

// C0, DEL and C1: 9Bh alone is a control sequence introducer on many terminals.
bool IsControl(unsigned char byte) { return byte < 0x20 || (byte >= 0x7F && byte <= 0x9F); }

void AppendUtf8(std::string& out, char16_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// How many bytes at the start of `text` are printable ASCII (20h-7Eh), sixteen a step: every
// log entry echoed is such a run.
std::size_t PlainRun(std::string_view text) {
  std::size_t plain = 0;
#if defined(__SSE2__)
  // As signed bytes, 80h-FFh are below 20h too.
  const __m128i below_plain = _mm_set1_epi8(0x1F);
  const __m128i above_plain = _mm_set1_epi8(0x7F);
  auto shown = [&](const char* at) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    return static_cast<unsigned>(_mm_movemask_epi8(
        _mm_and_si128(_mm_cmpgt_epi8(bytes, below_plain), _mm_cmplt_epi8(bytes, above_plain))));
  };
  for (; text.size() - plain >= 16; plain += 16) {
    if (const unsigned plain_bytes = shown(text.data() + plain); plain_bytes != 0xFFFF) {
      return plain + static_cast<std::size_t>(__builtin_ctz(~plain_bytes));
    }
  }
  // The last few bytes in a block of their own, the padding taken for plain.
  if (const std::size_t left = text.size() - plain; left > 0) {
    char block[16] = {};
    std::memcpy(block, text.data() + plain, left);
    const unsigned plain_bytes = shown(block) | (0xFFFFu & ~((1u << left) - 1));
    if (plain_bytes != 0xFFFF) return plain + static_cast<std::size_t>(__builtin_ctz(~plain_bytes));
    return text.size();
  }
  return plain;
#else
  while (plain < text.size() && text[plain] >= 0x20 && text[plain] < 0x7F) ++plain;
  return plain;
#endif
}

bool NamesUtf8(std::string_view value) {
  std::string upper;
  for (char c : value) upper += AsciiUpper(c);
  return upper.find("UTF-8") != upper.npos || upper.find("UTF8") != upper.npos;
}

}  // namespace

std::string DisplayBytes(std::string_view text, bool utf8) {
  std::string out;
  AppendDisplayBytes(out, text, utf8);
  return out;
}

void AppendDisplayBytes(std::string& out, std::string_view text, bool utf8) {
  // Printable ASCII shows as itself in both faces: the common run is copied whole.
  const std::size_t plain = PlainRun(text);
  out.reserve(out.size() + (utf8 ? plain + (text.size() - plain) * 3 : text.size()));
  out.append(text.substr(0, plain));
  for (char c : text.substr(plain)) {
    auto byte = static_cast<unsigned char>(c);
    if (utf8) {
      AppendUtf8(out, kCodePage437[byte]);
    } else {
      out += IsControl(byte) ? '?' : c;
    }
  }
}

bool Utf8Locale(const char* lc_all, const char* lc_ctype, const char* lang) {
  for (const char* value : {lc_all, lc_ctype, lang}) {
    if (value != nullptr && *value != '\0') return NamesUtf8(value);
  }
  return false;
}

}  // namespace trackr
