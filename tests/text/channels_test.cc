#include "text/channels.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "fakes/fake_files.h"
#include "platform/real_files.h"
#include "platform/run_error.h"
#include "platform/unique_fd.h"
#include "test_support.h"

namespace trackr {
namespace {

using testing::CodeOf;

// The same rules must hold on the in-memory files and on a real directory.
class Disk {
 public:
  virtual ~Disk() = default;
  virtual FileSystem& files() = 0;
  virtual void Put(const std::string& name, const std::string& bytes) = 0;
  virtual std::string Get(const std::string& name) = 0;
  virtual bool Has(const std::string& name) = 0;
  virtual void MakeReadOnly(const std::string& name) = 0;
  // Another program writes the file in place, keeping it the same file, some time later.
  virtual void Overwrite(const std::string& name, const std::string& bytes) = 0;
  virtual void Remove(const std::string& name) = 0;
};

class FakeDisk : public Disk {
 public:
  FileSystem& files() override { return files_; }
  void Put(const std::string& name, const std::string& bytes) override {
    files_.AddFile(name, bytes);
  }
  std::string Get(const std::string& name) override { return files_.Contents(name).value(); }
  bool Has(const std::string& name) override { return files_.Exists(name); }
  void MakeReadOnly(const std::string& name) override { files_.SetReadOnly(name, true); }
  void Overwrite(const std::string& name, const std::string& bytes) override {
    files_.Overwrite(name, bytes);
  }
  void Remove(const std::string& name) override { files_.RemoveFile(name); }

 private:
  FakeFileSystem files_;
};

class RealDisk : public Disk {
 public:
  RealDisk() : previous_(std::filesystem::current_path().string()) {
    if (chdir(scratch_.path().c_str()) != 0) throw std::runtime_error("chdir failed");
  }
  ~RealDisk() override {
    if (chdir(previous_.c_str()) != 0) std::abort();
  }
  FileSystem& files() override { return files_; }
  void Put(const std::string& name, const std::string& bytes) override {
    testing::WriteFileBytes(name, bytes);
  }
  std::string Get(const std::string& name) override { return testing::ReadFileBytes(name); }
  bool Has(const std::string& name) override { return testing::FileExists(name); }
  void MakeReadOnly(const std::string& name) override {
    if (chmod(name.c_str(), 0444) != 0) throw std::runtime_error("chmod failed");
  }
  void Overwrite(const std::string& name, const std::string& bytes) override {
    UniqueFd fd(::open(name.c_str(), O_WRONLY | O_CLOEXEC));
    if (!fd.valid() || ::pwrite(fd.get(), bytes.data(), bytes.size(), 0) !=
                           static_cast<ssize_t>(bytes.size())) {
      throw std::runtime_error("overwrite failed");
    }
    // A second later than now: within one clock tick no file system can tell two writes apart.
    timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) + 1, 0}};
    if (::futimens(fd.get(), times) != 0) throw std::runtime_error("futimens failed");
  }
  void Remove(const std::string& name) override {
    if (::unlink(name.c_str()) != 0) throw std::runtime_error("unlink failed");
  }

 private:
  testing::ScratchDir scratch_;
  std::string previous_;
  RealFileSystem files_;
};

enum class DiskKind { kFake, kReal };

class ChannelsTest : public ::testing::TestWithParam<DiskKind> {
 protected:
  ChannelsTest()
      : disk_(GetParam() == DiskKind::kFake ? std::unique_ptr<Disk>(new FakeDisk)
                                            : std::unique_ptr<Disk>(new RealDisk)),
        channels_(disk_->files()) {}

  // Every line of a file, read until the end test says it is over.
  std::vector<std::string> ReadAllLines(const std::string& bytes) {
    disk_->Put("IN.TXT", bytes);
    channels_.OpenForInput("IN.TXT", 1);
    std::vector<std::string> lines;
    while (!channels_.AtEnd(1)) lines.push_back(channels_.ReadLine(1));
    channels_.CloseChannel(1);
    return lines;
  }

  std::string AppendLine(const std::string& initial, const std::string& line) {
    disk_->Put("OUT.TXT", initial);
    channels_.OpenForAppend("OUT.TXT", 2);
    channels_.WriteLine(2, line);
    channels_.CloseChannel(2);
    return disk_->Get("OUT.TXT");
  }

