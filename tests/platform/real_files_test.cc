#include "platform/real_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "core_support.h"
#include "in_child.h"
#include "platform/run_error.h"

namespace trackr {
namespace {

using testing::CodeOf;
using testing::ReadFileBytes;
using testing::ScratchDir;
using testing::WriteFileBytes;

std::size_t OpenDescriptors() {
  return static_cast<std::size_t>(std::distance(
      std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator()));
}

TEST(RealFiles, StatTellsKindSizeAndReadOnlyFromTheModeBit) {
  ScratchDir dir;
  WriteFileBytes(dir.File("a.txt"), "hello");
  std::filesystem::create_directory(dir.File("sub"));
  RealFileSystem files;

  auto file = files.Stat(dir.File("a.txt"));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->kind, EntryKind::kRegular);
  EXPECT_EQ(file->size, 5);
  EXPECT_FALSE(file->read_only);

  // Only the owner's write bit counts: others' bits do not, and root's power to write neither.
  ASSERT_EQ(::chmod(dir.File("a.txt").c_str(), 0466), 0);
  EXPECT_TRUE(files.Stat(dir.File("a.txt"))->read_only);
  ASSERT_EQ(::chmod(dir.File("a.txt").c_str(), 0200), 0);
  EXPECT_FALSE(files.Stat(dir.File("a.txt"))->read_only);

  EXPECT_EQ(files.Stat(dir.File("sub"))->kind, EntryKind::kDirectory);
  EXPECT_EQ(files.Stat("/dev/null")->kind, EntryKind::kOther);
  EXPECT_FALSE(files.Stat(dir.File("missing")));
  EXPECT_FALSE(files.Stat(dir.File("a.txt/x")));
  EXPECT_FALSE(files.Stat(""));
}

TEST(RealFiles, StatFollowsLinksAndIdentityNamesTheFile) {
  ScratchDir dir;
  WriteFileBytes(dir.File("a.txt"), "hello");
  WriteFileBytes(dir.File("b.txt"), "hello");
  std::filesystem::create_directory(dir.File("sub"));
  std::filesystem::create_symlink(dir.File("a.txt"), dir.File("link"));
  RealFileSystem files;

  std::string identity = files.Stat(dir.File("a.txt"))->identity;
  EXPECT_EQ(files.Stat(dir.File("sub/../a.txt"))->identity, identity);
  auto linked = files.Stat(dir.File("link"));
  EXPECT_EQ(linked->identity, identity);
  EXPECT_EQ(linked->kind, EntryKind::kRegular);
  EXPECT_EQ(linked->size, 5);
  EXPECT_NE(files.Stat(dir.File("b.txt"))->identity, identity);
  EXPECT_NE(identity.find(':'), std::string::npos);
}

TEST(RealFiles, ListNamesEntriesWithoutDotEntries) {
  ScratchDir dir;
  WriteFileBytes(dir.File("A.TXT"), "");
  WriteFileBytes(dir.File(".hidden"), "");
  std::filesystem::create_directory(dir.File("sub"));
  RealFileSystem files;

  auto names = files.List(dir.path());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".hidden", "A.TXT", "sub"}));
  EXPECT_TRUE(files.List(dir.File("sub")).empty());
  EXPECT_TRUE(files.List(dir.File("missing")).empty());
  EXPECT_TRUE(files.List(dir.File("A.TXT")).empty());

  // An empty directory is the current one.
  std::string listed = testing::InChild([&] {
    if (::chdir(dir.File("sub").c_str()) != 0) return std::string("chdir failed");
    WriteFileBytes("HERE.DAT", "");
    std::string text;
    for (const auto& name : RealFileSystem().List("")) text += name + ";";
    return text;
  });
  EXPECT_EQ(listed, "HERE.DAT;");
}

