/*
 * Checks the reply AnswerFor gives to a request made of a 16-bit word, a block of bytes and the
 * size of the reply area. The fixture fills a scratch database and, for the kMemory parameter,
 * copies it into a MemoryCallbook. Ask goes through names(), so the same expectations run against
 * both sources. A reply is judged by its word and by the exact bytes of its area.
 */
#include "callbookd/answer.h"

#include <gtest/gtest.h>

#include <string>

#include "callbookd/memory_callbook.h"
#include "callbookd/store.h"
#include "callbookd/wire_client.h"
#include "test_support.h"

namespace callbookd {
namespace {

// The high byte of the request words answered here; the low byte picks the function, so 0x9901 is
// function 1 of number 0x99.
constexpr std::uint8_t kId = 0x99;

using testing::NameQueryBlock;
using testing::NameRecord;

enum class Source { kDatabase, kMemory };

// The same answers whether the names come from the database or from its copy in memory.
class CallbookdAnswer : public ::testing::TestWithParam<Source> {
 protected:
  CallbookdAnswer() : store_(scratch_.File("callbook.db")) {
    {
      Store::Batch batch(store_);
      batch.Put("N0CALL", "John");
      batch.Put("K0ABC", "mary ann");
      batch.Put("W0XYZ", "Maximilianus");  // 12 letters: one too many for the field
      batch.Put("N0CALL/P", "Pete");
      batch.Put("K0EVIL", "\r\n/EX\r\nSP X");  // as sqlite3 could put it there
      batch.Put("K0ESC", "\x1b[2J\x1a");
      batch.Commit();
    }
    // A call stored as a blob, as sqlite3 could put it there, is one no text query matches.
    SqliteDatabase owned(scratch_.File("callbook.db"));
    // Raw SQL lets CAST store the call as a blob. It runs before the copy below is made, so both
    // sources start from the same rows.
    EXPECT_EQ(owned.Open(owned.path(), SQLITE_OPEN_READWRITE), SQLITE_OK);
    EXPECT_EQ(owned.Execute("INSERT INTO callbook VALUES(CAST('K0BLOB' AS BLOB), 'Bob')"),
              SQLITE_OK);
    if (GetParam() == Source::kMemory) {
      memory_.emplace(store_);
      EXPECT_TRUE(memory_->FinishCopy());
    }
  }

  // memory_ is engaged only for kMemory. The cast gives both arms of the conditional one type,
  // which Store and MemoryCallbook do not have by themselves.
  NameSource& names() { return memory_ ? static_cast<NameSource&>(*memory_) : store_; }

  Answer Ask(std::uint16_t word, const std::string& block, std::uint32_t area) {
    return AnswerFor(names(), kId, word, block, area);
  }