  std::unique_ptr<Disk> disk_;
  Channels channels_;
};

using Lines = std::vector<std::string>;

TEST_P(ChannelsTest, LineReadingRule) {
  const struct {
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"A\r\nB", {"A", "B"}},
      {"A\r\nB\r\n", {"A", "B"}},
      {"A\r\r\n", {"A", ""}},
      {"A\rB\r", {"A", "B"}},
      {"A\nB\r\n", {"A\nB"}},
      {"A\n\rB\r", {"A\n\rB"}},
      {"A\n\n\rB\r\rC", {"A\n\n\rB", "", "C"}},
      {"\nA\r\n", {"\nA"}},
      {"A\nB\nC\n", {"A\nB\nC\n"}},
      {std::string("A\0B\r\n", 5), {"AB"}},
      {std::string("\0\0\r\nX", 5), {"", "X"}},
      {"A\r\n\x1a"
       "B\r\n",
       {"A"}},
      {"\x1a"
       "A",
       {}},
      {"", {}},
      {"\"q\",\xe9\r\n", {"\"q\",\xe9"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ReadAllLines(c.bytes), c.lines) << ::testing::PrintToString(c.bytes);
}

TEST_P(ChannelsTest, EndTestAndReadingPastTheEnd) {
  disk_->Put("IN.TXT", "A\r\nB");
  channels_.OpenForInput("IN.TXT", 1);
  EXPECT_FALSE(channels_.AtEnd(1));
  EXPECT_EQ(channels_.ReadLine(1), "A");
  EXPECT_FALSE(channels_.AtEnd(1));
  EXPECT_EQ(channels_.ReadLine(1), "B");
  EXPECT_TRUE(channels_.AtEnd(1));
  EXPECT_EQ(CodeOf([&] { channels_.ReadLine(1); }), 62);
  EXPECT_TRUE(channels_.AtEnd(1));
}

TEST_P(ChannelsTest, ALineLongerThanTheTextLimitIsRefused) {
  disk_->Put("IN.TXT", std::string(32767, 'x') + "\r\n" + std::string(32768, 'y'));
  channels_.OpenForInput("IN.TXT", 1);
  EXPECT_EQ(channels_.ReadLine(1).size(), 32767u);
  EXPECT_EQ(CodeOf([&] { channels_.ReadLine(1); }), 5);
}

// Where each line ends in the file, for a reader that must not fail on a long line: every
// line end rule as ReadLine has it, and a line end or a long line across the 64 KiB blocks.
TEST_P(ChannelsTest, LinesOfAnyLengthAndTheOffsetAfterEach) {
  using Read = std::vector<std::pair<std::string, std::int64_t>>;
  const std::string block_end(65535, 'b');
  const struct {
    std::string bytes;
    Read lines;
  } cases[] = {
      {"A\r\nB", {{"A", 3}, {"B", 4}}},
      {"A\r\r\nB\r", {{"A", 2}, {"", 4}, {"B", 6}}},
      {"A\n\rB\r\n", {{"A\n\rB", 6}}},
      {std::string("A\r\0\nB\r\n", 7), {{"A", 2}, {"\nB", 7}}},
      {"A\r\nB\x1a"
       "C\r\n",
       {{"A", 3}, {"B", 4}}},
      {std::string(40000, 'x') + "\r\nB\r\n", {{std::string(32767, 'x'), 40002}, {"B", 40005}}},
      {block_end + "\r\nC", {{std::string(32767, 'b'), 65537}, {"C", 65538}}},
      {std::string(70000, 'y') + "\r", {{std::string(32767, 'y'), 70001}}},
  };
  for (const auto& c : cases) {
    disk_->Put("In Put.txt", c.bytes);
    channels_.OpenPathForInput("In Put.txt", 1);
    Read lines;
    std::string line;
    while (!channels_.AtEnd(1)) {
      channels_.ReadLineOfAnyLength(1, line);
      lines.emplace_back(line, channels_.InputOffset(1));
    }
    EXPECT_EQ(lines, c.lines) << ::testing::PrintToString(c.bytes.substr(0, 20));
    EXPECT_EQ(CodeOf([&] { channels_.ReadLineOfAnyLength(1, line); }), 62);
    channels_.CloseChannel(1);
  }
}

// A path a user typed names one file: no other letter case, no wildcard rule.
TEST_P(ChannelsTest, AnExactPathIsOpenedAsItStands) {
  disk_->Put("echo.in", "x\r\n");
  EXPECT_EQ(CodeOf([&] { channels_.OpenPathForInput("ECHO.IN", 1); }), 53);
  EXPECT_EQ(CodeOf([&] { channels_.OpenPathForInput("", 1); }), 53);
  disk_->Put("e*.in", "y\r\n");
  channels_.OpenPathForInput("e*.in", 1);
  EXPECT_EQ(channels_.ReadLine(1), "y");
  EXPECT_EQ(CodeOf([&] { channels_.OpenPathForInput("echo.in", 1); }), 55);
  channels_.CloseChannel(1);
}

TEST_P(ChannelsTest, AppendRule) {
  EXPECT_EQ(AppendLine("", "X"), "X\r\n");
  EXPECT_EQ(AppendLine("A\r\n", "X"), "A\r\nX\r\n");
  EXPECT_EQ(AppendLine("A\r\n\x1a", "X"), "A\r\nX\r\n");
  // A Ctrl-Z 10 bytes before the end: the new text covers 3 of them, the rest stay.
  EXPECT_EQ(AppendLine("A\x1a"
                       "123456789",
                       "X"),
            "AX\r\n3456789");
  // A Ctrl-Z further back than 128 bytes is data.
  std::string old = "\x1a" + std::string(128, 'a');
  EXPECT_EQ(AppendLine(old, "X"), old + "X\r\n");
  // Only the first Ctrl-Z of the last 128 bytes counts.
  EXPECT_EQ(AppendLine("A\x1a\x1a", "X"), "AX\r\n");
}

// Between two appends of one run another program may change the file. The second append must
// find what is there then, and start at its Ctrl-Z, however little it changed.
TEST_P(ChannelsTest, AppendsFollowAFileThatChangedBetweenThem) {
  struct Case {
    const char* change;
    std::function<void(Disk&)> apply;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"untouched", [](Disk&) {}, "A\r\nB\r\n"},
      {"removed", [](Disk& disk) { disk.Remove("OUT.TXT"); }, "B\r\n"},
      {"removed and made again", [](Disk& disk) {
         disk.Remove("OUT.TXT");
         disk.Put("OUT.TXT", "new\x1a");
       }, "newB\r\n"},
      {"grown", [](Disk& disk) { disk.Put("OUT.TXT", "A\r\nmore\x1a"); }, "A\r\nmoreB\r\n"},
      {"cut", [](Disk& disk) { disk.Put("OUT.TXT", "\x1a"); }, "B\r\n"},
      {"rewritten at the same size", [](Disk& disk) { disk.Overwrite("OUT.TXT", "Z\x1a\n"); },
       "ZB\r\n"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.change);
    if (disk_->Has("OUT.TXT")) disk_->Remove("OUT.TXT");
    channels_.OpenForAppend("OUT.TXT", 2);
    channels_.WriteLine(2, "A");
    channels_.CloseChannel(2);
    test.apply(*disk_);
    channels_.OpenForAppend("OUT.TXT", 2);
    channels_.WriteLine(2, "B");
    channels_.CloseChannel(2);
    EXPECT_EQ(disk_->Get("OUT.TXT"), test.expected);
  }
}

