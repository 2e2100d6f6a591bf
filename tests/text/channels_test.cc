#include "text/channels.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/unique_fd.h"
#include "core_support.h"
#include "fakes/fake_files.h"
#include "platform/real_files.h"
#include "platform/run_error.h"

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
  // Another program writes bytes in place at `offset` and puts the time stamps back as they were.
  virtual void WriteInPlace(const std::string& name, std::size_t offset,
                            const std::string& bytes) = 0;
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
  void WriteInPlace(const std::string& name, std::size_t offset,
                    const std::string& bytes) override {
    std::string data = files_.Contents(name).value();
    files_.Overwrite(name, data.replace(offset, bytes.size(), bytes));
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
    if (!fd.valid() ||
        ::pwrite(fd.get(), bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
      throw std::runtime_error("overwrite failed");
    }
    // A second later than now: within one clock tick no file system can tell two writes apart.
    timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) + 1, 0}};
    if (::futimens(fd.get(), times) != 0) throw std::runtime_error("futimens failed");
  }
  void WriteInPlace(const std::string& name, std::size_t offset,
                    const std::string& bytes) override {
    struct stat before;
    UniqueFd fd(::open(name.c_str(), O_WRONLY | O_CLOEXEC));
    if (!fd.valid() || ::fstat(fd.get(), &before) != 0 ||
        ::pwrite(fd.get(), bytes.data(), bytes.size(), static_cast<off_t>(offset)) !=
            static_cast<ssize_t>(bytes.size())) {
      throw std::runtime_error("write in place failed");
    }
    timespec times[2] = {before.st_atim, before.st_mtim};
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

  std::string AppendLine(const std::string& initial, const std::string& line,
                         std::string_view unit_end = kAnyLine) {
    disk_->Put("OUT.TXT", initial);
    channels_.OpenForAppend("OUT.TXT", 2, unit_end);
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
  EXPECT_EQ(AppendLine("A\r\n\x1a"
                       "123456789",
                       "X"),
            "A\r\nX\r\n3456789");
  // A Ctrl-Z further back than 128 bytes is data.
  std::string old = "\x1a" + std::string(126, 'a') + "\r\n";
  EXPECT_EQ(AppendLine(old, "X"), old + "X\r\n");
  // Only the first Ctrl-Z of the last 128 bytes counts.
  EXPECT_EQ(AppendLine("A\r\n\x1a\x1a", "X"), "A\r\nX\r\n");
}

// What a failure that could not take its text back, or a power cut, left: data that ends in
// part of a unit. The new unit starts where the last whole one ended, and nothing of the part
// stays behind it.
TEST_P(ChannelsTest, AppendingAfterPartOfAUnit) {
  const std::string reply = "SP N0A < N0HOST\r\nhi\r\n/EX\r\n";
  const std::string no_line_end(70000, 'a');
  const struct {
    const char* situation;
    std::string initial;
    std::string_view unit_end;
    std::string expected;
  } cases[] = {
      {"part of a line of a reply", reply + "You", kReplyEndLine, reply + "X\r\n"},
      {"whole lines of a reply", reply + "SP N0B < N0HOST\r\nTrackr reply\r\n", kReplyEndLine,
       reply + "X\r\n"},
      {"part of a reply before a Ctrl-Z and older bytes",
       reply + "You\x1a"
               "leftover",
       kReplyEndLine, reply + "X\r\n"},
      {"a reply file that starts with its end line", "/EX\r\nYou", kReplyEndLine, "/EX\r\nX\r\n"},
      {"an end line that is no line of its own", "A/EX\r\n", kReplyEndLine, "A/EX\r\nX\r\n"},
      {"whole replies", reply + reply, kReplyEndLine, reply + reply + "X\r\n"},
      // The Ctrl-Z opens the last 128 bytes: the bytes before it are read to judge them.
      {"a Ctrl-Z first in the last 128 bytes, after a whole reply",
       reply + "\x1a" + std::string(127, 'z'), kReplyEndLine,
       reply + "X\r\n" + std::string(125, 'z')},
      {"part of an entry", "E1\r\n---\r\nE2 part", kAnyLine, "E1\r\n---\r\nX\r\n"},
      {"a line cut after its CR", "E1\r\nE2\r", kAnyLine, "E1\r\nX\r\n"},
      {"no line end in the last 64 KiB", no_line_end, kAnyLine, no_line_end + "\r\nX\r\n"},
      {"a line end only further back", "E1\r\n" + no_line_end, kAnyLine,
       "E1\r\n" + no_line_end + "\r\nX\r\n"},
      {"no end line in the last 64 KiB, after a line end", "text\r\n", kReplyEndLine,
       "text\r\nX\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AppendLine(c.initial, "X", c.unit_end), c.expected) << c.situation;
  }
}

// Another program marks the end of the data with a Ctrl-Z written in place and puts the time
// stamps back: size and time are as this run's last append left them, yet the next append
// starts at the Ctrl-Z.
TEST_P(ChannelsTest, ACtrlZWrittenInPlaceIsFoundWhateverSizeAndTimeSay) {
  channels_.OpenForAppend("OUT.TXT", 2);
  channels_.WriteLine(2, "one");
  channels_.WriteLine(2, "two");
  channels_.CloseChannel(2);
  disk_->WriteInPlace("OUT.TXT", 5, "\x1a");
  channels_.OpenForAppend("OUT.TXT", 2);
  channels_.WriteLine(2, "three");
  channels_.CloseChannel(2);
  EXPECT_EQ(disk_->Get("OUT.TXT"), "one\r\nthree\r\n");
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
      {"removed and made again",
       [](Disk& disk) {
         disk.Remove("OUT.TXT");
         disk.Put("OUT.TXT", "new\r\n\x1a");
       },
       "new\r\nB\r\n"},
      {"grown", [](Disk& disk) { disk.Put("OUT.TXT", "A\r\nmore\r\n\x1a"); }, "A\r\nmore\r\nB\r\n"},
      {"cut", [](Disk& disk) { disk.Put("OUT.TXT", "\x1a"); }, "B\r\n"},
      {"rewritten at the same size", [](Disk& disk) { disk.Overwrite("OUT.TXT", "\r\n\x1a"); },
       "\r\nB\r\n"},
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

TEST_P(ChannelsTest, SyncFileLeavesFileAndChannelAsTheyWere) {
  disk_->Put("ECHO.OUT", "reply\r\n");
  channels_.SyncFile("echo.out", 2);
  EXPECT_EQ(disk_->Get("ECHO.OUT"), "reply\r\n");
  channels_.OpenForAppend("ECHO.OUT", 2);  // closed again
  channels_.CloseChannel(2);
  EXPECT_EQ(CodeOf([&] { channels_.SyncFile("MISSING.OUT", 2); }), 53);
  EXPECT_EQ(CodeOf([&] { channels_.ReadLine(2); }), 52);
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

// A file that an open made goes again when the open fails after making it, or writing to it
// fails: left empty, it would pass for a log with its header, a reply file with its reply. A
// file that was there before, or that another program put under the name meanwhile, stays.
TEST(ChannelsOnFakes, AFileMadeForAFailedOpenOrWriteGoesAgain) {
  const struct {
    const char* situation;
    std::function<void(FakeFileSystem&, Channels&)> run;
    int code;
    std::optional<std::string> left;  // OUT.TXT after it
  } cases[] = {
      {"the open fails after making it (its fstat)",
       [](FakeFileSystem& files, Channels& channels) {
         files.FailOperation(2, 57);  // open, fstat
         channels.OpenForAppend("OUT.TXT", 2);
       },
       57, std::nullopt},
      {"the same for output",
       [](FakeFileSystem& files, Channels& channels) {
         files.FailOperation(2, 57);
         channels.OpenForOutput("OUT.TXT", 6);
       },
       57, std::nullopt},
      {"its first write fails",
       [](FakeFileSystem& files, Channels& channels) {
         channels.OpenForOutput("OUT.TXT", 6);
         channels.WriteLine(6, "header");
         files.LimitGrowth(3);
         channels.CloseChannel(6);
       },
       61, std::nullopt},
      {"its close fails",
       [](FakeFileSystem& files, Channels& channels) {
         channels.OpenForAppend("OUT.TXT", 2);
         channels.WriteLine(2, "reply");
         files.FailOperation(2, 57);  // write, close
         channels.CloseChannel(2);
       },
       57, std::nullopt},
      {"writing to a file that was there fails",
       [](FakeFileSystem& files, Channels& channels) {
         files.AddFile("OUT.TXT", "");
         channels.OpenForAppend("OUT.TXT", 2);
         channels.WriteLine(2, "reply");
         files.FailOperation(1, 61);
         channels.CloseChannel(2);
       },
       61, ""},
      {"another program's file took the name meanwhile",
       [](FakeFileSystem& files, Channels& channels) {
         channels.OpenForAppend("OUT.TXT", 2);
         files.RemoveFile("OUT.TXT");
         files.AddFile("OUT.TXT", "theirs");
         channels.WriteLine(2, "reply");
         files.FailOperation(1, 61);
         channels.CloseChannel(2);
       },
       61, "theirs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.situation);
    FakeFileSystem files;
    Channels channels(files);
    EXPECT_EQ(CodeOf([&] { c.run(files, channels); }), c.code);
    EXPECT_EQ(files.Contents("OUT.TXT"), c.left);
    EXPECT_EQ(CodeOf([&] { channels.WriteLine(2, "x"); }), 52);  // closed either way
  }
}

// A write that fails part way is taken back, even when taking it back fails too at first; when
// it fails every time, the part left behind is cut by the next append.
TEST(ChannelsOnFakes, ACutBackThatFailsIsTriedAgainAndAPartLeftIsCutLater) {
  const std::string old =
      "old\r\n\x1a"
      "leftover";
  for (int failures : {1, 2, 3}) {
    SCOPED_TRACE(std::to_string(failures) + " cut-backs failing");
    FakeFileSystem files;
    Channels channels(files);
    files.AddFile("OUT.TXT", old);
    channels.OpenForAppend("OUT.TXT", 2);
    channels.WriteLine(2, "You ran into the next reply");
    files.LimitGrowth(3);
    files.FailOperation(2, 57, failures);  // the write, then the truncates
    EXPECT_EQ(CodeOf([&] { channels.CloseChannel(2); }), 61);
    if (failures < 3) {
      EXPECT_EQ(files.Contents("OUT.TXT"), old);
    } else {
      EXPECT_EQ(files.Contents("OUT.TXT"), "old\r\nYou ran into");
    }
    files.LimitGrowth(-1);
    channels.OpenForAppend("OUT.TXT", 2);
    channels.WriteLine(2, "next");
    channels.CloseChannel(2);
    EXPECT_EQ(files.Contents("OUT.TXT"), failures < 3 ? "old\r\nnext\r\nver" : "old\r\nnext\r\n");
  }
}

// A path that cannot be examined is not a missing file: its cause's code, not 53.
TEST(ChannelsOnFakes, AFailedStatIsNoMissingFile) {
  FakeFileSystem files;
  Channels channels(files);
  files.AddFile("ECHO.IN", "x\r\n");
  files.FailStat("ECHO.IN", 57);
  EXPECT_EQ(CodeOf([&] { channels.DeleteFiles("ECHO.IN"); }), 57);
  EXPECT_EQ(CodeOf([&] { channels.FindFirstFile("ECHO.IN"); }), 57);
  EXPECT_TRUE(files.Exists("ECHO.IN"));
  files.FailStat("ECHO.IN", 0);
  channels.DeleteFiles("ECHO.IN");
  EXPECT_FALSE(files.Exists("ECHO.IN"));
}

// A channel keeps its record from file to file, as it serves a run's every reply: nothing a
// failed append left in it (its text, the bytes it put back after a Ctrl-Z, a failed open)
// reaches the next file opened on it, which gets exactly its own bytes.
TEST(ChannelsOnFakes, AChannelReusedAfterAFailureWritesOnlyItsOwnBytes) {
  FakeFileSystem files;
  Channels channels(files);
  files.AddFile("ECHO.OUT", "old\r\n/EX\r\n\x1a");
  files.AddFile("TRACKR.LOG", "entry\r\n");
  auto append = [&](const char* name, int channel, std::string_view unit_end, const char* line) {
    return CodeOf([&] {
      channels.OpenForAppend(name, channel, unit_end);
      channels.WriteLine(channel, line);
      if (unit_end == kReplyEndLine) channels.WriteLine(channel, "/EX");
      channels.CloseChannel(channel);
    });
  };
  EXPECT_EQ(append("NEW.OUT", 2, kReplyEndLine, "made"), 0);  // a file the channel made
  EXPECT_EQ(append("ECHO.OUT", 2, kReplyEndLine, "first"), 0);
  EXPECT_EQ(append("TRACKR.LOG", 6, kAnyLine, "second entry"), 0);
  // Another program writes a Ctrl-Z after the replies; the next reply fails to be written.
  files.Overwrite("ECHO.OUT", *files.Contents("ECHO.OUT") + "\x1a\x1a");
  const std::string before_failure = *files.Contents("ECHO.OUT");
  files.FailOperationOn("write ECHO.OUT", 61);
  EXPECT_EQ(append("ECHO.OUT", 2, kReplyEndLine, "lost"), 61);
  files.FailOperationOn("write ECHO.OUT", 0);
  EXPECT_EQ(files.Contents("ECHO.OUT"), before_failure);
  files.FailOpen("OTHER.OUT", 70);
  EXPECT_EQ(append("OTHER.OUT", 2, kReplyEndLine, "refused"), 70);
  EXPECT_EQ(append("ECHO.OUT", 2, kReplyEndLine, "third"), 0);
  EXPECT_EQ(append("TRACKR.LOG", 6, kAnyLine, "fourth entry"), 0);

  EXPECT_EQ(files.Contents("ECHO.OUT"), "old\r\n/EX\r\nfirst\r\n/EX\r\nthird\r\n/EX\r\n");
  EXPECT_EQ(files.Contents("TRACKR.LOG"), "entry\r\nsecond entry\r\nfourth entry\r\n");
  EXPECT_EQ(files.Contents("NEW.OUT"), "made\r\n/EX\r\n");
  EXPECT_FALSE(files.Exists("OTHER.OUT"));
}

// The close of a file written reports writes that did not reach it: a failed write, raised with
// the channel closed all the same. Nothing is taken back: the reply is whole in the file.
TEST(ChannelsOnFakes, AFailedCloseOfAFileWrittenRaises) {
  FakeFileSystem files;
  Channels channels(files);
  files.AddFile("ECHO.OUT", "earlier\r\n");
  channels.OpenForAppend("ECHO.OUT", 2);
  channels.WriteLine(2, "reply");
  files.FailOperation(2, 57);  // write, close
  EXPECT_EQ(CodeOf([&] { channels.CloseChannel(2); }), 57);
  EXPECT_EQ(files.journal(), (std::vector<std::string>{"write ECHO.OUT", "close ECHO.OUT"}));
  EXPECT_EQ(CodeOf([&] { channels.WriteLine(2, "more"); }), 52);
  EXPECT_EQ(files.Contents("ECHO.OUT"), "earlier\r\nreply\r\n");
}

TEST(ChannelsOnFakes, SyncFileSyncsThroughAChannelOfItsOwn) {
  FakeFileSystem files;
  Channels channels(files);
  files.AddFile("ECHO.OUT", "reply\r\n");
  files.FailOperation(0, 0);
  channels.SyncFile("ECHO.OUT", 2);
  EXPECT_EQ(files.journal(),
            (std::vector<std::string>{"open ECHO.OUT", "fstat ECHO.OUT", "sync ECHO.OUT"}));
  files.FailOperation(3, 57);
  EXPECT_EQ(CodeOf([&] { channels.SyncFile("ECHO.OUT", 2); }), 57);
  channels.OpenForInput("ECHO.OUT", 2);  // closed after the failure too
}

// A failure says which file and what could not be done with it; reading, also at which line.
TEST(ChannelsOnFakes, FailuresNameTheFileAndTheOperation) {
  struct Seen {
    int code = 0;
    std::string file;
    std::int64_t line = 0;
    std::string operation;
    std::string reason;
  };
  auto seen = [](const std::function<void()>& operation) {
    try {
      operation();
    } catch (const RunError& error) {
      const FailureContext* context = error.context();
      if (context == nullptr) return Seen{error.code(), "", 0, "", ""};
      return Seen{error.code(), context->file, context->line, context->operation, context->reason};
    }
    return Seen{0, "", 0, "", ""};
  };
  FakeFileSystem files;
  Channels channels(files);
  files.AddFile("READ.ME", "one\r\ntwo\r\n");
  files.AddFile("LONG.TXT", "short\r\n" + std::string(32768, 'x') + "\r\n");
  files.AddFile("ro.txt", "kept\r\n", /*read_only=*/true);
  files.AddFile("OUT.TXT", "");
  const struct {
    const char* name;
    std::function<void()> operation;
    Seen expected;
  } cases[] = {
      {"a missing file",
       [&] { channels.OpenForInput("MISSING.TXT", 1); },
       {53, "MISSING.TXT", 0, "cannot open for reading", ""}},
      {"a read-only file",
       [&] { channels.OpenForAppend("RO.TXT", 2); },
       {75, "RO.TXT", 0, "cannot open for appending", "the file is read-only"}},
      {"an open refused",
       [&] {
         files.FailOpen("NEW.TXT", 70);
         channels.OpenForOutput("NEW.TXT", 2);
       },
       {70, "NEW.TXT", 0, "cannot open for writing", ""}},
      {"a line too long",
       [&] {
         channels.OpenForInput("LONG.TXT", 1);
         channels.ReadLine(1);
         channels.ReadLine(1);
       },
       {5, "LONG.TXT", 2, "a line longer than 32767 bytes", ""}},
      {"reading past the end",
       [&] {
         channels.CloseAll();
         channels.OpenForInput("read.me", 1);
         for (int i = 0; i < 3; ++i) channels.ReadLine(1);
       },
       {62, "READ.ME", 3, "the data ends where a line was expected", ""}},
      {"a read refused",
       [&] {
         channels.CloseAll();
         channels.OpenForInput("READ.ME", 1);
         files.FailOperation(1, 57);
         channels.AtEnd(1);
       },
       {57, "READ.ME", 1, "cannot read", ""}},
      {"a write refused",
       [&] {
         channels.CloseAll();
         channels.OpenForAppend("OUT.TXT", 2);
         channels.WriteLine(2, "reply");
         files.LimitGrowth(3);
         channels.CloseChannel(2);
       },
       {61, "OUT.TXT", 0, "cannot write", ""}},
      {"a close refused",
       [&] {
         files.LimitGrowth(-1);
         channels.OpenForAppend("OUT.TXT", 2);
         channels.WriteLine(2, "reply");
         files.FailOperation(2, 57);  // write, close
         channels.CloseChannel(2);
       },
       {57, "OUT.TXT", 0, "cannot close after writing (the writes may not have reached it)", ""}},
      {"a sync refused",
       [&] {
         files.FailOperation(3, 57);  // open, fstat, sync
         channels.SyncFile("OUT.TXT", 2);
       },
       {57, "OUT.TXT", 0, "cannot put on the disk (sync)", ""}},
      {"a read-only file deleted",
       [&] { channels.DeleteFiles("RO.TXT"); },
       {75, "RO.TXT", 0, "cannot delete", "the file is read-only"}},
      {"a directory that cannot be listed",
       [&] {
         files.FailOperation(0, 0);
         files.FailStat("SUB", 57);
         channels.FindFirstFile("SUB/X.TXT");
       },
       {57, "SUB/X.TXT", 0, "cannot search its directory", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Seen got = seen(c.operation);
    EXPECT_EQ(got.code, c.expected.code);
    EXPECT_EQ(got.file, c.expected.file);
    EXPECT_EQ(got.line, c.expected.line);
    EXPECT_EQ(got.operation, c.expected.operation);
    EXPECT_EQ(got.reason, c.expected.reason);
    files.FailOperation(0, 0);
  }
}

}  // namespace
}  // namespace trackr
