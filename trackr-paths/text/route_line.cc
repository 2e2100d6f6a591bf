#include "trackr-paths/text/route_line.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "base/ascii.h"
#include "trackr-paths/text/stamp.h"

namespace paths {
namespace {

// In the order of AnomalyNames(): a line's anomalies are gathered as bits, then listed.
enum Anomaly : unsigned {
  kNoZone,
  kLocalTime,
  kFourDigitYear,
  kCenturyDigit,
  kBadStamp,
  kNoColon,
  kNoAddress,
  kAddressOrder,
  kHomeInAddress,
  kEmptyQth,
  kUnclosedQth,
  kDoubleBlank,
  kHighBytes,
  kAnomalyCount
};

constexpr std::array<std::string_view, kAnomalyCount> kAnomalyNames = {
    anomaly::kNoZone,        anomaly::kLocalTime, anomaly::kFourDigitYear, anomaly::kCenturyDigit,
    anomaly::kBadStamp,      anomaly::kNoColon,   anomaly::kNoAddress,     anomaly::kAddressOrder,
    anomaly::kHomeInAddress, anomaly::kEmptyQth,  anomaly::kUnclosedQth,   anomaly::kDoubleBlank,
    anomaly::kHighBytes,
};

// The continents of the hierarchical addresses (the WW designators' last part, and EU as most
// of Europe writes it). The short American forms NA and SA are left out: SA is also a state of
// Australia, which stands before the country.
constexpr std::string_view kContinents[] = {"EU",  "EURO", "NOAM", "SOAM", "CEAM", "ASIA",
                                            "AFR", "AFRI", "OCEA", "AUNZ", "ANTA"};

constexpr bool IsBlank(char c) { return c == ' ' || c == '\t'; }
constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

class Flags {
 public:
  void Set(Anomaly anomaly) { bits_ |= 1u << anomaly; }
  void Clear(Anomaly anomaly) { bits_ &= ~(1u << anomaly); }
  bool Has(Anomaly anomaly) const { return (bits_ & 1u << anomaly) != 0; }

 private:
  unsigned bits_ = 0;
};

// Eight bytes at a time: a byte-by-byte look was a fifth of the parser's time.
bool HasHighBytes(std::string_view text) {
  std::uint64_t any = 0;
  std::size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    std::uint64_t block;
    std::memcpy(&block, text.data() + at, 8);
    any |= block;
  }
  for (; at < text.size(); ++at) any |= static_cast<unsigned char>(text[at]);
  return (any & 0x8080808080808080u) != 0;
}

// The value of the digits of `text` (all digits, at most 9 of them), or -1.
int DigitsValue(std::string_view text) {
  if (text.empty() || text.size() > 9) return -1;
  int value = 0;
  for (char c : text) {
    if (!IsDigit(c)) return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

// The stamp word "yymmdd/hhmmZ" (yyyymmdd and 1yymmdd too; the zone letter Z, z, l, L or
// none) into `into`; an unreadable one leaves no stamp and only bad-stamp.
void ReadStamp(std::string_view word, RouteLine& into, Flags& flags) {
  const std::size_t slash = word.find('/');
  const std::string_view date = word.substr(0, slash);
  std::string_view time = slash == word.npos ? std::string_view() : word.substr(slash + 1);
  Zone zone = Zone::kNone;
  if (time.size() == 5) {
    switch (time[4]) {
      case 'Z':
      case 'z':
        zone = Zone::kUtc;
        break;
      case 'L':
      case 'l':
        zone = Zone::kLocal;
        flags.Set(kLocalTime);
        break;
      default:
        time = {};  // no zone letter: unreadable
    }
    time.remove_suffix(time.empty() ? 0 : 1);
  } else {
    flags.Set(kNoZone);
  }
  int year = -1;
  if (date.size() == 6) {
    year = DigitsValue(date.substr(0, 2));
    if (year >= 0) year += year >= 80 ? 1900 : 2000;
  } else if (date.size() == 7 && date[0] == '1') {
    // Years since 1900, as some boards wrote them after 1999: 124 for 2024.
    year = DigitsValue(date.substr(1, 2));
    if (year >= 0) year += 2000;
    flags.Set(kCenturyDigit);
  } else if (date.size() == 8) {
    year = DigitsValue(date.substr(0, 4));
    flags.Set(kFourDigitYear);
  }
  std::optional<std::int64_t> stamp;
  if (year >= 0 && time.size() == 4) {
    const std::string_view month_day = date.substr(date.size() - 4);
    const int month = DigitsValue(month_day.substr(0, 2)), day = DigitsValue(month_day.substr(2));
    const int hour = DigitsValue(time.substr(0, 2)), minute = DigitsValue(time.substr(2));
    if (month >= 0 && day >= 0 && hour >= 0 && minute >= 0) {
      stamp = SecondsFromCivil(year, month, day, hour, minute);
    }
  }
  if (!stamp) {
    for (Anomaly form : {kNoZone, kLocalTime, kFourDigitYear, kCenturyDigit}) flags.Clear(form);
    flags.Set(kBadStamp);
    return;
  }
  into.stamp = stamp;
  into.zone = zone;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (trackr::AsciiUpper(a[i]) != trackr::AsciiUpper(b[i])) return false;
  }
  return true;
}

bool IsContinent(std::string_view part) {
  for (std::string_view continent : kContinents) {
    if (EqualsIgnoringCase(part, continent)) return true;
  }
  return false;
}

// A call sign's shape: a prefix of one to three letters and digits holding a letter, a digit,
// then one to four letters ("OE1XAB", "2E0ABC"); a region ("ZH1", "#OE1", "NRW") is not one.
bool LooksLikeCall(std::string_view part) {
  std::size_t last_digit = part.npos;
  for (std::size_t i = 0; i < part.size(); ++i) {
    if (IsDigit(part[i])) {
      last_digit = i;
    } else if (!IsLetter(part[i])) {
      return false;
    }
  }
  if (last_digit == part.npos || last_digit < 1 || last_digit > 3) return false;
  const std::size_t suffix = part.size() - last_digit - 1;
  if (suffix < 1 || suffix > 4) return false;
  for (std::size_t i = 0; i < last_digit; ++i) {
    if (IsLetter(part[i])) return true;
  }
  return false;
}

// What is odd about a hierarchical address: a personal mailbox's home board as its first part,
// a continent before its end.
void CheckAddress(std::string_view address, Flags& flags) {
  if (address.empty()) {
    flags.Set(kNoAddress);
    return;
  }
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = address.find('.', start);
    const std::string_view part = address.substr(start, dot - start);
    if (start == 0 && LooksLikeCall(part)) flags.Set(kHomeInAddress);
    if (dot == address.npos) break;
    if (IsContinent(part)) flags.Set(kAddressOrder);
    start = dot + 1;
  }
}

// "CALL.ADDRESS" as the station of the line; false when there is no call.
bool TakeStation(std::string_view text, RouteLine& into, Flags& flags) {
  const std::size_t dot = text.find('.');
  const std::string_view call = text.substr(0, dot);
  if (call.empty()) return false;
  into.station.assign(call);
  for (char& c : into.station) c = trackr::AsciiUpper(c);
  const std::string_view address = dot == text.npos ? std::string_view() : text.substr(dot + 1);
  into.address.assign(address);
  CheckAddress(address, flags);
  return true;
}

// One word after the stamp: the station, the number, the BID, or a word of the software.
void ReadWord(std::string_view word, RouteLine& into, Flags& flags) {
  const bool have_station = !into.station.empty();
  if (!have_station && word.starts_with("@:")) {
    if (TakeStation(word.substr(2), into, flags)) return;
  } else if (!have_station && word.starts_with("@")) {
    if (TakeStation(word.substr(1), into, flags)) {
      flags.Set(kNoColon);
      return;
    }
  } else if (!have_station && IsDigit(word[0])) {
    std::size_t digits = 1;
    while (digits < word.size() && IsDigit(word[digits])) ++digits;
    if (digits < word.size() && word[digits] == '@' &&
        TakeStation(word.substr(digits + 1), into, flags)) {
      if (into.number.empty()) into.number.assign(word.substr(0, digits));
      return;
    }
  } else if (word.size() > 2 && word.starts_with("#:") && into.number.empty()) {
    into.number.assign(word.substr(2));
    return;
  } else if (word.size() > 2 && word.starts_with("$:") && into.bid.empty()) {
    into.bid.assign(word.substr(2));
    return;
  }
  if (!into.software.empty()) into.software += ' ';
  into.software.append(word);
}

}  // namespace

