#include "callbook/samapi.h"

#include <gtest/gtest.h>

#include "platform/run_error.h"

namespace trackr {
namespace {

TEST(MultiplexIdFrom, Table) {
  const struct {
    const char* samapi;
    int id;
  } cases[] = {
      {"", 0x99},       {"153", 0x99},    {" 153", 0x99},   {"&H99", 0x99},    {"&h99", 0x99},
      {"153.4", 0x99},  {"1", 0x01},      {"255.4", 0xFF},  {"0.3", 0x00},     {"0.5", 0x00},
      {"1.5", 0x02},    {"152.5", 152},   {"&HFFFF", 0x99}, {"-7", 0x99},      {"ABC", 0x99},
      {"0", 0x99},      {"&O231", 0x99},  {"&231", 0x99},   {"1 5 3", 0x99},   {"\t\n153", 0x99},
      {"1.53E2", 0x99}, {"15.3d1", 0x99}, {"153xyz", 0x99}, {"+153", 0x99},    {"1e", 1},
      {"&H7FFF0", -1},  {"&HFF", 0xFF},   {".5e1", 5},      {"1\r5\r3", 0x99},
  };
  for (const auto& c : cases) {
    if (c.id < 0) {
      EXPECT_THROW(MultiplexIdFrom(c.samapi), RunError) << c.samapi;
      continue;
    }
    EXPECT_EQ(MultiplexIdFrom(c.samapi), c.id) << '"' << c.samapi << '"';
  }
}

TEST(MultiplexIdFrom, OverflowBeforeAnyServiceCall) {
  for (const char* samapi : {"256", "255.5", "8388607", "1E30"}) {
    try {
      MultiplexIdFrom(samapi);
      ADD_FAILURE() << samapi;
    } catch (const RunError& error) {
      EXPECT_EQ(error.code(), 6) << samapi;
    }
  }
}

TEST(NumberFromText, ReadsLikeVal) {
  EXPECT_FLOAT_EQ(NumberFromText("&HFFFF"), -1);
  EXPECT_FLOAT_EQ(NumberFromText("&H8000"), -32768);
  EXPECT_FLOAT_EQ(NumberFromText("&O17"), 15);
  EXPECT_FLOAT_EQ(NumberFromText("&17"), 15);
  EXPECT_FLOAT_EQ(NumberFromText("-2.5E-1"), -0.25f);
  EXPECT_FLOAT_EQ(NumberFromText("12.5.6"), 12.5f);
  EXPECT_FLOAT_EQ(NumberFromText("."), 0);
  EXPECT_FLOAT_EQ(NumberFromText("\r153"), 0);  // a leading CR is not skipped
}

// What --multiplex accepts: the reading takes the text whole.
TEST(ReadsWhole, ANumberAndNothingElse) {
  const struct {
    const char* text;
    bool whole;
  } cases[] = {
      {"153", true},   {" 154 ", true},  {"&H9A", true}, {"&h9a", true},  {"&O232", true},
      {"1 5 3", true},  // blanks inside are ignored, as SAMAPI's reading does
      {"153.0", true}, {"1.5E2", true},  {"0x9A", false}, {"154abc", false}, {"", false},
      {"&H", false},   {"+", false},     {"ABC", false},  {"&HZZ", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadsWhole(c.text), c.whole) << '"' << c.text << '"';
}

}  // namespace
}  // namespace trackr
