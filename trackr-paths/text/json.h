// The little JSON trackr-paths writes: strings from what boards wrote, which may hold any byte.
// Output is always valid UTF-8: a byte sequence that is valid UTF-8 stays as it is, and every
// other byte of 80h-FFh is taken as Latin-1 (ISO 8859-1), the code boards' QTH texts mostly
// use, and written as that character in UTF-8 (E9h becomes U+00E9, "é").
#pragma once

#include <string>
#include <string_view>

namespace paths {

// The length of the valid UTF-8 sequence at `bytes[at]` (a byte of 80h-FFh), or 0 when there
// is none: overlong forms, surrogates, code points above U+10FFFF and cut-short sequences are
// not valid. The one test of the rule above, for every format.
std::size_t Utf8SequenceAt(std::string_view bytes, std::size_t at);

// Appends `bytes` to `out` under the rule above, unescaped: for any UTF-8 text (HTML too).
void AppendUtf8(std::string& out, std::string_view bytes);

// Appends `bytes` as a JSON string literal, quotes included: the UTF-8 rule above, `"` and `\`
// escaped, control characters (00h-1Fh) as \n, \r, \t, \b, \f or \u00XX.
void AppendJsonString(std::string& out, std::string_view bytes);
std::string JsonString(std::string_view bytes);

}  // namespace paths