// A path that cannot be examined is not absent: only a missing entry, or a part of the path that
// is no directory, says there is nothing.
TEST(RealFiles, StatAndListRaiseFailuresThatAreNoAbsence) {
  ScratchDir dir;
  std::filesystem::create_symlink("loop", dir.File("loop"));
  RealFileSystem files;
  EXPECT_EQ(CodeOf([&] { files.Stat(dir.File("loop")); }), 53);  // ELOOP, by the table
  EXPECT_EQ(CodeOf([&] { files.List(dir.File("loop")); }), 53);
  EXPECT_EQ(CodeOf([&] { files.Stat(dir.File(std::string(300, 'n'))); }), 53);  // ENAMETOOLONG
#ifndef TRACKR_SANITIZED  // the sanitizers' runtime needs descriptors of its own
  // Out of descriptors, a directory cannot be read: that is no empty directory.
  std::string code = testing::InChild([&] {
    rlimit limit{32, 32};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return std::string("setrlimit failed");
    while (::open("/dev/null", O_RDONLY) >= 0) {
    }
    return std::to_string(CodeOf([&] { RealFileSystem().List(dir.path()); }));
  });
  EXPECT_EQ(code, "67");
#endif
}

TEST(RealFiles, OpenModesCreateKeepOrEmptyTheFile) {
  ScratchDir dir;
  RealFileSystem files;
  EXPECT_EQ(CodeOf([&] { files.Open(dir.File("new.dat"), OpenMode::kRead); }), 53);
  EXPECT_FALSE(testing::FileExists(dir.File("new.dat")));

  files.Open(dir.File("new.dat"), OpenMode::kReadWriteCreate);
  EXPECT_EQ(ReadFileBytes(dir.File("new.dat")), "");

  WriteFileBytes(dir.File("keep.dat"), "hello");
  files.Open(dir.File("keep.dat"), OpenMode::kReadWriteCreate)->WriteAt(1, "EL");
  EXPECT_EQ(ReadFileBytes(dir.File("keep.dat")), "hELlo");

  WriteFileBytes(dir.File("empty.dat"), "hello");
  auto truncated = files.Open(dir.File("empty.dat"), OpenMode::kTruncateCreate);
  EXPECT_EQ(truncated->Size(), 0);
  truncated->WriteAt(0, "ab");
  EXPECT_EQ(ReadFileBytes(dir.File("empty.dat")), "ab");
  files.Open(dir.File("created.dat"), OpenMode::kTruncateCreate)->WriteAt(0, "x");
  EXPECT_EQ(ReadFileBytes(dir.File("created.dat")), "x");

  // A new file only: whatever stands under the name stays, a link to nowhere too.
  files.Open(dir.File("fresh.dat"), OpenMode::kCreateNew)->WriteAt(0, "new");
  EXPECT_EQ(ReadFileBytes(dir.File("fresh.dat")), "new");
  EXPECT_EQ(CodeOf([&] { files.Open(dir.File("keep.dat"), OpenMode::kCreateNew); }), 58);
  EXPECT_EQ(ReadFileBytes(dir.File("keep.dat")), "hELlo");
  std::filesystem::create_symlink("nowhere", dir.File("dangling"));
  EXPECT_EQ(CodeOf([&] { files.Open(dir.File("dangling"), OpenMode::kCreateNew); }), 58);
  EXPECT_FALSE(testing::FileExists(dir.File("nowhere")));
}

// Whether an open made the file: a file that was there is never taken for a new one.
TEST(RealFiles, OpenTellsWhetherItMadeTheFile) {
  ScratchDir dir;
  RealFileSystem files;
  EXPECT_TRUE(files.Open(dir.File("a.dat"), OpenMode::kReadWriteCreate)->Created());
  EXPECT_FALSE(files.Open(dir.File("a.dat"), OpenMode::kReadWriteCreate)->Created());
  EXPECT_FALSE(files.Open(dir.File("a.dat"), OpenMode::kTruncateCreate)->Created());
  EXPECT_FALSE(files.Open(dir.File("a.dat"), OpenMode::kRead)->Created());
  EXPECT_TRUE(files.Open(dir.File("b.dat"), OpenMode::kTruncateCreate)->Created());
  EXPECT_FALSE(files.OpenIfPresent(dir.File("b.dat"), OpenMode::kReadWriteCreate)->Created());
  // A link to a missing file: O_EXCL refuses it every round, and the open makes the file it
  // names as open(2) does, without claiming it.
  std::filesystem::create_symlink("target.dat", dir.File("link.dat"));
  auto linked = files.Open(dir.File("link.dat"), OpenMode::kReadWriteCreate);
  EXPECT_FALSE(linked->Created());
  EXPECT_TRUE(testing::FileExists(dir.File("target.dat")));
  linked->Sync();
  linked->Close();
}

