// LinBPQ's own store, read from a copy of a real board's (tests/paths/fixtures/bpq-tree, made by
// capture_bpq_store.py): the sysop's notice of a new user, N0USR's two messages to ECHO (no
// routing lines: the board writes its own only when it sends a message on) and a message from
// G0ABC imported with two routing lines.
#include "trackr-paths/store/bpq_store.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "test_support.h"

namespace paths {
namespace {

namespace fs = std::filesystem;

using trackr::testing::ReadFileBytes;
using trackr::testing::ScratchDir;
using trackr::testing::SourcePath;
using trackr::testing::WriteFileBytes;

const std::string kFixtures = SourcePath("tests/paths/fixtures/");
const std::string kTree = kFixtures + "bpq-tree";

// Where the index's fields are, to write records the board did not.
constexpr std::size_t kRecord = 308, kType = 0, kStatus = 1, kNumber = 2, kSender = 62, kBid = 76,
                      kFlags = 154;

// A copy of the fixture's tree whose index and files a test may change.
class TreeCopy {
 public:
  TreeCopy() { fs::copy(kTree, tree(), fs::copy_options::recursive); }
  std::string tree() const { return dir_.File("bpq"); }
  std::string index() const { return tree() + "/DIRMES.SYS"; }
  std::string mail() const { return tree() + "/Mail"; }
  // Writes `bytes` over the index at `at` in record `record`.
  void Put(std::size_t record, std::size_t at, const std::string& bytes) const {
    std::string index_bytes = ReadFileBytes(index());
    index_bytes.replace(record * kRecord + at, bytes.size(), bytes);
    WriteFileBytes(index(), index_bytes);
  }
  BpqStoreReader Reader(std::vector<Unparsed>& problems) const {
    std::optional<BpqStoreLayout> layout = FindBpqStore(tree());
    EXPECT_TRUE(layout.has_value());
    return BpqStoreReader(layout.value_or(BpqStoreLayout{}), problems);
  }

