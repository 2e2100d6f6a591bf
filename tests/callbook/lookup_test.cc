#include "callbook/lookup.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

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

// The senders a walk ahead tells, from a list; asked how often.
struct ListedSenders : SenderSource {
  std::vector<std::string> calls;
  std::size_t next = 0;
  int asked = 0;
  bool NextSender(Text& call) override {
    ++asked;
    if (next == calls.size()) return false;
    call = calls[next++];
    return true;
  }
};

// What one lookup made of a message: its call, its name and the code it raised.
struct Looked {
  Text call, name;
  int code = 0;
  bool operator==(const Looked&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Looked& looked) {
  return out << looked.call << "/" << looked.name << "/" << looked.code;
}

std::vector<Looked> LookUpEach(const std::vector<std::string>& senders,
                               const std::function<void(Text&, Text&)>& lookup) {
  std::vector<Looked> looked;
  for (const std::string& sender : senders) {
    Looked one{sender, "Ann"};
    one.code = testing::CodeOf([&] { lookup(one.call, one.name); });
    looked.push_back(one);
  }
  return looked;
}

// The lookups of a run give, message by message, what LookupFirstName gives each on its own,
// and the service is asked the very calls in the very order: sending ahead changes only when
// a group goes. A call longer than a name query may carry fails as it fails alone.
TEST(SenderLookups, EachMessageTakesTheAnswersOfItsOwnLookup) {
  std::vector<std::string> senders;
  for (int i = 0; i < 40; ++i) senders.push_back("n" + std::to_string(i) + "abc");
  const std::size_t kWindow = SenderLookups::kWindow;
  const struct Case {
    const char* what;
    std::function<void(FakeCallbook&)> service;
    std::function<void(std::vector<std::string>& ahead)> told;  // what the walk ahead tells
    std::size_t most_ahead;
    bool drops;          // lookups sent ahead are dropped
    int long_call = -1;  // the message whose call is too long for a name query
  } cases[] = {
      {"a window over many messages", [](FakeCallbook&) {}, [](auto&) {}, kWindow, false},
      {"the service gone in the middle of a lookup inside the window",
       [](FakeCallbook& s) { s.answers_left = 3 * 20 + 1; }, [](auto&) {}, kWindow, false},
      {"a presence test that says absent: nothing goes ahead",
       [](FakeCallbook& s) { s.presence_word = 0x9900; }, [](auto&) {}, 0, false},
      {"a service that does not send ahead", [](FakeCallbook& s) { s.sends_ahead = false; },
       [](auto&) {}, 0, false},
      {"the walk ahead ends early: the rest ask for themselves", [](FakeCallbook&) {},
       [](auto& ahead) { ahead.resize(10); }, 9, false},
      {"the walk ahead is wrong: the window goes, the rest ask for themselves",
       [](FakeCallbook&) {}, [](auto& ahead) { ahead[12] = "w9zzz"; }, kWindow, true},
      {"a call too long for a name query inside the window", [](FakeCallbook&) {}, [](auto&) {},
       kWindow, false, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> messages = senders;
    if (c.long_call >= 0) messages[c.long_call] = Text(kMaxTextLength - 506, 'c');
    auto configure = [&](FakeCallbook& service) {
      service.present = true;
      service.sends_ahead = true;
      for (int i = 0; i < 40; i += 3) service.names["N" + std::to_string(i) + "ABC"] = "name";
      c.service(service);
    };
    FakeCallbook alone_service;
    configure(alone_service);
    alone_service.sends_ahead = false;
    FakeSystem system;
    const std::vector<Looked> alone = LookUpEach(messages, [&](Text& call, Text& name) {
      LookupFirstName(alone_service, system, call, name);
    });

    FakeCallbook service;
    configure(service);
    ListedSenders ahead;
    ahead.calls = messages;
    c.told(ahead.calls);
    std::vector<Looked> together;
    {
      SenderLookups lookups(service, system, ahead);
      together = LookUpEach(messages, [&](Text& call, Text& name) { lookups.Lookup(call, name); });
    }
    EXPECT_EQ(together, alone);
    ASSERT_EQ(service.calls.size(), alone_service.calls.size());
    for (std::size_t i = 0; i < service.calls.size(); ++i) {
      EXPECT_EQ(service.calls[i].request, alone_service.calls[i].request) << i;
      EXPECT_EQ(service.calls[i].function_word, alone_service.calls[i].function_word) << i;
    }
    EXPECT_EQ(service.most_ahead, c.most_ahead);
    EXPECT_EQ(service.dropped > 0, c.drops);
    EXPECT_TRUE(service.ahead.empty());
    EXPECT_FALSE(service.collected_out_of_order);
    if (!service.sends_ahead) {
      EXPECT_EQ(ahead.asked, 0);
    }
  }
}

// Known absent, a number is not asked at all: the call and the name stay, and the lookups
// sent ahead before the service went are dropped.
TEST(SenderLookups, ANumberKnownAbsentIsNotAsked) {
  FakeCallbook service;
  service.present = true;
  service.sends_ahead = true;
  service.names["N1ABC"] = "john";
  FakeSystem system;
  ListedSenders ahead;
  ahead.calls = std::vector<std::string>(30, "n1abc");
  SenderLookups lookups(service, system, ahead);
  Text call = "n1abc", name;
  lookups.Lookup(call, name);
  EXPECT_EQ(name, "John");
  ASSERT_EQ(service.ahead.size(), SenderLookups::kWindow);
  service.known_absent = true;
  const std::size_t asked = service.calls.size();
  for (int message = 0; message < 3; ++message) {
    call = "n1abc", name = "Ann";
    lookups.Lookup(call, name);
    EXPECT_EQ(call, "n1abc");
    EXPECT_EQ(name, "Ann");
  }
  EXPECT_EQ(service.calls.size(), asked);
  EXPECT_EQ(service.dropped, SenderLookups::kWindow);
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