// An appended file's tail is read right after each write: through a handle opened for writing
// that read leaves the access time alone, as one opened for reading does not (relatime: an
// access time older than the data's is written anew).
TEST(RealFiles, FilesOpenedForWritingKeepTheirAccessTime) {
  ScratchDir dir;
  RealFileSystem files;
  const std::string path = dir.File("ECHO.OUT");
  WriteFileBytes(path, "reply\r\n/EX\r\n");
  auto access_time = [&] {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_atim.tv_sec;
  };
  auto read_tail = [&](std::unique_ptr<FileHandle> file) {
    char tail[4];
    ASSERT_EQ(file->ReadAt(8, tail, sizeof tail), 4u);
  };
  auto age_access_time = [&] {
    const timespec times[2] = {{1'000'000'000, 0}, {0, UTIME_OMIT}};  // September 2001
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  };
  age_access_time();
  read_tail(files.Open(path, OpenMode::kRead));
  if (access_time() == 1'000'000'000) {
    GTEST_SKIP() << "this file system writes no access times on reads (noatime)";
  }
  age_access_time();
  read_tail(files.OpenIfPresent(path, OpenMode::kReadWriteCreate));
  read_tail(files.Open(path, OpenMode::kReadWriteCreate));
  EXPECT_EQ(access_time(), 1'000'000'000);
}

// O_NOATIME is only for the owner of a file (or root): another user's file that may be written
// opens for writing all the same, plainly.
TEST(RealFiles, AnotherUsersFileOpensForWritingWithoutTheAccessTimeFlag) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to write as another user into a file that is not theirs";
  }
  ScratchDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const std::string path = dir.File("ECHO.OUT");
  WriteFileBytes(path, "old\r\n");
  ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
  const std::string result = testing::InChild([&] {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) return std::string("setuid failed");
    // The flag alone is refused here: so the handles below come from the plain open.
    const int flagged = ::open(path.c_str(), O_RDWR | O_NOATIME);
    if (flagged >= 0 || errno != EPERM) return std::string("O_NOATIME was not refused");
    RealFileSystem files;
    auto present = files.OpenIfPresent(path, OpenMode::kReadWriteCreate);
    if (!present) return std::string("OpenIfPresent refused it");
    present->WriteAt(5, "1\r\n");
    files.Open(path, OpenMode::kReadWriteCreate)->WriteAt(8, "2\r\n");
    return std::string("written");
  });
  EXPECT_EQ(result, "written");
  EXPECT_EQ(ReadFileBytes(path), "old\r\n1\r\n2\r\n");
}

TEST(RealFiles, HandlesReadAndWriteAtOffsetsAndCloseTheirDescriptor) {
  ScratchDir dir;
  WriteFileBytes(dir.File("data.bin"), std::string("ab\0\r\ncd", 7));
  RealFileSystem files;
  std::size_t descriptors = OpenDescriptors();
  {
    auto handle = files.Open(dir.File("data.bin"), OpenMode::kReadWriteCreate);
    EXPECT_EQ(OpenDescriptors(), descriptors + 1);
    char buffer[16];
    ASSERT_EQ(handle->ReadAt(2, buffer, 3), 3u);
    EXPECT_EQ(std::string(buffer, 3), std::string("\0\r\n", 3));
    EXPECT_EQ(handle->ReadAt(5, buffer, sizeof buffer), 2u);  // only what is left
    EXPECT_EQ(handle->ReadAt(7, buffer, sizeof buffer), 0u);
    EXPECT_EQ(handle->ReadAt(100, buffer, sizeof buffer), 0u);

    handle->WriteAt(10, "xyz");  // beyond the end: the gap reads as zero bytes
    EXPECT_EQ(handle->Size(), 13);
    handle->WriteAt(0, "");
    EXPECT_EQ(handle->Size(), 13);
  }
  EXPECT_EQ(OpenDescriptors(), descriptors);
  EXPECT_EQ(ReadFileBytes(dir.File("data.bin")), std::string("ab\0\r\ncd\0\0\0xyz", 13));

  // A large write goes out whole.
  std::string big(3 << 20, 'q');
  files.Open(dir.File("big.bin"), OpenMode::kTruncateCreate)->WriteAt(0, big);
  EXPECT_EQ(ReadFileBytes(dir.File("big.bin")), big);
}