TEST_P(ChannelsTest, AppendCreatesAMissingFileAndRefusesAReadOnlyOne) {
  channels_.OpenForAppend("NEW.TXT", 2);
  channels_.WriteText(2, "ab");
  channels_.WriteLine(2, "");
  channels_.CloseChannel(2);
  EXPECT_EQ(disk_->Get("NEW.TXT"), "ab\r\n");

  disk_->Put("RO.TXT", "keep");
  disk_->MakeReadOnly("RO.TXT");
  EXPECT_EQ(CodeOf([&] { channels_.OpenForAppend("RO.TXT", 2); }), 75);
  EXPECT_EQ(CodeOf([&] { channels_.OpenForOutput("RO.TXT", 2); }), 75);
  EXPECT_EQ(CodeOf([&] { channels_.WriteLine(2, "x"); }), 52);  // the channel stayed closed
  EXPECT_EQ(CodeOf([&] { channels_.DeleteFiles("RO.TXT"); }), 75);
  EXPECT_EQ(disk_->Get("RO.TXT"), "keep");
  channels_.OpenForInput("RO.TXT", 1);  // reading a read-only file is fine
}

TEST_P(ChannelsTest, OutputEmptiesAnExistingFile) {
  disk_->Put("OUT.TXT", "old contents");
  channels_.OpenForOutput("OUT.TXT", 2);
  channels_.CloseChannel(2);
  EXPECT_EQ(disk_->Get("OUT.TXT"), "");
}

