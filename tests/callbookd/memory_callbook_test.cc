#include "callbookd/memory_callbook.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "callbookd/store.h"
#include "test_support.h"

namespace callbookd {
namespace {

using namespace std::chrono_literals;

// A database knowing N0CALL, and an import's own connection to it.
class MemoryCallbookTest : public ::testing::Test {
 protected:
  MemoryCallbookTest() : path_(scratch_.File("callbook.db")), store_(path_) {
    Import({{"N0CALL", "John"}});
  }

  void Import(std::initializer_list<std::pair<const char*, const char*>> entries) {
    Store importer(path_);
    Store::Batch batch(importer);
    for (const auto& [call, name] : entries) batch.Put(call, name);
    batch.Commit();
  }

  trackr::testing::ScratchDir scratch_;
  std::string path_;
  Store store_;
};

TEST_F(MemoryCallbookTest, AnImportReachesTheLookupsAfterTheNextCheck) {
  MemoryCallbook names(store_, MemoryCallbook::kMaxBytes, 0ms);  // a check on every lookup
  ASSERT_TRUE(names.FinishCopy());
  EXPECT_EQ(names.FirstName("n0call"), "John");

  Import({{"K0NEW", "Ann"}, {"N0CALL", "Johnny"}});
  // At once, from the database, while the fresh copy is made...
  EXPECT_EQ(names.FirstName("K0NEW"), "Ann");
  EXPECT_EQ(names.FirstName("N0CALL"), "Johnny");
  // ...and from that copy once it is there.
  EXPECT_TRUE(names.FinishCopy());
  EXPECT_EQ(names.FirstName("K0NEW"), "Ann");
  EXPECT_EQ(names.FirstName("N0CALL"), "Johnny");
  EXPECT_EQ(names.FirstName("K9ZZZ"), std::nullopt);
}

// Between checks the copy answers, not the database: it does not see the import yet.
TEST_F(MemoryCallbookTest, BetweenChecksTheCopyAnswers) {
  MemoryCallbook names(store_, MemoryCallbook::kMaxBytes, 1h);
  ASSERT_TRUE(names.FinishCopy());
  Import({{"K0NEW", "Ann"}});
  EXPECT_EQ(names.FirstName("K0NEW"), std::nullopt);
  EXPECT_EQ(names.FirstName("N0CALL"), "John");
}

TEST_F(MemoryCallbookTest, ACallbookTooLargeForMemoryIsAnsweredFromTheDatabase) {
  MemoryCallbook names(store_, 1000, 0ms);
  EXPECT_FALSE(names.FinishCopy());
  EXPECT_EQ(names.FirstName("N0CALL"), "John");
  Import({{"K0NEW", "Ann"}});
  EXPECT_EQ(names.FirstName("K0NEW"), "Ann");
  EXPECT_FALSE(names.FinishCopy());
}

}  // namespace
}  // namespace callbookd
