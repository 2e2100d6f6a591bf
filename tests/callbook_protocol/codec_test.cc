/*
 * Pins the words and byte layouts of the callbook protocol, mostly through tables of cases. A word
 * carries a multiplex number and a function or answer; a request block carries the call asked
 * about; a record brings back the name. Builders are compared with bytes written out by hand, and
 * their output is then fed to the readers, so both sides of the exchange must agree on one layout.
 */
#include "callbook_protocol/codec.h"

#include <gtest/gtest.h>

#include <string>

namespace callbook_protocol {
namespace {

using namespace std::string_literals;

TEST(CallbookCodec, PresenceIsTheLowByte01OfAWordWithAMultiplexNumber) {
  const struct {
    std::uint16_t word;
    bool present;
  } cases[] = {
      {0x9901, true},  {0x0101, true},  {0xFF01, true},  {0x9900, false},
      {0x99FF, false}, {0x9902, false}, {0x0001, false},  // "1": no two hex digits to judge
  };
  for (const auto& c : cases) EXPECT_EQ(SaysPresent(c.word), c.present) << std::hex << c.word;
  EXPECT_EQ(PresentWord(0x99), 0x9901);
  // So a service on number 0 answers with a word its clients take for absence, as it always has.
  EXPECT_FALSE(SaysPresent(PresentWord(0)));
  // The number fills the high byte and the function the low one; the next two checks take the same
  // word apart again.
  EXPECT_EQ(FunctionWord(0x9A, kQuery), 0x9A01);
  EXPECT_EQ(MultiplexIdOf(0x9A01), 0x9A);
  EXPECT_EQ(FunctionOf(0x9A01), kQuery);
}

// The function decides before the block does: with function 00, a block starting with 04 is still
// a presence test. Under function 01 the first byte alone tells the kinds apart.
TEST(CallbookCodec, RequestsAreToldByFunctionAndFirstByte) {
  const struct {
    const char* what;
    std::uint16_t word;
    std::string block;
    Request request;
  } cases[] = {
      {"presence test", 0x9900, "", Request::kPresenceTest},
      {"presence test with a block", 0x0100, "\x04", Request::kPresenceTest},
      {"preliminary query", 0x9901, "\x03", Request::kPreliminaryQuery},
      {"name query", 0x9901, NameQueryBlock("N0CALL"), Request::kNameQuery},
      {"name query cut short", 0x9901, "\x04", Request::kNameQuery},
      {"query without a block", 0x9901, "", Request::kOther},
      {"query of an unknown kind", 0x9901, "\x05\0\0\0\0?N0CALL"s, Request::kOther},
      {"unknown function", 0x9902, NameQueryBlock("N0CALL"), Request::kOther},
      {"function 0xFF", 0x99FF, "", Request::kOther},
  };
  for (const auto& c : cases) EXPECT_EQ(RequestOf(c.word, c.block), c.request) << c.what;
}

TEST(CallbookCodec, TheNameQueryCarriesTheCallBetweenItsMarksAndBlanks) {
  // Six bytes come before the call and 501 after it, so N1ABC makes a block of 512 bytes.
  EXPECT_EQ(NameQueryBlock("N1ABC"), "\x04\0\0\0\0?N1ABC"s + std::string(500, ' ') + '\0');
  // The call is read from offset 6 up to a blank, a 0x00 or the end, with its case kept; a block
  // too short to reach that offset gives an empty call.
  const struct {
    std::string block;
    std::string call;
  } cases[] = {
      {NameQueryBlock("N0CALL"), "N0CALL"},
      {NameQueryBlock("n0call/p"), "n0call/p"},
      {"\x04\0\0\0\0?N0CALL\0XX"s, "N0CALL"},  // ends at a 0x00 too
      {"\x04\0\0\0\0?N0CALL"s, "N0CALL"},      // or at the end of the block
      {NameQueryBlock(""), ""},
      {"\x04\0\0"s, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(QueriedCall(c.block), c.call) << c.call;
}

TEST(CallbookCodec, TheNameRecordHoldsTheCallAndTheNameEndedByZero) {
  std::string john = std::string(600, ' ');
  john.replace(0, 6, "N0CALL");
  // The s suffix keeps the 0x00 in the literal, so five bytes replace five and the record stays
  // 600 long.
  john.replace(70, 5, "JOHN\0"s);
  EXPECT_EQ(NameRecord("N0CALL", "JOHN"), john);
  EXPECT_EQ(NameRecord("N0CALL", "MAXIMILIANUS").substr(70, 12), "MAXIMILIANU\0"s);  // cut at 11
  // A call of 80 bytes is cut at 70, where the name field starts, so it cannot run into the name.
  EXPECT_EQ(NameRecord(std::string(80, 'N'), "JO").substr(0, 73), std::string(70, 'N') + "JO\0"s);

  // An empty name and no name differ: a 0x00 at offset 70 gives "", while none within offsets 70
  // to 81 gives nullopt.
  const struct {
    std::string record;
    std::optional<std::string> name;
  } cases[] = {
      {john, "JOHN"},
      {NameRecord("N0CALL", ""), ""},
      {NameRecord("K0ABC", "MARY ANN"), "MARY ANN"},
      {NameRecord("K0ABC", "ABCDEFGHIJK"), "ABCDEFGHIJK"},
      {std::string(600, ' '), std::nullopt},  // an unknown call: no 0x00 in the field
      {std::string(70, ' ') + "ABCDEFGHIJKL" + '\0', std::nullopt},  // twelve and then the 0x00
      {std::string(75, ' ') + '\0', "     "},  // a record cut short is read as far as it goes
      {std::string(70, ' '), std::nullopt},
  };
  for (const auto& c : cases) {
    // substr throws when 70 is past the end, so a record in this table needs at least 70 bytes.
    SCOPED_TRACE(c.record.substr(70, 12));
    std::optional<std::string_view> name = NameInRecord(c.record);
    // Stops here on a mismatch, since the comparison below reads c.name without testing it.
    ASSERT_EQ(name.has_value(), c.name.has_value());
    if (name) {
      EXPECT_EQ(*name, *c.name);
    }
  }
}

}  // namespace
}  // namespace callbook_protocol
