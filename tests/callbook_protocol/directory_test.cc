#include "callbook_protocol/directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <iostream>

#include "test_support.h"

namespace callbook_protocol {
namespace {

TEST(CallbookDirectory, OneSocketPerMultiplexNumberInAPrivateDirectory) {
  EXPECT_EQ(SocketDirectory(std::string("/run/user/1000"), 1000), "/run/user/1000/trackr");
  EXPECT_EQ(SocketDirectory(std::string(""), 1000), "/tmp/trackr-1000");
  EXPECT_EQ(SocketDirectory(std::nullopt, 0), "/tmp/trackr-0");
  EXPECT_EQ(SocketPath("/run/user/1000/trackr", 0x99), "/run/user/1000/trackr/mux-99.sock");
  EXPECT_EQ(SocketPath("/d", 0x0A), "/d/mux-0a.sock");
}

// The one rule callbookd serves by and Trackr connects by, on real directories.
TEST(CallbookDirectory, OnlyTheUsersOwnDirectoryClosedToOtherWritersIsPrivate) {
  trackr::testing::ScratchDir scratch;
  const std::string target = scratch.File("target");
  ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
  struct Case {
    const char* name;
    std::function<bool(const std::string& path)> make;  // false: cannot be set up here
    DirectoryVerdict verdict;
  };
  const Case cases[] = {
      {"mode 0700", [](const std::string& p) { return ::mkdir(p.c_str(), 0700) == 0; },
       DirectoryVerdict::kPrivate},
      {"mode 0755: others may read, not write",
       [](const std::string& p) {
         return ::mkdir(p.c_str(), 0700) == 0 && ::chmod(p.c_str(), 0755) == 0;
       },
       DirectoryVerdict::kPrivate},
      {"group-writable",
       [](const std::string& p) {
         return ::mkdir(p.c_str(), 0700) == 0 && ::chmod(p.c_str(), 0770) == 0;
       },
       DirectoryVerdict::kOthersMayWrite},
      {"world-writable and sticky",
       [](const std::string& p) {
         return ::mkdir(p.c_str(), 0700) == 0 && ::chmod(p.c_str(), 01777) == 0;
       },
       DirectoryVerdict::kOthersMayWrite},
      {"a link to a private directory",
       [&](const std::string& p) { return ::symlink(target.c_str(), p.c_str()) == 0; },
       DirectoryVerdict::kSymbolicLink},
      {"a plain file",
       [](const std::string& p) {
         trackr::testing::WriteFileBytes(p, "");
         return true;
       },
       DirectoryVerdict::kNotADirectory},
      {"missing", [](const std::string&) { return true; }, DirectoryVerdict::kUnreadable},
      {"another user's",
       [](const std::string& p) {
         return ::getuid() == 0 && ::mkdir(p.c_str(), 0700) == 0 &&
                ::chown(p.c_str(), 65534, 65534) == 0;
       },
       DirectoryVerdict::kOtherOwner},
  };
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = scratch.File("case" + std::to_string(row++));
    if (!c.make(path)) {
      std::cout << "[ skipped  ] " << c.name << ": needs root to give the directory away\n";
      continue;
    }
    DirectoryCheck check = CheckSocketDirectory(path);
    EXPECT_EQ(check.verdict, c.verdict);
    if (c.verdict == DirectoryVerdict::kUnreadable) {
      EXPECT_EQ(check.error, ENOENT);
    } else if (c.verdict == DirectoryVerdict::kOthersMayWrite) {
      EXPECT_NE(check.mode & 022, 0u);
    } else if (c.verdict == DirectoryVerdict::kOtherOwner) {
      EXPECT_EQ(check.owner, 65534u);
    }
  }
}

}  // namespace
}  // namespace callbook_protocol
