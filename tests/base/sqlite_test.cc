/*
 * Drives the SQLite wrapper against real database files in a scratch directory. One test sends
 * values through a reused insert and reads them back with a select; the other provokes failures
 * and checks the message, the system's reason and the thrown error.
 */
#include "base/sqlite.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace trackr {
namespace {

using testing::ScratchDir;

TEST(Sqlite, BindsAnEmptyTextAsTextAndReadsItBack) {
  ScratchDir dir;
  SqliteDatabase db(dir.File("t.db"));
  ASSERT_EQ(db.Open(db.path(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE), SQLITE_OK);
  ASSERT_EQ(db.Execute("CREATE TABLE t(a TEXT NOT NULL, b INTEGER)"), SQLITE_OK);
  SqliteStatement insert = db.Prepare("INSERT INTO t VALUES(?1, ?2)", SQLITE_PREPARE_PERSISTENT);
  ASSERT_TRUE(insert);
  // An empty view need not point anywhere; NOT NULL refuses it if it is bound as NULL.
  insert.BindText(1, std::string_view());
  insert.BindInt64(2, -5);
  ASSERT_EQ(insert.StepOnce(), SQLITE_DONE);
  EXPECT_EQ(db.Changes(), 1);
  // Binds again with no reset in between, which works only if StepOnce leaves the statement reset:
  // SQLite refuses to bind to one still stepped. The length 3 is given because a view made from
  // the bare literal would stop at the zero byte.
  insert.BindText(1, std::string_view("a\0b", 3));
  // Too large for 32 bits, so a narrowed bind or read would show.
  insert.BindInt64(2, 1LL << 40);
  ASSERT_EQ(insert.StepOnce(), SQLITE_DONE);

  // Ordering by b fixes the rows: -5 comes before 2^40.
  SqliteStatement select = db.Prepare("SELECT a, typeof(a), b FROM t ORDER BY b");
  ASSERT_EQ(select.Step(), SQLITE_ROW);
  EXPECT_EQ(select.TextColumn(0), "");
  EXPECT_EQ(select.TextColumn(1), "text");
  EXPECT_EQ(select.Int64Column(2), -5);
  ASSERT_EQ(select.Step(), SQLITE_ROW);
  EXPECT_EQ(select.TextColumn(0), std::string_view("a\0b", 3));
  EXPECT_EQ(select.Int64Column(2), 1LL << 40);
  EXPECT_EQ(select.Step(), SQLITE_DONE);
}

TEST(Sqlite, AFailureNamesTheOperationTheFileAndWhy) {
  ScratchDir dir;
  SqliteDatabase db(dir.File("t.db"));
  ASSERT_EQ(db.Open(db.path(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE), SQLITE_OK);
  // A failed Prepare gives a false statement and does not throw; Fail then reports the error the
  // connection still holds.
  EXPECT_FALSE(db.Prepare("SELECT * FROM missing"));
  try {
    db.Fail("read");
    FAIL() << "no throw";
  } catch (const SqliteError& error) {
    EXPECT_EQ(std::string(error.what()), "read(" + db.path() + "): no such table: missing");
  }

  // SQLite says only "unable to open database file"; the system says why.
  SqliteDatabase missing(dir.File("no/such/dir/t.db"));
  // SQLITE_OPEN_CREATE makes the file but not the directories above it.
  EXPECT_EQ(missing.Open(missing.path(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE),
            SQLITE_CANTOPEN);
  EXPECT_STREQ(missing.Message(), "unable to open database file");
  EXPECT_EQ(missing.Reason(), "No such file or directory");
  EXPECT_EQ(SqliteDatabase("x.db").Reason(), "out of memory");  // never opened: no handle
}

}  // namespace
}  // namespace trackr