TEST_P(ChannelsTest, FileLengthIncludesPendingOutput) {
  channels_.OpenForOutput("OUT.TXT", 6);
  channels_.WriteLine(6, "12345");
  EXPECT_EQ(channels_.FileLength(6), 7);
  channels_.CloseChannel(6);
}

TEST_P(ChannelsTest, ChannelAndModeRules) {
  disk_->Put("A.TXT", "a\r\n");
  disk_->Put("B.TXT", "b\r\n");
  channels_.OpenForInput("A.TXT", 1);
  EXPECT_EQ(CodeOf([&] { channels_.OpenForInput("B.TXT", 1); }), 55);
  // One file on two input channels is allowed; with an output channel it is not.
  channels_.OpenForInput("A.TXT", 2);
  EXPECT_EQ(CodeOf([&] { channels_.OpenForAppend("A.TXT", 3); }), 55);
  EXPECT_EQ(CodeOf([&] { channels_.OpenForOutput("a.txt", 3); }), 55);
  EXPECT_EQ(CodeOf([&] { channels_.DeleteFiles("A.TXT"); }), 55);
  EXPECT_EQ(CodeOf([&] { channels_.WriteLine(1, "x"); }), 54);
  EXPECT_EQ(CodeOf([&] { channels_.ReadLine(4); }), 52);
  EXPECT_EQ(CodeOf([&] { channels_.AtEnd(4); }), 52);
  EXPECT_EQ(CodeOf([&] { channels_.FileLength(4); }), 52);
  channels_.OpenForAppend("C.TXT", 3);
  EXPECT_EQ(CodeOf([&] { channels_.AtEnd(3); }), 54);
  EXPECT_EQ(CodeOf([&] { channels_.ReadLine(3); }), 62);
  channels_.CloseChannel(9);  // not open: nothing happens
  channels_.CloseAll();
  EXPECT_EQ(CodeOf([&] { channels_.ReadLine(1); }), 52);
}

TEST_P(ChannelsTest, OpenFailures) {
  EXPECT_EQ(CodeOf([&] { channels_.OpenForInput("MISSING.TXT", 1); }), 53);
  EXPECT_EQ(CodeOf([&] { channels_.OpenForAppend("NODIR/X.OUT", 2); }), 76);
  EXPECT_EQ(CodeOf([&] { channels_.OpenForInput("NODIR/X.IN", 1); }), 76);
  EXPECT_EQ(CodeOf([&] { channels_.OpenForInput("E*.IN", 1); }), 53);
  EXPECT_FALSE(disk_->Has("NODIR"));
}

TEST_P(ChannelsTest, NamesFindFilesWhateverTheirCase) {
  disk_->Put("echo.in", "x\r\n");
  channels_.OpenForInput("ECHO.IN", 1);
  EXPECT_EQ(channels_.ReadLine(1), "x");
  channels_.CloseAll();
  // A new file keeps the name as it was given.
  channels_.OpenForAppend("ECHO.OUT", 2);
  channels_.CloseAll();
  EXPECT_TRUE(disk_->Has("ECHO.OUT"));
  channels_.OpenForAppend("echo.out", 2);
  channels_.WriteLine(2, "y");
  channels_.CloseAll();
  EXPECT_EQ(disk_->Get("ECHO.OUT"), "y\r\n");
  EXPECT_FALSE(disk_->Has("echo.out"));
}

