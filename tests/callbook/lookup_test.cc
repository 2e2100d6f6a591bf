#include "callbook/lookup.h"

#include <gtest/gtest.h>

#include "callbook_protocol/codec.h"
#include "core_support.h"
#include "fakes/fake_callbook.h"
#include "fakes/fake_system.h"
#include "platform/run_error.h"

namespace trackr {
namespace {

using callbook_protocol::NameRecord;

struct Lookup {
  FakeCallbook service;
  FakeSystem system;
  Text call = "n1abc";
  Text name = "Ann";
  void Run() { LookupFirstName(service, system, call, name); }
};

TEST(LookupFirstName, AbsentServiceLeavesBothUntouched) {
  Lookup lookup;
  lookup.Run();
  EXPECT_EQ(lookup.call, "n1abc");
  EXPECT_EQ(lookup.name, "Ann");
  // The three calls go together; the presence test comes first and decides.
  ASSERT_EQ(lookup.service.calls.size(), 3u);
  EXPECT_EQ(lookup.service.calls[0].function_word, 0x9900);
}

// A service that answers the name query but not the presence test with 01 is not there: the
// name it wrote is ignored, and the call keeps its case.
TEST(LookupFirstName, PresenceWordTable) {
  const struct {
    std::uint16_t word;
    bool present;
  } cases[] = {{0x9901, true},  {0x0101, true},  {0x9900, false},
               {0x99FF, false}, {0x9902, false}, {0x0001, false}};
  for (const auto& c : cases) {
    Lookup lookup;
    lookup.service.present = true;
    lookup.service.presence_word = c.word;
    lookup.service.name_answer = NameRecord("N1ABC", "JOHN");
    lookup.Run();
    EXPECT_EQ(lookup.name, c.present ? "John" : "Ann") << std::hex << c.word;
    EXPECT_EQ(lookup.call, c.present ? "N1ABC" : "n1abc") << std::hex << c.word;
    EXPECT_EQ(lookup.service.calls.size(), 3u) << std::hex << c.word;
  }
}

// A name query past the text limit is never sent; it fails the lookup with 5 only where the
// service says present, and an absent one leaves both as they were.
TEST(LookupFirstName, ANameQueryPastTheTextLimitFailsOnlyWithTheServicePresent) {
  for (bool present : {false, true}) {
    SCOPED_TRACE(present);
    Lookup lookup;
    lookup.service.present = present;
    lookup.call = Text(kMaxTextLength - 506, 'c');
    const Text call = lookup.call;
    EXPECT_EQ(testing::CodeOf([&] { lookup.Run(); }), present ? 5 : 0);
    EXPECT_EQ(lookup.service.calls.size(), 2u);
    EXPECT_EQ(lookup.call, call);
    EXPECT_EQ(lookup.name, "Ann");
  }
}

TEST(LookupFirstName, ThreeCallsWithTheirWordsBlocksAndAreas) {
  Lookup lookup;
  // Constructed in place: g++ 12 at -O3 takes assigning a literal to a map's string for an
  // overlapping copy (a false -Wrestrict).
  lookup.system.environment.emplace("SAMAPI", "1");
  lookup.service.present = true;
  lookup.service.presence_word = 0x0101;
  lookup.Run();
  const auto& calls = lookup.service.calls;
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].function_word, 0x0100);
  EXPECT_EQ(calls[0].request, "");
  EXPECT_EQ(calls[1].function_word, 0x0101);
  EXPECT_EQ(calls[1].request, "\x03");
  EXPECT_EQ(calls[1].area_size, 100u);
  EXPECT_EQ(calls[2].function_word, 0x0101);
  EXPECT_EQ(calls[2].area_size, 600u);
  std::string block = std::string("\x04\0\0\0\0?N1ABC", 11) + std::string(500, ' ') + '\0';
  EXPECT_EQ(calls[2].request, block);
  EXPECT_EQ(calls[2].request.size(), 507u + 5u);
  // Present, but the answer does not hold the call: upper case, and no name.
  EXPECT_EQ(lookup.call, "N1ABC");
  EXPECT_EQ(lookup.name, "");
}

TEST(LookupFirstName, NameFieldCases) {
  const struct {
    std::string answer;
    const char* name;
  } cases[] = {
      {NameRecord("N1ABC", "JOHN"), "John"},
      {NameRecord("N1ABC", "JOHN    "), "John    "},
      {NameRecord("N1ABC", ""), ""},
      {NameRecord("KN1ABCD", "MARY ANN"), "Mary Ann"},  // a plain substring search
      {NameRecord("n1abc", "jean-paul"), "Jean-paul"},  // the answer is upper-cased first
      {NameRecord("N1ABC", "AB  CD"), "Ab  Cd"},
      {NameRecord("N1ABC", " BOB"), " bob"},
  };
  for (const auto& c : cases) {
    Lookup lookup;
    lookup.service.present = true;
    lookup.service.name_answer = c.answer;
    lookup.Run();
    EXPECT_EQ(lookup.name, c.name) << c.name;
  }
  // Twelve letters and no 0x00: no name.
  Lookup lookup;
  lookup.service.present = true;
  std::string answer = NameRecord("N1ABC", "");
  answer.replace(70, 12, "ABCDEFGHIJKL");
  lookup.service.name_answer = answer;
  lookup.Run();
  EXPECT_EQ(lookup.name, "");
}

TEST(LookupFirstName, UnknownCallAfterAKnownOneClearsTheName) {
  Lookup lookup;
  lookup.service.present = true;
  lookup.service.name_answer = NameRecord("N1ABC", "JOHN");
  lookup.Run();
  EXPECT_EQ(lookup.name, "John");
  lookup.call = "w0xyz";
  lookup.Run();
  EXPECT_EQ(lookup.call, "W0XYZ");
  EXPECT_EQ(lookup.name, "");
}

TEST(LookupFirstName, OverflowingSamapiStopsBeforeAnyCall) {
  Lookup lookup;
  lookup.system.environment["SAMAPI"] = "256";
  try {
    lookup.Run();
    ADD_FAILURE();
  } catch (const RunError& error) {
    EXPECT_EQ(error.code(), 6);
  }
  EXPECT_TRUE(lookup.service.calls.empty());
}

TEST(CapitalisedName, Examples) {
  EXPECT_EQ(CapitalisedName("MARY ANN"), "Mary Ann");
  EXPECT_EQ(CapitalisedName("JEAN-PAUL"), "Jean-paul");
  EXPECT_EQ(CapitalisedName("AB  CD"), "Ab  Cd");
  EXPECT_EQ(CapitalisedName(" BOB"), " bob");
  EXPECT_EQ(CapitalisedName("X"), "X");
  EXPECT_EQ(CapitalisedName(""), "");
  EXPECT_EQ(CapitalisedName("A B"), "A B");
}

}  // namespace
}  // namespace trackr
