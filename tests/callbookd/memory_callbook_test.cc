#include "callbookd/memory_callbook.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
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
    Import(path_, entries);
  }
  static void Import(const std::string& path,
                     std::initializer_list<std::pair<const char*, const char*>> entries) {
    Store importer(path);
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

// `mv new.db callbook.db`: the next Recheck opens the new file, once nothing else reads the old
// one's log (which would then be left for the new file to read as its own).
TEST_F(MemoryCallbookTest, ADatabaseRenamedOverIsFollowedOnceNothingReadsTheOldOne) {
  MemoryCallbook names(store_, MemoryCallbook::kMaxBytes, 1h);
  ASSERT_TRUE(names.FinishCopy());
  Import({{"K0OLD", "Olga"}});  // pages in the old file's log
  const std::string fresh = scratch_.File("new.db");
  Import(fresh, {{"W0NEW", "Bob"}});
  Store reader(path_);
  ASSERT_EQ(std::rename(fresh.c_str(), path_.c_str()), 0);

  bool visited = false;
  reader.ForEachEntry([&](std::string_view, std::string_view) {
    visited = true;
    names.Recheck();
    EXPECT_EQ(names.FirstName("W0NEW"), std::nullopt);
    EXPECT_EQ(names.FirstName("N0CALL"), "John");
    return false;
  });
  ASSERT_TRUE(visited);

  names.Recheck();
  EXPECT_EQ(names.FirstName("W0NEW"), "Bob");
  EXPECT_EQ(names.FirstName("K0OLD"), std::nullopt);
  EXPECT_TRUE(names.FinishCopy());
  EXPECT_EQ(names.FirstName("W0NEW"), "Bob");
  EXPECT_EQ(names.FirstName("N0CALL"), std::nullopt);
}

// A CSV renamed over the database by mistake: no lookup answers, each saying why, until a
// database is there again; while the path names nothing, the open file answers.
TEST_F(MemoryCallbookTest, AFileThatIsNoDatabaseFailsTheLookupsUntilADatabaseReplacesIt) {
  MemoryCallbook names(store_, MemoryCallbook::kMaxBytes, 1h);
  ASSERT_TRUE(names.FinishCopy());
  const std::string other = scratch_.File("other");
  ASSERT_EQ(std::remove(path_.c_str()), 0);
  names.Recheck();
  EXPECT_EQ(names.FirstName("N0CALL"), "John");

  trackr::testing::WriteFileBytes(other, "call,first_name\nN0CALL,John\n");
  ASSERT_EQ(std::rename(other.c_str(), path_.c_str()), 0);
  const std::string why = "(" + path_ + "): file is not a database";
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    try {
      names.Recheck();
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(why), std::string::npos) << error.what();
    }
    EXPECT_THROW(names.FirstName("N0CALL"), std::runtime_error);
  }

  Import(other, {{"W0NEW", "Bob"}});
  ASSERT_EQ(std::rename(other.c_str(), path_.c_str()), 0);
  names.Recheck();
  EXPECT_EQ(names.FirstName("W0NEW"), "Bob");
  EXPECT_TRUE(names.FinishCopy());
  EXPECT_EQ(names.FirstName("W0NEW"), "Bob");
}

}  // namespace
}  // namespace callbookd