TEST(RealFiles, FailuresRaiseTheirCodes) {
  ScratchDir dir;
  WriteFileBytes(dir.File("a.txt"), "hello");
  std::filesystem::create_directory(dir.File("sub"));
  RealFileSystem files;
  const struct {
    std::string path;
    OpenMode mode;
    int code;
  } cases[] = {
      {dir.File("missing"), OpenMode::kRead, 53},
      {dir.File("nodir/x"), OpenMode::kReadWriteCreate, 53},  // ENOENT, not a path error
      {dir.File("a.txt/x"), OpenMode::kRead, 76},
      {dir.File("a.txt/x"), OpenMode::kTruncateCreate, 76},
      {dir.File("sub"), OpenMode::kReadWriteCreate, 75},
      {dir.File("sub"), OpenMode::kTruncateCreate, 75},
      {dir.File("sub"), OpenMode::kRead, 75},
      {dir.File(std::string(300, 'n')), OpenMode::kReadWriteCreate, 53},
      {"", OpenMode::kRead, 53},
      {"", OpenMode::kTruncateCreate, 53},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CodeOf([&] { files.Open(c.path, c.mode); }), c.code) << c.path;
  }
  // The system's reason goes with the code, for the operator.
  const struct {
    std::string path;
    const char* reason;
  } reasons[] = {
      {dir.File("missing"), "No such file or directory"},
      {dir.File("a.txt/x"), "Not a directory"},
      {dir.File("sub"), "Is a directory"},
      {dir.File(std::string(300, 'n')), "File name too long"},
  };
  for (const auto& c : reasons) {
    try {
      files.Open(c.path, OpenMode::kRead);
      ADD_FAILURE() << c.path << " opened";
    } catch (const RunError& error) {
      ASSERT_NE(error.context(), nullptr) << c.path;
      EXPECT_EQ(error.context()->reason, c.reason) << c.path;
    }
  }

  // A handle opened for reading refuses a write.
  auto reader = files.Open(dir.File("a.txt"), OpenMode::kRead);
  EXPECT_EQ(CodeOf([&] { reader->WriteAt(0, "x"); }), 75);
  auto writer = files.Open(dir.File("a.txt"), OpenMode::kTruncateCreate);
  char byte;
  EXPECT_EQ(CodeOf([&] { writer->ReadAt(0, &byte, 1); }), 75);
}

TEST(RealFiles, RemoveUnlinksAndRaisesItsCodes) {
  ScratchDir dir;
  WriteFileBytes(dir.File("a.txt"), "hello");
  std::filesystem::create_directory(dir.File("sub"));
  RealFileSystem files;
  files.Remove(dir.File("a.txt"));
  EXPECT_FALSE(testing::FileExists(dir.File("a.txt")));
  EXPECT_EQ(CodeOf([&] { files.Remove(dir.File("a.txt")); }), 53);
  EXPECT_EQ(CodeOf([&] { files.Remove(dir.File("nodir/a.txt")); }), 53);
  EXPECT_EQ(CodeOf([&] { files.Remove(dir.File("sub")); }), 75);
  EXPECT_TRUE(testing::FileExists(dir.File("sub")));
  EXPECT_EQ(CodeOf([&] { files.Remove(""); }), 53);
}

// With SIGXFSZ ignored the kernel refuses bytes past RLIMIT_FSIZE: a short write first, then
// EFBIG. Both are a full disk.
TEST(RealFiles, WritePastTheFileSizeLimitIsDiskFull) {
  ScratchDir dir;
  std::string result = testing::InChild([&] {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{1024, 1024};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("setrlimit failed");
    RealFileSystem files;
    auto handle = files.Open(dir.File("limited.dat"), OpenMode::kTruncateCreate);
    std::string text;
    text += std::to_string(CodeOf([&] { handle->WriteAt(0, std::string(1000, 'a')); })) + " ";
    text += std::to_string(CodeOf([&] { handle->WriteAt(1000, std::string(100, 'b')); })) + " ";
    text += std::to_string(CodeOf([&] { handle->WriteAt(4096, "c"); }));
    return text;
  });
  EXPECT_EQ(result, "0 61 61");
  EXPECT_EQ(ReadFileBytes(dir.File("limited.dat")), std::string(1000, 'a') + std::string(24, 'b'));
}

