// JSON strings from any bytes a board wrote: escaped, and always valid UTF-8.
#include "trackr-paths/text/json.h"

#include <gtest/gtest.h>

#include <string>

namespace paths {
namespace {

struct Case {
  std::string_view bytes;
  std::string_view json;
};

TEST(Json, EscapesWhatJsonMust) {
  const Case kCases[] = {
      {"", "\"\""},
      {"Lamanva", "\"Lamanva\""},
      {"a \"b\" \\c /d", "\"a \\\"b\\\" \\\\c /d\""},
      {"\n\r\t\b\f", "\"\\n\\r\\t\\b\\f\""},
      {std::string_view("\0\x01\x1a\x1f", 4), "\"\\u0000\\u0001\\u001a\\u001f\""},
      {" ~\x7f", "\" ~\x7f\""},  // DEL needs no escape
  };
  for (const Case& c : kCases) EXPECT_EQ(JsonString(c.bytes), c.json) << c.bytes;
}

// Valid UTF-8 stays; every other byte of 80h-FFh is read as Latin-1.
TEST(Json, WritesValidUtf8FromAnyBytes) {
  const Case kCases[] = {
      {"S\xe8vres", "S\xc3\xa8vres"},      // Latin-1
      {"Z\xc3\xbcrich", "Z\xc3\xbcrich"},  // UTF-8
      {"\x80\x9f\xa0\xff", "\xc2\x80\xc2\x9f\xc2\xa0\xc3\xbf"},
      {"\xe2\x82\xac \xf0\x9f\x93\xbb", "\xe2\x82\xac \xf0\x9f\x93\xbb"},  // three and four bytes
      {"\xc3", "\xc3\x83"},                                                // cut short at the end
      {"\xc3(", "\xc3\x83("},                                              // cut short by ASCII
      {"\xe2\x82", "\xc3\xa2\xc2\x82"},
      {"\xc3\xbc\xbc", "\xc3\xbc\xc2\xbc"},  // a stray continuation after a whole one
      {"\xc0\x80", "\xc3\x80\xc2\x80"},      // overlong forms
      {"\xe0\x80\xaf", "\xc3\xa0\xc2\x80\xc2\xaf"},
      {"\xf0\x8f\xbf\xbf", "\xc3\xb0\xc2\x8f\xc2\xbf\xc2\xbf"},
      {"\xed\xa0\x80", "\xc3\xad\xc2\xa0\xc2\x80"},              // a surrogate
      {"\xed\x9f\xbf", "\xed\x9f\xbf"},                          // the last before them
      {"\xf4\x90\x80\x80", "\xc3\xb4\xc2\x90\xc2\x80\xc2\x80"},  // above U+10FFFF
      {"\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},                  // U+10FFFF
      {"\xf5\x80\x80\x80", "\xc3\xb5\xc2\x80\xc2\x80\xc2\x80"},
  };
  for (const Case& c : kCases) {
    std::string text;
    AppendUtf8(text, c.bytes);
    EXPECT_EQ(text, c.json) << c.bytes;
    EXPECT_EQ(JsonString(c.bytes), "\"" + std::string(c.json) + "\"") << c.bytes;
  }
}

TEST(Json, AppendsToWhatIsThere) {
  std::string out = "{\"qth\":";
  AppendJsonString(out, "Den Helder\t\xe9");
  AppendUtf8(out, "}\xe9");
  EXPECT_EQ(out, "{\"qth\":\"Den Helder\\t\xc3\xa9\"}\xc3\xa9");
}

}  // namespace
}  // namespace paths