  trackr::testing::ScratchDir scratch_;
  Store store_;
  std::optional<MemoryCallbook> memory_;
};

TEST_P(CallbookdAnswer, PresenceTestAnswersOneInTheLowByte) {
  Answer answer = Ask(0x9900, "", 0);
  EXPECT_EQ(answer.word, 0x9901);
  EXPECT_EQ(answer.area, "");

  Answer other = AnswerFor(names(), 0x9A, 0x9A00, "", 0);
  EXPECT_EQ(other.word, 0x9A01);
}

TEST_P(CallbookdAnswer, PreliminaryQueryGivesTheVersionPaddedToTheArea) {
  Answer answer = Ask(0x9901, "\x03", 100);
  EXPECT_EQ(answer.word, 0x9901);
  ASSERT_EQ(answer.area.size(), 100u);
  EXPECT_EQ(answer.area.substr(0, kVersionText.size()), kVersionText);
  EXPECT_EQ(answer.area.find_first_not_of(' ', kVersionText.size()), std::string::npos);

  // The area size also cuts: 4 bytes leave "call", the start of the version text, and 0 bytes
  // leave nothing.
  EXPECT_EQ(Ask(0x9901, "\x03", 4).area, "call");
  EXPECT_EQ(Ask(0x9901, "\x03", 0).area, "");
}

TEST_P(CallbookdAnswer, NameQueryRecordHoldsCallAndUpperCaseName) {
  struct Case {
    std::string queried;
    std::string expected_call;
    std::string expected_name;
  };
  const Case cases[] = {
      {"N0CALL", "N0CALL", "JOHN"},
      {"K0ABC", "K0ABC", "MARY ANN"},     // the blank inside the name stays
      {"W0XYZ", "W0XYZ", "MAXIMILIANU"},  // cut at 11
      {"n0call", "N0CALL", "JOHN"},       // matched and answered upper case
      {"N0CALL/P", "N0CALL/P", "PETE"},
      {"K0EVIL", "K0EVIL", ""},  // control bytes: no name
      {"K0ESC", "K0ESC", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.queried);
    Answer answer = Ask(0x9901, NameQueryBlock(c.queried), 600);
    EXPECT_EQ(answer.word, 0x9901);
    EXPECT_EQ(answer.area, NameRecord(c.expected_call, c.expected_name));
  }
}

TEST_P(CallbookdAnswer, NameQueryCallEndsAtBlankOrZero) {
  // The call starts at offset 6. The explicit lengths keep the zero bytes, where a plain literal
  // would end after its first byte: 1 + 4 + 1 + 6 + 1 + 2 = 15 here, and 12 without the zero and
  // XX.
  EXPECT_EQ(Ask(0x9901, std::string("\x04\0\0\0\0?N0CALL\0XX", 15), 600).area,
            NameRecord("N0CALL", "JOHN"));
  // No padding at all: the call runs to the end of the block.
  EXPECT_EQ(Ask(0x9901, std::string("\x04\0\0\0\0?N0CALL", 12), 600).area,
            NameRecord("N0CALL", "JOHN"));
}

TEST_P(CallbookdAnswer, UnknownOrEmptyCallGetsBlanks) {
  // N0CAL is only the start of a stored call, and the three-byte block ends before offset 6, where
  // a call would begin. These still count as queries that were understood, so the area is filled
  // with blanks, not left empty.
  for (const std::string& block :
       {NameQueryBlock("K9ZZZ"), NameQueryBlock("N0CAL"), NameQueryBlock(""),
        NameQueryBlock("K0BLOB"), std::string("\x04\0\0", 3),
        NameQueryBlock(std::string(80, 'N'))}) {
    Answer answer = Ask(0x9901, block, 600);
    EXPECT_EQ(answer.word, 0x9901);
    EXPECT_EQ(answer.area, std::string(600, ' '));
  }
}

TEST_P(CallbookdAnswer, NameRecordNeverExceedsTheReplyArea) {
  const std::string full = NameRecord("N0CALL", "JOHN");
  // 72 and 599 cut the record short; 601 and 4096 still give 600 bytes, as the record is not
  // padded to a larger area.
  for (std::uint32_t area : {0u, 1u, 72u, 599u, 600u, 601u, 4096u}) {
    SCOPED_TRACE(area);
    EXPECT_EQ(Ask(0x9901, NameQueryBlock("N0CALL"), area).area,
              full.substr(0, std::min<std::size_t>(area, 600)));
  }
  EXPECT_EQ(Ask(0x9901, NameQueryBlock("K9ZZZ"), 10).area, std::string(10, ' '));
}

TEST_P(CallbookdAnswer, OtherNumbersAndFunctionsComeBackUnanswered) {
  struct Case {
    const char* what;
    std::uint16_t word;
    std::string block;
  };
  const Case cases[] = {
      {"presence test for another number", 0x9A00, ""},
      {"name query for another number", 0x0001, NameQueryBlock("N0CALL")},
      {"unknown function", 0x9902, NameQueryBlock("N0CALL")},
      {"function 0xFF", 0x99FF, ""},
      {"query of an unknown kind", 0x9901, std::string("\x05\0\0\0\0?N0CALL", 12)},
      {"query without a block", 0x9901, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Answer answer = Ask(c.word, c.block, 600);
    // The word comes back as sent. For the two 0x9901 cases an answered query would carry the same
    // word, so only the empty area tells them apart.
    EXPECT_EQ(answer.word, c.word);
    EXPECT_EQ(answer.area, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Sources, CallbookdAnswer,
                         ::testing::Values(Source::kDatabase, Source::kMemory),
                         [](const auto& info) {
                           return info.param == Source::kDatabase ? "Database" : "Memory";
                         });

}  // namespace
}  // namespace callbookd