// The board directory's lock file: private to its user, held against every other process for the
// wait only, and taken over when a parent that holds it started this process.
TEST(RealFiles, LockFileIsPrivateBoundedAndTakenOverFromAParent) {
  ScratchDir dir;
  RealFileSystem files;
  const std::string path = dir.File(".trackr.lock");
  WriteFileBytes(path, "");
  ::chmod(path.c_str(), 0644);
  {
    LockAttempt first = files.LockFile(path, std::chrono::milliseconds(0));
    ASSERT_TRUE(first.lock) << first.problem;
    struct stat info;
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }
  // Held by a process of its own: the wait ends, and the holder is named.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    int fd = ::open(path.c_str(), O_RDWR);
    if (fd >= 0 && ::flock(fd, LOCK_EX) == 0) (void)!::write(ready[1], "x", 1);
    ::pause();
    ::_exit(0);
  }
  char byte;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  // A descriptor open on the file but not holding the lock takes nothing over.
  int idle = ::open(path.c_str(), O_RDONLY);
  LockAttempt waited = files.LockFile(path, std::chrono::milliseconds(100));
  ::close(idle);
  EXPECT_FALSE(waited.lock);
  EXPECT_TRUE(waited.timed_out);
  std::string name = ReadFileBytes("/proc/" + std::to_string(holder) + "/comm");
  EXPECT_EQ(waited.holder,
            "process " + std::to_string(holder) + " (" + name.substr(0, name.find('\n')) + ")");
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  // Held through a descriptor this process was given (as across exec): taken over at once,
  // and still held by that descriptor afterwards.
  int parents = ::open(path.c_str(), O_RDWR);
  ASSERT_EQ(::flock(parents, LOCK_EX), 0);
  {
    LockAttempt inherited = files.LockFile(path, std::chrono::milliseconds(0));
    EXPECT_TRUE(inherited.lock);
  }
  int other = ::open(path.c_str(), O_RDWR);
  EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
  ::close(other);
  ::close(parents);
  // A directory where the file cannot be made: no lock, and the reason.
  LockAttempt nowhere =
      files.LockFile(dir.File("missing/.trackr.lock"), std::chrono::milliseconds(0));
  EXPECT_FALSE(nowhere.lock);
  EXPECT_FALSE(nowhere.timed_out);
  EXPECT_NE(nowhere.problem.find("No such file or directory"), std::string::npos)
      << nowhere.problem;
}

// No file another user can open is ever the lock. One that others could open (flock(1) makes
// it with the caller's umask) is replaced by a fresh private one, so a descriptor opened on it
// meanwhile reaches nothing; only a parent that holds it keeps it. One of another user's is not
// used at all, even by root.
TEST(RealFiles, ALockFileOthersCouldOpenIsReplacedAndAnotherUsersIsNotUsed) {
  ScratchDir dir;
  RealFileSystem files;
  const std::string path = dir.File(".trackr.lock");
  auto inode = [](const std::string& file) {
    struct stat info {};
    ::lstat(file.c_str(), &info);
    return info.st_ino;
  };
  auto make_loose = [&] {
    std::filesystem::remove(path);
    WriteFileBytes(path, "");
    ::chmod(path.c_str(), 0644);
  };

  make_loose();
  const int theirs = ::open(path.c_str(), O_RDWR);  // as another user's, while it was open to all
  const ino_t loose = inode(path);
  {
    LockAttempt attempt = files.LockFile(path, std::chrono::milliseconds(0));
    ASSERT_TRUE(attempt.lock) << attempt.problem;
    EXPECT_EQ(attempt.problem, "");
    struct stat info;
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_NE(info.st_ino, loose);
    // Their descriptor locks only the removed file; the lock file stays held.
    EXPECT_EQ(::flock(theirs, LOCK_EX | LOCK_NB), 0);
    const int again = ::open(path.c_str(), O_RDWR);
    EXPECT_NE(::flock(again, LOCK_EX | LOCK_NB), 0);
    ::close(again);
  }
  ::close(theirs);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename());
  }
  EXPECT_EQ(names, std::vector<std::string>{".trackr.lock"});  // nothing left of the making

  // Held by a parent, as under "flock .trackr.lock trackr": taken over, and left the parent's.
  make_loose();
  const int parents = ::open(path.c_str(), O_RDWR);
  ASSERT_EQ(::flock(parents, LOCK_EX), 0);
  const ino_t held = inode(path);
  {
    LockAttempt inherited = files.LockFile(path, std::chrono::milliseconds(0));
    EXPECT_TRUE(inherited.lock) << inherited.problem;
    EXPECT_EQ(inode(path), held);
  }
  ::close(parents);

  if (::getuid() != 0) {
    std::cout << "[ skipped  ] another user's lock file: needs root to give it away\n";
    return;
  }
  std::filesystem::remove(path);
  WriteFileBytes(path, "");
  ::chmod(path.c_str(), 0600);
  ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  LockAttempt foreign = files.LockFile(path, std::chrono::milliseconds(0));
  EXPECT_FALSE(foreign.lock);
  EXPECT_FALSE(foreign.timed_out);
  const passwd* owner = ::getpwuid(65534);
  const std::string name = owner ? owner->pw_name : "65534";
  EXPECT_TRUE(foreign.problem.starts_with("cannot use " + path + ": it is owned by " + name + ","))
      << foreign.problem;
}

