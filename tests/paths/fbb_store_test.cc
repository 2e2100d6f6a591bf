// Debian fbb's own store, read from a copy of a real board's (tests/paths/fixtures/fbb-tree,
// made by capture_fbb_store.py): N0USR's message to ECHO (no routing lines: the board adds its
// own only when it sends a message on), a bulletin from G0ABC imported with two routing lines,
// and the board's own "unknown route" notice.
#include "trackr-paths/store/fbb_store.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "test_support.h"

namespace paths {
namespace {

using trackr::testing::ScratchDir;
using trackr::testing::SourcePath;
using trackr::testing::WriteFileBytes;

const std::string kFixtures = SourcePath("tests/paths/fixtures/");
const std::string kTree = kFixtures + "fbb-tree";

TEST(FbbStore, IsFoundFromTheTreeItsVarOrItsMailDirectory) {
  for (const std::string& given :
       {kTree, kTree + "/var", kTree + "/var/", kTree + "/var/mail", kTree + "/var/mail/"}) {
    SCOPED_TRACE(given);
    std::optional<FbbStoreLayout> layout = FindFbbStore(given);
    ASSERT_TRUE(layout.has_value());
    EXPECT_EQ(std::filesystem::equivalent(layout->mail, kTree + "/var/mail"), true);
    EXPECT_EQ(std::filesystem::equivalent(layout->index, kTree + "/var/dirmes.sys"), true);
  }
  EXPECT_FALSE(FindFbbStore(kTree + "/var/mail/mail1").has_value());
  EXPECT_FALSE(FindFbbStore(kFixtures).has_value());
}

TEST(FbbStore, GivesEachMessageWithTheIndexsSenderTitleAndBid) {
  std::optional<FbbStoreLayout> layout = FindFbbStore(kTree);
  ASSERT_TRUE(layout.has_value());
  std::vector<Unparsed> problems;
  FbbStoreReader reader(*layout, problems);
  EXPECT_TRUE(problems.empty());
  const auto& entries = reader.entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].file, layout->mail + "/mail1/m_000101.mes");
  EXPECT_EQ(entries[0].size, 32u);
  EXPECT_EQ(entries[0].record.sender, "N0USR");
  EXPECT_EQ(entries[0].record.title, "Route check");
  EXPECT_EQ(entries[0].record.bid, "101_N0BBS");
  EXPECT_EQ(entries[2].record.number, 103);
  EXPECT_EQ(entries[2].record.title, "*** UNKNOWN ROUTE ***");

  RawMessage message;
  FbbStoreReader::Read(entries[1], message);
  EXPECT_EQ(message.sender, "G0ABC");
  EXPECT_EQ(message.title, "Path check");
  EXPECT_EQ(message.bid, "123_GB7XYZ");
  ASSERT_EQ(message.routing.size(), 2u);
  EXPECT_EQ(message.routing[0].number, 1);
  EXPECT_EQ(message.routing[0].text,
            "R:241124/0927Z @:GB7XYZ.#24.GBR.EU #:123 [Lamanva] $:123_GB7XYZ");
  EXPECT_EQ(message.routing[1].text, "R:241124/0900Z 55@GB7AAA.#23.GBR.EU BPQ6.0.24");
  FbbStoreReader::Read(entries[0], message);
  EXPECT_TRUE(message.routing.empty());
}

// Without the index the files are read alone, by number; an index that is no index is named.
TEST(FbbStore, WithoutAnIndexTheFilesAreReadByNumber) {
  for (bool broken_index : {false, true}) {
    SCOPED_TRACE(broken_index ? "broken index" : "no index");
    ScratchDir dir;
    std::filesystem::copy(kTree + "/var/mail", dir.File("mail"),
                          std::filesystem::copy_options::recursive);
    if (broken_index) WriteFileBytes(dir.File("dirmes.sys"), std::string(222, 'x'));
    std::optional<FbbStoreLayout> layout = FindFbbStore(dir.File("mail"));
    ASSERT_TRUE(layout.has_value());
    std::vector<Unparsed> problems;
    FbbStoreReader reader(*layout, problems);
    if (broken_index) {
      ASSERT_EQ(problems.size(), 1u);
      EXPECT_EQ(problems[0].file, layout->index);
      EXPECT_EQ(problems[0].text, "not an fbb index this reads");
    } else {
      EXPECT_TRUE(problems.empty());
    }
    ASSERT_EQ(reader.entries().size(), 3u);
    EXPECT_EQ(reader.entries()[1].record.number, 102);
    EXPECT_EQ(reader.entries()[1].record.sender, "");
    EXPECT_EQ(reader.entries()[2].file, dir.File("mail") + "/mail3/m_000103.mes");
  }
}

// The layout with four-byte numbers, as the package's documentation gives it: a header record
// and two messages, one of them unused (type 0).
TEST(FbbStore, ReadsTheDocumentedIndexLayoutToo) {
  ScratchDir dir;
  std::string index(3 * 194, '\0');
  auto put = [&](std::size_t record, std::size_t at, const std::string& text) {
    index.replace(record * 194 + at, text.size(), text);
  };
  put(0, 2, std::string("\x07", 1));
  put(1, 0, "BN");
  put(1, 2, std::string("\x07\0\0\0", 4));
  put(1, 62, "G0ABC");
  put(1, 76, "7_GB7XYZ");
  put(1, 89, "Old layout");
  put(2, 1, "K");
  put(2, 2, std::string("\x06\0\0\0", 4));
  WriteFileBytes(dir.File("dirmes.sys"), index);
  std::vector<FbbRecord> records;
  ASSERT_TRUE(ReadFbbIndex(dir.File("dirmes.sys"), records));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].number, 7);
  EXPECT_EQ(records[0].sender, "G0ABC");
  EXPECT_EQ(records[0].bid, "7_GB7XYZ");
  EXPECT_EQ(records[0].title, "Old layout");
}

}  // namespace
}  // namespace paths
