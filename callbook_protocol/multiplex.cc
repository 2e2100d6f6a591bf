#include "callbook_protocol/multiplex.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace callbook_protocol {

namespace {

bool IsLeadingSpace(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool IsInnerSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Reads characters one by one, skipping the blanks and line ends that may stand inside.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {
    while (at_ < text_.size() && IsLeadingSpace(text_[at_])) ++at_;
  }
  int Peek() {
    while (started_ && at_ < text_.size() && IsInnerSpace(text_[at_])) ++at_;
    return at_ < text_.size() ? static_cast<unsigned char>(text_[at_]) : -1;
  }
  void Next() {
    if (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') digits_ = true;
    if (at_ < text_.size() && DigitOfRadix(text_[at_])) digits_ = digits_ || radix_;
    ++at_;
    started_ = true;
  }
  void ReadingRadixDigits() { radix_ = true; }
  // Whether a digit was taken, and nothing is left but blanks and line ends.
  bool TookAll() { return digits_ && Peek() < 0; }

 private:
  static bool DigitOfRadix(char c) { return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
  bool digits_ = false;
  bool radix_ = false;
  std::string_view text_;
  std::size_t at_ = 0;
  bool started_ = false;
};

int DigitValue(int c, int base) {
  int value = -1;
  if (c >= '0' && c <= '9') value = c - '0';
  if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
  if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
  return value < base ? value : -1;
}

// Nothing beyond 16 bits; the digits are read to the end all the same, so that ReadsWhole can
// tell an overflowing number from one followed by something else.
std::optional<float> RadixNumber(Reader& reader, int base) {
  std::uint32_t value = 0;
  bool overflow = false;
  for (int digit; (digit = DigitValue(reader.Peek(), base)) >= 0; reader.Next()) {
    if (overflow) continue;
    value = value * base + static_cast<std::uint32_t>(digit);
    overflow = value > 0xFFFF;
  }
  if (overflow) return std::nullopt;
  return static_cast<float>(static_cast<std::int16_t>(static_cast<std::uint16_t>(value)));
}

bool IsDigit(int c) { return c >= '0' && c <= '9'; }

// Moves a sign, when one comes next, to `out`.
void TakeSign(Reader& reader, std::string& out) {
  if (reader.Peek() == '+' || reader.Peek() == '-') {
    out += static_cast<char>(reader.Peek());
    reader.Next();
  }
}

// Moves the digits that come next to `out`; whether there were any.
bool TakeDigits(Reader& reader, std::string& out) {
  bool any = false;
  for (; IsDigit(reader.Peek()); reader.Next()) {
    out += static_cast<char>(reader.Peek());
    any = true;
  }
  return any;
}

float DecimalNumber(Reader& reader) {
  std::string number;
  TakeSign(reader, number);
  bool digits = TakeDigits(reader, number);
  if (reader.Peek() == '.') {
    number += '.';
    reader.Next();
    if (TakeDigits(reader, number)) digits = true;
  }
  if (!digits) return 0;
  int marker = reader.Peek();
  if (marker == 'E' || marker == 'e' || marker == 'D' || marker == 'd') {
    reader.Next();
    std::string exponent = "e";
    TakeSign(reader, exponent);
    if (TakeDigits(reader, exponent)) number += exponent;
  }
  return std::strtof(number.c_str(), nullptr);
}

std::optional<float> ReadNumber(Reader& reader) {
  if (reader.Peek() != '&') return DecimalNumber(reader);
  reader.Next();
  int kind = reader.Peek();
  if (kind == 'H' || kind == 'h') {
    reader.Next();
    reader.ReadingRadixDigits();
    return RadixNumber(reader, 16);
  }
  if (kind == 'O' || kind == 'o') reader.Next();
  reader.ReadingRadixDigits();
  return RadixNumber(reader, 8);
}

}  // namespace

std::optional<float> NumberFromText(std::string_view text) {
  Reader reader(text);
  return ReadNumber(reader);
}

bool ReadsWhole(std::string_view text) {
  Reader reader(text);
  ReadNumber(reader);
  return reader.TookAll();
}

std::optional<std::uint8_t> MultiplexIdFrom(std::string_view samapi) {
  std::optional<float> number = NumberFromText(samapi);
  if (!number) return std::nullopt;
  if (!(*number > 0)) return kDefaultMultiplexId;
  // Round half to even, in the single precision the number is held in.
  float nearest = std::nearbyintf(*number);
  if (nearest >= 256) return std::nullopt;
  return static_cast<std::uint8_t>(nearest);
}

}  // namespace callbook_protocol
