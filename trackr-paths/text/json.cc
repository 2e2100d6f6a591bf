/*
 * Turns bytes of unknown encoding into valid UTF-8, either plain or as a JSON string literal. Both
 * appenders walk the input once, handle bytes below 80h themselves and hand higher ones to
 * AppendHighAt, whose return value moves them on. Nothing is kept between calls, so a sequence
 * split over two calls comes out as separate Latin-1 characters.
 */
#include "trackr-paths/text/json.h"

#include <cstdint>

namespace paths {

std::size_t Utf8SequenceAt(std::string_view bytes, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  const std::uint8_t lead = byte(at);
  std::size_t length;
  std::uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
  // C0h and C1h are left out as leads: they could only start overlong forms of 00h-7Fh.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // Only the second byte's range depends on the lead: E0h 80h would be overlong, EDh A0h a
    // surrogate, F4h 90h above U+10FFFF.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // Must come before the reads past the lead; `at` must lie within `bytes`, or the subtraction
  // wraps.
  if (bytes.size() - at < length) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  }
  return length;
}

namespace {

// Appends the byte at `bytes[at]` (80h-FFh) under the UTF-8 rule; returns how many it took.
std::size_t AppendHighAt(std::string& out, std::string_view bytes, std::size_t at) {
  if (std::size_t length = Utf8SequenceAt(bytes, at); length > 0) {
    out.append(bytes.substr(at, length));
    return length;
  }
  const auto latin1 = static_cast<std::uint8_t>(bytes[at]);
  // E9h gives C3h (C0h | 3), then A9h (80h | 29h).
  out += static_cast<char>(0xC0 | latin1 >> 6);
  out += static_cast<char>(0x80 | (latin1 & 0x3F));
  return 1;
}

}  // namespace

void AppendUtf8(std::string& out, std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (static_cast<std::uint8_t>(bytes[at]) < 0x80) {
      out += bytes[at++];
    } else {
      at += AppendHighAt(out, bytes, at);
    }
  }
}

void AppendJsonString(std::string& out, std::string_view bytes) {
  constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto c = static_cast<std::uint8_t>(bytes[at]);
    if (c >= 0x80) {
      at += AppendHighAt(out, bytes, at);
      continue;
    }
    ++at;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

std::string JsonString(std::string_view bytes) {
  std::string out;
  AppendJsonString(out, bytes);
  return out;
}

}  // namespace paths