// A symbolic link in the lock file's place is never followed, and the refusal says what it is:
// the system's own reason ("Too many levels of symbolic links") would not.
TEST(RealFiles, ALockFileThatIsASymbolicLinkIsRefusedAsOne) {
  ScratchDir dir;
  RealFileSystem files;
  const std::string path = dir.File(".trackr.lock");
  const std::string target = dir.File("target");
  for (bool target_there : {true, false}) {
    SCOPED_TRACE(target_there ? "to a file" : "to nothing");
    std::filesystem::remove(target);
    if (target_there) WriteFileBytes(target, "kept");
    std::filesystem::remove(path);
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    LockAttempt attempt = files.LockFile(path, std::chrono::milliseconds(0));
    EXPECT_FALSE(attempt.lock);
    EXPECT_FALSE(attempt.timed_out);
    EXPECT_EQ(attempt.problem, path + " is a symbolic link");
    EXPECT_EQ(std::filesystem::exists(target), target_there);
    if (target_there) {
      EXPECT_EQ(ReadFileBytes(target), "kept");
    }
  }
}

// A run that waited for the lock while the holder put a fresh file in its place locks the file
// the name gives now, not the one it waited on: two runs never hold two files.
TEST(RealFiles, ALockFileReplacedDuringTheWaitIsLockedAnew) {
  ScratchDir dir;
  RealFileSystem files;
  const std::string path = dir.File(".trackr.lock");
  WriteFileBytes(path, "");
  ::chmod(path.c_str(), 0600);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    int old_file = ::open(path.c_str(), O_RDWR);
    if (old_file < 0 || ::flock(old_file, LOCK_EX) != 0) ::_exit(1);
    (void)!::write(ready[1], "x", 1);
    ::usleep(100000);  // the run waits on the old file by now
    const std::string fresh = path + ".new";
    int fresh_fd = ::open(fresh.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fresh_fd < 0 || ::flock(fresh_fd, LOCK_EX) != 0 ||
        ::rename(fresh.c_str(), path.c_str()) != 0) {
      ::_exit(1);
    }
    ::close(old_file);
    ::pause();
    ::_exit(0);
  }
  char byte;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  LockAttempt attempt = files.LockFile(path, std::chrono::milliseconds(1000));
  EXPECT_FALSE(attempt.lock);
  EXPECT_TRUE(attempt.timed_out);
  EXPECT_TRUE(attempt.holder.starts_with("process " + std::to_string(holder))) << attempt.holder;
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST(RealFiles, RenameNoReplaceNeverReplacesAName) {
  ScratchDir dir;
  RealFileSystem files;
  WriteFileBytes(dir.File("A"), "a");
  WriteFileBytes(dir.File("B"), "b");
  EXPECT_FALSE(files.RenameNoReplace(dir.File("A"), dir.File("B")));
  EXPECT_EQ(ReadFileBytes(dir.File("B")), "b");
  EXPECT_TRUE(files.RenameNoReplace(dir.File("A"), dir.File("C")));
  EXPECT_EQ(ReadFileBytes(dir.File("C")), "a");
  EXPECT_FALSE(std::filesystem::exists(dir.File("A")));
  EXPECT_EQ(CodeOf([&] { files.RenameNoReplace(dir.File("A"), dir.File("D")); }), 53);
}

}  // namespace
}  // namespace trackr
