// The routing-line parser and the JSON writer on any bytes. Besides not crashing: a parsed line
// names a station in upper case, lists only known anomalies, once each and in their order,
// agrees with itself on its stamp and zone, takes its fields from the line, and parses the same
// into a RouteLine that held another line before. The JSON writer's output is valid UTF-8, the
// input itself where that was valid UTF-8, and its escapes undone give the unescaped text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "trackr-paths/text/json.h"
#include "trackr-paths/text/route_line.h"

namespace {

using paths::RouteLine;
using paths::Zone;

[[noreturn]] void Fail(const char* what, std::string_view detail = "") {
  std::fprintf(stderr, "property broken: %s %.*s\n", what, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

bool Has(const RouteLine& line, std::string_view name) {
  for (const std::string& anomaly : line.anomalies) {
    if (anomaly == name) return true;
  }
  return false;
}

void CheckLine(std::string_view input, const RouteLine& line) {
  if (line.station.empty()) Fail("no station");
  for (char c : line.station) {
    if ((c >= 'a' && c <= 'z') || c == ' ' || c == '\t' || c == '.') Fail("station", line.station);
  }
  const auto names = paths::AnomalyNames();
  std::size_t next = 0;
  for (const std::string& anomaly : line.anomalies) {
    while (next < names.size() && names[next] != anomaly) ++next;
    if (next == names.size()) Fail("an unknown, repeated or misplaced anomaly", anomaly);
    ++next;
  }
  if (line.stamp.has_value() == Has(line, paths::anomaly::kBadStamp)) Fail("stamp and bad-stamp");
  if ((line.zone == Zone::kLocal) != Has(line, paths::anomaly::kLocalTime)) Fail("local-time");
  if ((line.stamp && line.zone == Zone::kNone) != Has(line, paths::anomaly::kNoZone)) {
    Fail("no-zone");
  }
  if (line.address.empty() != Has(line, paths::anomaly::kNoAddress)) Fail("no-address");
  for (const std::string* field : {&line.address, &line.number, &line.bid, &line.qth}) {
    if (input.find(*field) == input.npos) Fail("a field not in the line", *field);
  }
  const std::string& software = line.software;
  if (software.starts_with(' ') || software.ends_with(' ') ||
      software.find("  ") != software.npos) {
    Fail("software's blanks", software);
  }
}

// The code points of valid UTF-8, decoded the long way; false on anything else.
bool IsValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<std::uint8_t>(text[i]);
    std::size_t length = lead < 0x80       ? 1
                         : lead >> 5 == 6  ? 2
                         : lead >> 4 == 14 ? 3
                         : lead >> 3 == 30 ? 4
                                           : 0;
    if (length == 0 || i + length > text.size()) return false;
    std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<std::uint8_t>(text[i + k]);
      if (next >> 6 != 2) return false;
      code = code << 6 | (next & 0x3F);
    }
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

// The JSON string literal `json` with its quotes and escapes undone; aborts on a malformed one.
std::string Unescaped(std::string_view json) {
  if (json.size() < 2 || json.front() != '"' || json.back() != '"') Fail("no quotes");
  json = json.substr(1, json.size() - 2);
  std::string text;
  for (std::size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (static_cast<std::uint8_t>(c) < 0x20) Fail("a raw control character");
    if (c == '"') Fail("a raw quote");
    if (c != '\\') {
      text += c;
      continue;
    }
    if (++i == json.size()) Fail("a backslash at the end");
    switch (json[i]) {
      case '"':
      case '\\':
        text += json[i];
        break;
      case 'n':
        text += '\n';
        break;
      case 'r':
        text += '\r';
        break;
      case 't':
        text += '\t';
        break;
      case 'b':
        text += '\b';
        break;
      case 'f':
        text += '\f';
        break;
      case 'u': {
        if (i + 4 >= json.size()) Fail("a short \\u");
        const std::string hex(json.substr(i + 1, 4));
        char* end = nullptr;
        const long code = std::strtol(hex.c_str(), &end, 16);
        if (end != hex.c_str() + 4 || code >= 0x20) Fail("a \\u JSON needs no escape for", hex);
        text += static_cast<char>(code);
        i += 4;
        break;
      }
      default:
        Fail("an unknown escape");
    }
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  RouteLine fresh, reused;
  const bool parsed = paths::ParseRouteLine(input, fresh);
  if (parsed != paths::ParseRouteLine(input).has_value()) Fail("the two forms disagree");
  if (parsed) {
    CheckLine(input, fresh);
    if (!paths::ParseRouteLine("R:20240230/0927l  @N0CALL.EU.X [Home] #:5 $:B1 [] soft", reused) ||
        !paths::ParseRouteLine(input, reused)) {
      Fail("a reused line");
    }
    if (reused.station != fresh.station || reused.address != fresh.address ||
        reused.stamp != fresh.stamp || reused.zone != fresh.zone || reused.number != fresh.number ||
        reused.bid != fresh.bid || reused.qth != fresh.qth || reused.software != fresh.software ||
        reused.anomalies != fresh.anomalies) {
      Fail("a reused line keeps something of the one before");
    }
  }

  std::string utf8;
  paths::AppendUtf8(utf8, input);
  if (!IsValidUtf8(utf8)) Fail("AppendUtf8 wrote invalid UTF-8");
  if (IsValidUtf8(input) && utf8 != input) Fail("AppendUtf8 changed valid UTF-8");
  const std::string json = paths::JsonString(input);
  if (!IsValidUtf8(json)) Fail("JsonString wrote invalid UTF-8");
  if (Unescaped(json) != utf8) Fail("JsonString is not AppendUtf8 escaped");
  return 0;
}
