#pragma once

#include <string>
#include <string_view>

namespace trackr {

// Program text made safe for a terminal, one glyph for each byte so columns stay aligned. No
// control byte (00h-1Fh, 7Fh, and C1 80h-9Fh) is ever passed on. With `utf8` every byte that is
// not printable ASCII becomes its code page 437 glyph in UTF-8 (00h as U+2400); without it
// control bytes become "?" and bytes A0h-FFh pass unchanged.
std::string DisplayBytes(std::string_view text, bool utf8);
// The same, appended to `out`.
void AppendDisplayBytes(std::string& out, std::string_view text, bool utf8);

// Whether the locale's character set is UTF-8: the first non-empty of LC_ALL, LC_CTYPE and LANG
// (null meaning unset) decides, by containing "UTF-8" or "UTF8" in any case.
bool Utf8Locale(const char* lc_all, const char* lc_ctype, const char* lang);

}  // namespace trackr