std::span<const std::string_view> AnomalyNames() { return kAnomalyNames; }

bool ParseRouteLine(std::string_view line, RouteLine& into) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || IsBlank(line.back()))) {
    line.remove_suffix(1);
  }
  if (!line.starts_with("R:")) return false;
  into.station.clear();
  into.address.clear();
  into.stamp.reset();
  into.zone = Zone::kNone;
  into.number.clear();
  into.bid.clear();
  into.qth.clear();
  into.software.clear();
  into.anomalies.clear();

  Flags flags;
  if (HasHighBytes(line)) flags.Set(kHighBytes);
  const std::string_view rest = line.substr(2);
  std::size_t at = 0;
  while (at < rest.size() && !IsBlank(rest[at])) ++at;
  ReadStamp(rest.substr(0, at), into, flags);

  bool have_qth = false;
  while (at < rest.size()) {
    const std::size_t blanks_start = at;
    while (IsBlank(rest[at])) ++at;  // the trimmed line ends in a word, never a blank
    if (at - blanks_start > 1) flags.Set(kDoubleBlank);
    if (rest[at] == '[' && !have_qth) {
      have_qth = true;
      const std::size_t close = rest.find(']', at + 1);
      if (close == rest.npos) {
        into.qth.assign(rest.substr(at + 1));
        flags.Set(kUnclosedQth);
        at = rest.size();
      } else {
        into.qth.assign(rest.substr(at + 1, close - at - 1));
        if (into.qth.empty()) flags.Set(kEmptyQth);
        at = close + 1;
      }
      continue;
    }
    const std::size_t word_start = at;
    while (at < rest.size() && !IsBlank(rest[at])) ++at;
    ReadWord(rest.substr(word_start, at - word_start), into, flags);
  }
  if (into.station.empty()) return false;
  for (unsigned i = 0; i < kAnomalyCount; ++i) {
    if (flags.Has(static_cast<Anomaly>(i))) into.anomalies.emplace_back(kAnomalyNames[i]);
  }
  return true;
}

std::optional<RouteLine> ParseRouteLine(std::string_view line) {
  RouteLine parsed;
  if (!ParseRouteLine(line, parsed)) return std::nullopt;
  return parsed;
}

}  // namespace paths
