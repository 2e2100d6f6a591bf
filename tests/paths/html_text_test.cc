// Texts from the air as the HTML report writes them, and the ids it gives boards.
#include "trackr-paths/render/html_text.h"

#include <gtest/gtest.h>

#include <string>

namespace paths {
namespace {

TEST(ElementId, KeepsLettersAndDigitsAndSpellsTheRest) {
  const struct {
    const char* call;
    const char* id;
  } cases[] = {
      {"N0AAA", "N0AAA"},
      {"gb7xyz", "gb7xyz"},
      {"GB7XYZ-1", "GB7XYZ_2D1"},
      {"<a href=x>", "_3Ca_20href_3Dx_3E"},
      {"M\xFC", "M_FC"},
      {"A_B", "A_5FB"},  // "_" is spelled too, or "A_5FB" and "A_B" would meet
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ElementId(c.call), c.id) << c.call;

  // Junk a few thousand bytes long: a short id, its start spelled, apart from one that differs
  // only at its end.
  const std::string junk(5000, '"'), other = junk.substr(1) + "'";
  EXPECT_EQ(ElementId(junk.substr(0, kIdBytes)).size(), 3 * kIdBytes);
  const std::string id = ElementId(junk);
  EXPECT_EQ(id.size(), 3 * kIdShownBytes + 2 + 16) << id;
  EXPECT_TRUE(id.starts_with(ElementId(junk.substr(0, kIdShownBytes)) + "__")) << id;
  EXPECT_NE(id, ElementId(other));
}

TEST(HtmlText, TextFromTheAirIsReadableAndInert) {
  const struct {
    const char* bytes;
    const char* shown;
  } cases[] = {
      {"M\xFCnchen", "München"},       // Latin-1, as the JSON reads it too
      {"M\x81nchen", "M\uFFFDnchen"},  // a C1 control byte
      {"M\xC3\xBCnchen", "München"},   // UTF-8 stays
      {"\xC3", "Ã"},                   // a lone lead byte is not UTF-8
      {"\xC2\x85", "Â\uFFFD"},         // nor is a C1 control in UTF-8's clothes
      {"\xE0\x80\xAF", "à\uFFFD¯"},    // nor an overlong "/"
      {"a\tb\x01", "a b\uFFFD"},       // a tab is a blank; other controls show as such
      {"<b>&\"'", "&lt;b&gt;&amp;&quot;&#39;"},
      // Cut at kTextChars characters, however many bytes each is.
      {"\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC"
       "\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC"
       "\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC",
       "üüüüüüüüüüüüüüüüüüüüüüüüüüüüüü"},
  };
  for (const auto& c : cases) EXPECT_EQ(html::Html(c.bytes), c.shown) << c.bytes;
  std::string shown;
  for (std::size_t i = 0; i + 1 < kTextChars; ++i) shown += "&amp;";
  EXPECT_EQ(html::Html(std::string(1000, '&')), shown + "…");

  // Inside a DOT string a backslash is doubled, so that Graphviz reads no "\N" of its own.
  EXPECT_EQ(html::DotText("A\"B\\N<"), "A&quot;B\\\\N&lt;");
}

}  // namespace
}  // namespace paths