 private:
  ScratchDir dir_;
};

std::vector<std::int64_t> Numbers(const BpqStoreReader& reader) {
  std::vector<std::int64_t> numbers;
  for (const auto& entry : reader.entries()) numbers.push_back(entry.record.number);
  return numbers;
}

std::vector<std::string> Routing(const RawMessage& message) {
  std::vector<std::string> texts;
  for (const NumberedLine& line : message.routing) {
    texts.push_back(std::to_string(line.number) + " " + line.text);
  }
  return texts;
}

TEST(BpqStore, IsFoundFromTheBoardsDirectoryOrItsMailDirectory) {
  for (const std::string& given : {kTree, kTree + "/", kTree + "/Mail", kTree + "/Mail/"}) {
    SCOPED_TRACE(given);
    std::optional<BpqStoreLayout> layout = FindBpqStore(given);
    ASSERT_TRUE(layout.has_value());
    EXPECT_TRUE(fs::equivalent(layout->mail, kTree + "/Mail"));
    EXPECT_TRUE(fs::equivalent(layout->index, kTree + "/DIRMES.SYS"));
  }
  // Without the index, a Mail directory that holds messages; with it, one that holds none.
  ScratchDir dir;
  fs::create_directories(dir.File("empty/Mail"));
  fs::create_directories(dir.File("fresh/Mail"));
  WriteFileBytes(dir.File("fresh/DIRMES.SYS"), "");
  fs::create_directories(dir.File("copy"));
  fs::copy(kTree + "/Mail", dir.File("copy/Mail"));
  EXPECT_TRUE(FindBpqStore(dir.File("fresh")).has_value());
  std::optional<BpqStoreLayout> copy = FindBpqStore(dir.File("copy/Mail"));
  ASSERT_TRUE(copy.has_value());
  EXPECT_EQ(copy->mail, dir.File("copy/Mail"));
  EXPECT_EQ(copy->index, "");
  for (const std::string& none :
       {kFixtures, dir.File("empty"), dir.File("empty/Mail"), kFixtures + "fbb-tree",
        kFixtures + "fbb-tree/var", kFixtures + "fbb-tree/var/mail/mail1"}) {
    EXPECT_FALSE(FindBpqStore(none).has_value()) << none;
  }
}

TEST(BpqStore, GivesEachMessageWithTheIndexsSenderTitleAndBid) {
  std::optional<BpqStoreLayout> layout = FindBpqStore(kTree);
  ASSERT_TRUE(layout.has_value());
  std::vector<Unparsed> problems;
  BpqStoreReader reader(*layout, problems);
  EXPECT_TRUE(problems.empty());
  const auto& entries = reader.entries();
  ASSERT_EQ(Numbers(reader), (std::vector<std::int64_t>{1, 2, 3, 4}));
  EXPECT_EQ(entries[0].file, layout->mail + "/m_000001.mes");
  EXPECT_EQ(entries[0].size, 61u);
  EXPECT_EQ(entries[0].record.sender, "SYSTEM");
  EXPECT_EQ(entries[0].record.title, "New User N0USR");
  EXPECT_EQ(entries[0].record.bid, "1_N0BPQ");

  RawMessage message;
  BpqStoreReader::Read(entries[2], message);
  EXPECT_EQ(message.line, 0);
  EXPECT_EQ(message.sender, "G0ABC");
  EXPECT_EQ(message.title, "Path check");
  EXPECT_EQ(message.bid, "123_GB7XYZ");
  EXPECT_EQ(
      Routing(message),
      (std::vector<std::string>{"1 R:261230/0927Z @:GB7XYZ.#24.GBR.EU #:123 [Lamanva] $:123_GB7XYZ",
                                "2 R:261230/0900Z 55@GB7AAA.#23.GBR.EU BPQ6.0.24"}));
  BpqStoreReader::Read(entries[1], message);
  EXPECT_EQ(message.sender, "N0USR");
  EXPECT_EQ(message.bid, "2_N0BPQ");
  EXPECT_TRUE(message.routing.empty());
}

// The fields as the board takes them when it loads its index: a record of type 0 or number 0
// passed over, a sender cut at an "@"; the BID in upper case, as an export's send line is read.
// A message of the index whose file is gone is left out.
TEST(BpqStore, ReadsTheIndexAsTheBoardLoadsIt) {
  TreeCopy copy;
  copy.Put(1, kType, std::string(1, '\0'));
  copy.Put(2, kNumber, std::string(4, '\0'));
  copy.Put(3, kSender, std::string("g0abc@\0", 7));
  copy.Put(3, kBid, std::string("123_gb7xyz\0", 11));
  fs::remove(copy.mail() + "/m_000004.mes");
  std::vector<Unparsed> problems;
  BpqStoreReader reader = copy.Reader(problems);
  EXPECT_TRUE(problems.empty());
  ASSERT_EQ(Numbers(reader), std::vector<std::int64_t>{3});
  EXPECT_EQ(reader.entries()[0].record.sender, "G0ABC");
  EXPECT_EQ(reader.entries()[0].record.bid, "123_GB7XYZ");
}

// An index of another layout is named and no message is read: read without it they would be
// known by other keys, and every message seen twice once the index reads again.
TEST(BpqStore, AnIndexOfAnotherLayoutIsNamedAndNoMessageRead) {
  const struct {
    const char* name;
    std::size_t record, at;
    std::string bytes;
  } cases[] = {
      {"an older format", 0, kStatus, "\x01"},
      {"a type that is no letter", 2, kType, "?"},
      {"a number below zero", 3, kNumber, "\xff\xff\xff\xff"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TreeCopy copy;
    copy.Put(c.record, c.at, c.bytes);
    std::vector<Unparsed> problems;
    BpqStoreReader reader = copy.Reader(problems);
    EXPECT_TRUE(reader.entries().empty());
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].file, copy.index());
    EXPECT_EQ(problems[0].line, 0);
    EXPECT_EQ(problems[0].text, "not a LinBPQ index this reads");
  }
}

// The board writes its index anew from the start on every change: while it does, the file ends
// in part of a record, or is empty. The whole records are read, and the messages not yet in
// them are left for the next ingest.
TEST(BpqStore, AnIndexBeingWrittenGivesItsWholeRecords) {
  for (std::size_t size : {std::size_t{0}, kRecord / 2, 3 * kRecord + 100}) {
    SCOPED_TRACE(size);
    TreeCopy copy;
    fs::resize_file(copy.index(), size);
    std::vector<Unparsed> problems;
    BpqStoreReader reader = copy.Reader(problems);
    EXPECT_TRUE(problems.empty());
    const std::vector<std::int64_t> whole =
        size > kRecord ? std::vector<std::int64_t>{1, 2} : std::vector<std::int64_t>{};
    EXPECT_EQ(Numbers(reader), whole);
  }
}

// Without the index, every message file of the Mail directory by number, and nothing else.
TEST(BpqStore, WithoutAnIndexTheFilesAreReadByNumber) {
  ScratchDir dir;
  fs::copy(kTree + "/Mail", dir.File("Mail"));
  fs::rename(dir.File("Mail/m_000003.mes"), dir.File("Mail/m_1000003.mes"));
  fs::create_directory(dir.File("Mail/Restart"));
  WriteFileBytes(dir.File("Mail/m_000005.mes.bak"), "R:261231/0700Z @:X\r\n");
  WriteFileBytes(dir.File("Mail/m_x.mes"), "R:261231/0700Z @:X\r\n");
  std::optional<BpqStoreLayout> layout = FindBpqStore(dir.File("Mail"));
  ASSERT_TRUE(layout.has_value());
  std::vector<Unparsed> problems;
  BpqStoreReader reader(*layout, problems);
  EXPECT_TRUE(problems.empty());
  ASSERT_EQ(Numbers(reader), (std::vector<std::int64_t>{1, 2, 4, 1000003}));
  EXPECT_EQ(reader.entries()[3].file, dir.File("Mail/m_1000003.mes"));
  EXPECT_EQ(reader.entries()[3].size, 146u);
  RawMessage message;
  BpqStoreReader::Read(reader.entries()[3], message);
  EXPECT_EQ(message.sender, "");
  EXPECT_EQ(message.bid, "");
  EXPECT_EQ(message.routing.size(), 2u);
}

// A message the board took in by B2 forwarding is kept with its B2 header: its routing lines
// open the text after the header's empty line, where the board's export of it starts.
TEST(BpqStore, AB2MessagesRoutingLinesFollowItsHeader) {
  const std::string header =
      "MID: 123_GB7XYZ\r\nDate: 2026/12/30 09:27\r\nType: Private\r\nFrom: G0ABC\r\n"
      "To: ECHO\r\nSubject: Path check\r\nMbo: GB7XYZ\r\nBody: 146\r\n";
  const std::string text = ReadFileBytes(kTree + "/Mail/m_000003.mes");
  const struct {
    const char* name;
    bool b2;
    std::string file;
    std::vector<std::string> routing;
  } cases[] = {
      {"B2",
       true,
       header + "\r\n" + text,
       {"10 R:261230/0927Z @:GB7XYZ.#24.GBR.EU #:123 [Lamanva] $:123_GB7XYZ",
        "11 R:261230/0900Z 55@GB7AAA.#23.GBR.EU BPQ6.0.24"}},
      {"B2 with no empty line after its header", true, header, {}},
      {"a header in a message that is not B2", false, header + "\r\n" + text, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TreeCopy copy;
    if (c.b2) copy.Put(3, kFlags, "\x01");
    WriteFileBytes(copy.mail() + "/m_000003.mes", c.file);
    std::vector<Unparsed> problems;
    BpqStoreReader reader = copy.Reader(problems);
    ASSERT_EQ(reader.entries().size(), 4u);
    EXPECT_EQ(reader.entries()[2].record.b2, c.b2);
    RawMessage message;
    BpqStoreReader::Read(reader.entries()[2], message);
    EXPECT_EQ(Routing(message), c.routing);
  }
}

}  // namespace
}  // namespace paths