TEST_P(ChannelsTest, ExistenceTestAndDeletion) {
  disk_->Put("ECHO.IN", "");
  disk_->Put("EXTRA.IN", "");
  disk_->Put(".HIDDEN.IN", "");
  EXPECT_EQ(channels_.FindFirstFile("ECHO.IN"), "ECHO.IN");
  EXPECT_EQ(channels_.FindFirstFile("echo.in"), "ECHO.IN");
  EXPECT_EQ(channels_.FindFirstFile("E*.IN"), "ECHO.IN");
  EXPECT_EQ(channels_.FindFirstFile("?XTRA.*"), "EXTRA.IN");
  EXPECT_EQ(channels_.FindFirstFile(".HIDDEN.IN"), "");
  EXPECT_EQ(channels_.FindFirstFile("NOPE.IN"), "");
  EXPECT_EQ(channels_.FindFirstFile("NODIR/ECHO.IN"), "");
  channels_.DeleteFiles("E*.IN");
  EXPECT_FALSE(disk_->Has("ECHO.IN"));
  EXPECT_FALSE(disk_->Has("EXTRA.IN"));
  EXPECT_TRUE(disk_->Has(".HIDDEN.IN"));
  EXPECT_EQ(CodeOf([&] { channels_.DeleteFiles("ECHO.IN"); }), 53);
  // Named exactly, a hidden file is deleted too.
  channels_.DeleteFiles(".hidden.in");
  EXPECT_FALSE(disk_->Has(".HIDDEN.IN"));
}

TEST_P(ChannelsTest, DirectoriesAreNeverFiles) {
  if (GetParam() == DiskKind::kFake) {
    static_cast<FakeFileSystem&>(disk_->files()).AddDirectory("ECHO.IN");
  } else {
    ASSERT_EQ(mkdir("ECHO.IN", 0755), 0);
  }
  EXPECT_EQ(channels_.FindFirstFile("ECHO.IN"), "");
  EXPECT_EQ(channels_.FindFirstFile("*.IN"), "");
  EXPECT_NE(CodeOf([&] { channels_.OpenForInput("ECHO.IN", 1); }), 0);
  EXPECT_EQ(CodeOf([&] { channels_.DeleteFiles("ECHO.IN"); }), 53);
}

TEST_P(ChannelsTest, DirectoryPartsAreFoundWhateverTheirCase) {
  if (GetParam() == DiskKind::kFake) {
    static_cast<FakeFileSystem&>(disk_->files()).AddDirectory("bbs");
  } else {
    ASSERT_EQ(mkdir("bbs", 0755), 0);
  }
  disk_->Put("bbs/sysop.in", "hi\r\n");
  EXPECT_EQ(channels_.FindFirstFile("BBS/SYSOP.IN"), "sysop.in");
  EXPECT_EQ(channels_.FindFirstFile("BBS\\SYSOP.IN"), "sysop.in");
  channels_.OpenForAppend("BBS/SYSOP.OUT", 2);
  channels_.CloseAll();
  EXPECT_TRUE(disk_->Has("bbs/SYSOP.OUT"));
}

// A FIFO under a file's name: opening it for reading would wait for a writer that never comes.
TEST_P(ChannelsTest, AFifoIsNoFileAndHoldsNothingUp) {
  if (GetParam() == DiskKind::kFake) {
    static_cast<FakeFileSystem&>(disk_->files()).AddDevice("ECHO.IN");
    static_cast<FakeFileSystem&>(disk_->files()).AddDevice("ECHO.OUT");
  } else {
    ASSERT_EQ(mkfifo("ECHO.IN", 0644), 0);
    ASSERT_EQ(mkfifo("ECHO.OUT", 0644), 0);
  }
  EXPECT_EQ(CodeOf([&] { channels_.OpenForInput("ECHO.IN", 1); }), 75);
  EXPECT_EQ(CodeOf([&] { channels_.OpenForAppend("ECHO.OUT", 2); }), 75);
  EXPECT_EQ(CodeOf([&] { channels_.OpenForOutput("ECHO.OUT", 2); }), 75);
}

INSTANTIATE_TEST_SUITE_P(Disks, ChannelsTest, ::testing::Values(DiskKind::kFake, DiskKind::kReal),
                         [](const auto& info) {
                           return info.param == DiskKind::kFake ? "Fake" : "Real";
                         });

TEST(ChannelsOnFakes, AFailedWriteClosesTheChannelAndRaises61) {
  FakeFileSystem files;
  Channels channels(files);
  channels.OpenForAppend("OUT.TXT", 2);
  channels.WriteLine(2, "line");
  files.FailOperation(1, 61);
  EXPECT_EQ(CodeOf([&] { channels.CloseChannel(2); }), 61);
  EXPECT_EQ(CodeOf([&] { channels.WriteLine(2, "more"); }), 52);
}

}  // namespace
}  // namespace trackr
