/*
 * Table tests of how setting text becomes a multiplex number. NumberFromText reads a number from
 * the start of the text, MultiplexIdFrom turns such text into a byte or falls back to 0x99, and
 * ReadsWhole tells whether the text is a number with nothing left over.
 */
#include "callbook_protocol/multiplex.h"

#include <gtest/gtest.h>

namespace callbook_protocol {
namespace {

// -1: out of range, which the protocol reports and leaves to the caller.
TEST(MultiplexIdFrom, Table) {
  // Halves round to the even neighbour: 0.5 gives 0, 1.5 gives 2 and 152.5 gives 152. The range is
  // judged after rounding, so 255.4 fits and 255.5 does not. A plain 0 falls back to 0x99, yet 0.3
  // yields 0.
  const struct {
    const char* samapi;
    int id;
  } cases[] = {
      {"", 0x99},       {"153", 0x99},    {" 153", 0x99},   {"&H99", 0x99},    {"&h99", 0x99},
      {"153.4", 0x99},  {"1", 0x01},      {"255.4", 0xFF},  {"0.3", 0x00},     {"0.5", 0x00},
      {"1.5", 0x02},    {"152.5", 152},   {"&HFFFF", 0x99}, {"-7", 0x99},      {"ABC", 0x99},
      {"0", 0x99},      {"&O231", 0x99},  {"&231", 0x99},   {"1 5 3", 0x99},   {"\t\n153", 0x99},
      {"1.53E2", 0x99}, {"15.3d1", 0x99}, {"153xyz", 0x99}, {"+153", 0x99},    {"1e", 1},
      {"&H7FFF0", -1},  {"&HFF", 0xFF},   {".5e1", 5},      {"1\r5\r3", 0x99}, {"256", -1},
      {"255.5", -1},    {"8388607", -1},  {"1E30", -1},     {"&O200000", -1},
  };
  for (const auto& c : cases) {
    std::optional<std::uint8_t> id = MultiplexIdFrom(c.samapi);
    if (c.id < 0) {
      EXPECT_FALSE(id) << '"' << c.samapi << '"';
      continue;
    }
    // ASSERT, not EXPECT, because the next line dereferences the optional.
    ASSERT_TRUE(id) << '"' << c.samapi << '"';
    EXPECT_EQ(*id, c.id) << '"' << c.samapi << '"';
  }
}

TEST(NumberFromText, ReadsLikeVal) {
  // Hex and octal are read as signed 16-bit values: &H8000 is 32768 - 65536 = -32768.
  const struct {
    const char* text;
    float number;
  } cases[] = {
      {"&HFFFF", -1},    {"&H8000", -32768}, {"&O17", 15}, {"&17", 15}, {"-2.5E-1", -0.25f},
      {"12.5.6", 12.5f}, {".", 0},           {"\r153", 0},  // a leading CR is not skipped
  };
  for (const auto& c : cases) {
    std::optional<float> number = NumberFromText(c.text);
    ASSERT_TRUE(number) << '"' << c.text << '"';
    EXPECT_FLOAT_EQ(*number, c.number) << '"' << c.text << '"';
  }
  // Both texts are 65536, one more than 16 bits hold, and give no number.
  EXPECT_FALSE(NumberFromText("&H10000"));
  EXPECT_FALSE(NumberFromText("&O200000"));
}

// What --multiplex accepts: the reading takes the text whole.
TEST(ReadsWhole, ANumberAndNothingElse) {
  const struct {
    const char* text;
    bool whole;
  } cases[] = {
      {"153", true},       {" 154 ", true},   {"&H9A", true},  {"&h9a", true},
      {"&O232", true},     {"1 5 3", true},  // blanks inside are ignored, as SAMAPI's reading does
      {"153.0", true},     {"1.5E2", true},   {"0x9A", false}, {"154abc", false},
      {"", false},         {"&H", false},     {"+", false},    {"ABC", false},
      {"&HZZ", false},     {"&H10000", true},  // whole, and out of range
      {"&H10000Z", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadsWhole(c.text), c.whole) << '"' << c.text << '"';
}

}  // namespace
}  // namespace callbook_protocol
