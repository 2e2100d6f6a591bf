// What the HTML report's parts (the page, the network's DOT, the delay plot) write the one way
// beyond format.h: texts from the air made safe for the page and for Graphviz, element ids and
// coordinates.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace paths {

// A text from the data shows at most this many characters on the page, so that junk from the
// air cannot make it as long as it likes.
inline constexpr std::size_t kTextChars = 120;

// What a call becomes in an element id: ASCII letters and digits as they are, any other byte
// "_" and two upper-case hex digits, so ids stay unique and need no escaping anywhere. A call
// longer than kIdBytes is spelled by its first kIdShownBytes, "__" (which no spelling holds)
// and 16 hex digits of a 64-bit hash of it all, so that its ids stay short and, but for a
// collision of hashes, apart.
inline constexpr std::size_t kIdBytes = 64;
inline constexpr std::size_t kIdShownBytes = 40;
std::string ElementId(std::string_view call);

namespace html {

// Bytes from the air as page text: UTF-8 as it is, any other byte from A0h as Latin-1, control
// bytes as U+FFFD, at most kTextChars characters, markup's five characters as entities.
std::string Html(std::string_view bytes);

// The same inside a quoted DOT string, its backslashes doubled: Graphviz turns the entities
// back into characters to measure a label and escapes them again in its SVG.
std::string DotText(std::string_view bytes);

// `value` with `decimals` decimals, never "-0.0".
std::string Fixed(double value, int decimals);

}  // namespace html
}  // namespace paths
