/*
 * Fills a NameTable through Add and reads it back through Find, which must return the stored name
 * or nothing. One test tries awkward keys and near misses; the other checks that growth loses no
 * entry and that memory stays bounded.
 */
#include "callbookd/name_table.h"

#include <gtest/gtest.h>

#include <string>

namespace callbookd {
namespace {

using namespace std::string_literals;

TEST(NameTable, FindsEachCallByteForByte) {
  NameTable table;
  EXPECT_FALSE(table.Find("N0CALL"));  // empty
  // The `s` suffix keeps the NUL inside "A\0B", so that name is three bytes long; a plain literal
  // would end at "A".
  const struct {
    std::string call, name;
  } entries[] = {
      {"N0CALL", "John"},  {"N0CALL/P", "Pete"}, {"K0ABC", "mary ann"},           {"K0NONE", ""},
      {"K0ZERO", "A\0B"s}, {"", "nobody"},       {std::string(300, 'W'), "Long"},
  };
  for (const auto& entry : entries) table.Add(entry.call, entry.name);
  table.Add("N0CALL", "Johnny");  // the first stays
  EXPECT_EQ(table.size(), std::size(entries));

  for (const auto& entry : entries) {
    SCOPED_TRACE(entry.call);
    auto name = table.Find(entry.call);
    ASSERT_TRUE(name);
    EXPECT_EQ(*name, entry.name);
  }
  // "N0CALL/" lies between the stored "N0CALL" and "N0CALL/P", so neither a prefix nor an
  // extension may count as a match.
  for (const char* unknown : {"n0call", "N0CAL", "N0CALL/", "K0ABC ", "K9ZZZ"}) {
    EXPECT_FALSE(table.Find(unknown)) << unknown;
  }
}

// Growing keeps every entry where it can be found.
TEST(NameTable, HoldsFiftyThousandCalls) {
  NameTable table;
  auto call = [](int i) { return "K" + std::to_string(i) + "X"; };
  for (int i = 0; i < 50000; ++i) table.Add(call(i), "N" + std::to_string(i));
  table.ShrinkToFit();
  EXPECT_EQ(table.size(), 50000u);
  for (int i = 0; i < 50000; ++i) {
    auto name = table.Find(call(i));
    ASSERT_TRUE(name) << call(i);
    ASSERT_EQ(*name, "N" + std::to_string(i));
  }
  EXPECT_FALSE(table.Find(call(50000)));
  // Far below what a map of strings would take (some 100 bytes a call).
  EXPECT_LT(table.bytes(), 50000u * 40);
}

}  // namespace
}  // namespace callbookd
