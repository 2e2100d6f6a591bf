#include "platform/display_bytes.h"

#include <gtest/gtest.h>

#include <set>

namespace trackr {
namespace {

TEST(DisplayBytes, ShowsCodePage437GlyphsInUtf8) {
  const struct {
    std::string bytes;
    std::string shown;
  } cases[] = {
      {std::string(1, '\0'), "␀"},
      {"\x01\x02\x03", "☺☻♥"},
      {"\x07\x08\x09\x0a\x0d", "•◘○◙♪"},
      {"\x1a\x1b\x1f", "→←▼"},
      {"\x7f", "⌂"},
      {"\x80\x81\x9e\x9f", "Çü₧ƒ"},
      {"\xb0\xb3\xc4\xdb", "░│─█"},
      {"\xe0\xe1\xe6\xfd", "αßµ²"},
      {"\xfe\xff", "■\u00a0"},
      {"Hi 73 de N0CALL ~{}", "Hi 73 de N0CALL ~{}"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(DisplayBytes(c.bytes, true), c.shown) << c.bytes;
}

TEST(DisplayBytes, ReplacesControlBytesWithoutUtf8) {
  // The explicit length keeps the NUL and the b after it; a plain literal would end at the a.
  EXPECT_EQ(DisplayBytes(std::string("a\0b", 3), false), "a?b");
  // Only the escape byte itself is replaced, so "[2J" stays as harmless text: nine bytes in, nine
  // characters out.
  EXPECT_EQ(DisplayBytes("\x07\x1b[2J\r\n\t\x7f", false), "??[2J????");
  // C1 bytes too: 9Bh opens a control sequence on many terminals.
  EXPECT_EQ(DisplayBytes("\x80\x9b[2J\x9f", false), "??[2J?");
  EXPECT_EQ(DisplayBytes("\xa0\xb0\xe1\xff", false), "\xa0\xb0\xe1\xff");
  EXPECT_EQ(DisplayBytes(" !AZaz~", false), " !AZaz~");
}

// A byte to replace is found wherever it stands: in either of the first blocks of sixteen the
// plain run is cleared by, or in the bytes after them.
TEST(DisplayBytes, AControlByteAnywhereInATextIsReplaced) {
  for (unsigned char byte : {0x00, 0x1F, 0x7F, 0x80, 0x9F, 0xA0, 0xFF}) {
    for (std::size_t at = 0; at < 40; ++at) {
      std::string text(40, 'x');
      text[at] = static_cast<char>(byte);
      std::string expected = text;
      if (byte < 0x20 || (byte >= 0x7F && byte <= 0x9F)) expected[at] = '?';
      EXPECT_EQ(DisplayBytes(text, false), expected) << "byte " << int(byte) << " at " << at;
      EXPECT_EQ(DisplayBytes(text.substr(0, at + 1), false), expected.substr(0, at + 1));
    }
  }
}

// Every byte becomes exactly one character, a different one for each byte, and none of them is
// a control character of UTF-8 either (C0, DEL or the C1 range U+0080-U+009F).
TEST(DisplayBytes, EveryByteIsOneDistinctSafeGlyph) {
  std::set<std::string> glyphs;
  for (int byte = 0; byte < 256; ++byte) {
    std::string glyph = DisplayBytes(std::string(1, static_cast<char>(byte)), true);
    int starts = 0;
    for (char c : glyph) {
      // UTF-8 continuation bytes have the form 10xxxxxx, so counting the others counts characters:
      // the three bytes E2 96 91 count once.
      if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++starts;
    }
    EXPECT_EQ(starts, 1) << "byte " << byte;
    auto first = static_cast<unsigned char>(glyph[0]);
    EXPECT_FALSE(first < 0x20 || first == 0x7F) << "byte " << byte;
    // U+0080 to U+009F are encoded as C2 80 to C2 9F; C2 A0, the no-break space shown for FFh, is
    // allowed.
    EXPECT_FALSE(first == 0xC2 && static_cast<unsigned char>(glyph[1]) < 0xA0) << "byte " << byte;
    if (byte >= 0x20 && byte < 0x7F) {
      EXPECT_EQ(glyph, std::string(1, static_cast<char>(byte)));
    }
    glyphs.insert(glyph);
  }
  EXPECT_EQ(glyphs.size(), 256u);
}

// The order is lc_all, lc_ctype, lang. Null and empty both count as unset, so "C" in lc_all beats
// a UTF-8 lang, while "" lets it through.
TEST(Utf8Locale, FirstSetVariableDecides) {
  const struct {
    const char* lc_all;
    const char* lc_ctype;
    const char* lang;
    bool utf8;
  } cases[] = {
      {nullptr, nullptr, nullptr, false},
      {nullptr, nullptr, "en_US.UTF-8", true},
      {"", "", "en_US.UTF-8", true},
      {"C", nullptr, "en_US.UTF-8", false},
      {nullptr, "de_DE.utf8", "C", true},
      {"en_GB.Utf-8", "C", "C", true},
      {"", "POSIX", "en_US.UTF-8", false},
      {nullptr, nullptr, "C.UTF8", true},
      {nullptr, nullptr, "en_US.ISO-8859-1", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8Locale(c.lc_all, c.lc_ctype, c.lang), c.utf8)
        << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_ctype ? c.lc_ctype : "-") << " "
        << (c.lang ? c.lang : "-");
  }
}

}  // namespace
}  // namespace trackr
