#include "trackr-paths/render/html_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

#include "trackr-paths/text/json.h"

namespace paths {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendCodePoint(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The length of the valid UTF-8 sequence at `at` (json.h's rule), or 0 when none is there or
// it is a C1 control character (C2h 80h-9Fh), which a browser would pass to the screen.
std::size_t ShownUtf8At(std::string_view text, std::size_t at) {
  const std::size_t length = Utf8SequenceAt(text, at);
  const bool c1 = length == 2 && static_cast<unsigned char>(text[at]) == 0xC2 &&
                  static_cast<unsigned char>(text[at + 1]) <= 0x9F;
  return c1 ? 0 : length;
}

// Bytes from the air as UTF-8: well-formed UTF-8 as it is, every other byte from A0h as its
// Latin-1 character (the rule the JSON follows too); a tab as a blank and any other control
// byte, C1 included, as U+FFFD.
std::string Readable(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte == '\t') {
      out += ' ';
    } else if (byte < 0x20 || byte == 0x7F) {
      AppendCodePoint(out, kReplacement);
    } else if (byte < 0x80) {
      out += bytes[i];
    } else if (std::size_t length = ShownUtf8At(bytes, i); length != 0) {
      out.append(bytes.substr(i, length));
      i += length;
      continue;
    } else {
      AppendCodePoint(out, byte >= 0xA0 ? static_cast<char32_t>(byte) : kReplacement);
    }
    ++i;
  }
  return out;
}

// Markup's five characters as entities: good for HTML text, HTML attributes and SVG alike.
std::string Entities(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// `text` (UTF-8) in at most kTextChars characters, the last of them "…" when it is cut.
std::string Shortened(std::string text) {
  std::size_t characters = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
    if (++characters == kTextChars) {
      text.resize(at);
      return text + "…";
    }
  }
  return text;
}

}  // namespace

std::string ElementId(std::string_view call) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string id;
  std::string_view spelled = call;
  if (call.size() > kIdBytes) spelled = call.substr(0, kIdShownBytes);
  for (char c : spelled) {
    auto byte = static_cast<unsigned char>(c);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      id += c;
    } else {
      id += '_';
      id += kHex[byte >> 4];
      id += kHex[byte & 0xF];
    }
  }
  if (spelled.size() < call.size()) {
    // FNV-1a: a call this long is junk from the air, and its id must only stay apart.
    std::uint64_t hash = 14695981039346656037u;
    for (char c : call) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211u;
    id += "__";
    for (int shift = 60; shift >= 0; shift -= 4) id += kHex[hash >> shift & 0xF];
  }
  return id;
}

namespace html {

std::string Html(std::string_view bytes) { return Entities(Shortened(Readable(bytes))); }

std::string DotText(std::string_view bytes) {
  // Graphviz would read "\N" or "\n" in a label as its own.
  std::string out;
  for (char c : Html(bytes)) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::string Fixed(double value, int decimals) {
  if (std::abs(value) < 0.5 * std::pow(10.0, -decimals)) value = 0;  // no "-0.0" drawn
  std::array<char, 64> buffer;
  auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                    std::chars_format::fixed, decimals);
  if (error != std::errc()) return "0";
  return std::string(buffer.data(), end);
}

}  // namespace html
}  // namespace paths
