/*
 * Checks how a user's socket directory is chosen and when an existing directory counts as private.
 * The choice runs from an explicit runtime directory, through a per-user one under a base path,
 * down to a fallback in /tmp named by user number. The later tests build real directories, links
 * and files in a scratch directory, because the answers depend on the owner, mode and type found
 * on disk. The table-driven tests pair a set-up function with the expected result, and run the
 * set-up just before the call being checked.
 */
#include "callbook_protocol/directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <iostream>

#include "test_support.h"

namespace callbook_protocol {
namespace {

TEST(CallbookDirectory, OneSocketPerMultiplexNumberInAPrivateDirectory) {
  EXPECT_EQ(SocketDirectory(std::string("/run/user/1000"), 1000), "/run/user/1000/trackr");
  // The base that does not exist keeps a real /run/user on the test machine from changing the
  // result.
  EXPECT_EQ(SocketDirectory(std::string("/x"), 1000, "/nonexistent"), "/x/trackr");
  EXPECT_EQ(SocketDirectory(std::string(""), 1000, "/nonexistent"), "/tmp/trackr-1000");
  EXPECT_EQ(SocketDirectory(std::nullopt, 0, "/nonexistent"), "/tmp/trackr-0");
  EXPECT_EQ(SocketPath("/run/user/1000/trackr", 0x99), "/run/user/1000/trackr/mux-99.sock");
  // The number is written as two lower-case hex digits with a leading zero, so 0x0A gives 0a.
  EXPECT_EQ(SocketPath("/d", 0x0A), "/d/mux-0a.sock");
}

// A client looks in the rule's directory first, then in /tmp, where a callbookd started before
// the user's runtime directory was there still serves.
TEST(CallbookDirectory, AClientLooksInTmpAfterTheRulesDirectory) {
  using Places = std::vector<std::string>;
  EXPECT_EQ(SocketDirectories(std::string("/x"), 1000, "/nonexistent"),
            (Places{"/x/trackr", "/tmp/trackr-1000"}));
  // Here the rule's own directory is already the one in /tmp, so it is listed once and not
  // repeated.
  EXPECT_EQ(SocketDirectories(std::nullopt, 1000, "/nonexistent"), Places{"/tmp/trackr-1000"});
  trackr::testing::ScratchDir scratch;
  const std::string runtime = scratch.File(std::to_string(::getuid()));
  ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
  EXPECT_EQ(SocketDirectories(std::nullopt, ::getuid(), scratch.path()),
            (Places{runtime + "/trackr", "/tmp/trackr-" + std::to_string(::getuid())}));
}

// Without XDG_RUNTIME_DIR (as under cron) the runtime directory systemd makes for the user
// comes before /tmp, so a service started by systemd and a Trackr started by cron meet; only
// what systemd makes counts. `base` stands in for /run/user.
TEST(CallbookDirectory, WithoutTheVariableTheUsersSystemdRuntimeDirectoryComesFirst) {
  trackr::testing::ScratchDir scratch;
  const std::string base = scratch.path();
  const unsigned uid = ::getuid();
  const std::string runtime = base + "/" + std::to_string(uid);
  const std::string tmp = "/tmp/trackr-" + std::to_string(uid);
  const std::string target = scratch.File("target");
  ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
  struct Case {
    const char* name;
    std::function<bool()> make;  // of `runtime`
    std::optional<std::string> xdg_runtime_dir;
    std::string directory;
  };
  // mkdir's mode is cut by the umask: under 022, asking for 0770 would give 0750. chmod then sets
  // the exact bits. The inner lambda copies `mode` because it runs after this call has returned.
  auto runtime_with_mode = [&](mode_t mode) {
    return [&, mode] {
      return ::mkdir(runtime.c_str(), 0700) == 0 && ::chmod(runtime.c_str(), mode) == 0;
    };
  };
  // This rule is stricter than the privacy check in the next test: 0755 is turned down here,
  // though it passes there. The sticky row shows that a bit beyond the nine permission bits also
  // counts.
  const Case cases[] = {
      {"unset, as systemd makes it", runtime_with_mode(0700), std::nullopt, runtime + "/trackr"},
      {"empty, as systemd makes it", runtime_with_mode(0700), std::string(""), runtime + "/trackr"},
      {"set: the variable wins", runtime_with_mode(0700), std::string("/x"), "/x/trackr"},
      {"missing", [] { return true; }, std::nullopt, tmp},
      {"others may read it", runtime_with_mode(0755), std::nullopt, tmp},
      {"the group may write it", runtime_with_mode(0770), std::nullopt, tmp},
      {"sticky", runtime_with_mode(01700), std::nullopt, tmp},
      {"a link to a private directory",
       [&] { return ::symlink(target.c_str(), runtime.c_str()) == 0; }, std::nullopt, tmp},
      {"a plain file",
       [&] {
         trackr::testing::WriteFileBytes(runtime, "");
         return true;
       },
       std::nullopt, tmp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All rows share one path, and mkdir or symlink would fail on a leftover. For the link row
    // this removes the link and leaves its target.
    std::filesystem::remove_all(runtime);
    ASSERT_TRUE(c.make());
    EXPECT_EQ(SocketDirectory(c.xdg_runtime_dir, uid, base), c.directory);
  }
  // Another user's number: the directory there is not of that user.
  std::filesystem::remove_all(runtime);
  const std::string other = base + "/" + std::to_string(uid + 1);
  // Name and mode are both right, so only the owner can send the result to /tmp.
  ASSERT_EQ(::mkdir(other.c_str(), 0700), 0);
  EXPECT_EQ(SocketDirectory(std::nullopt, uid + 1, base), "/tmp/trackr-" + std::to_string(uid + 1));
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
         // The root test comes first, so an ordinary user creates nothing and the row is skipped.
         return ::getuid() == 0 && ::mkdir(p.c_str(), 0700) == 0 &&
                ::chown(p.c_str(), 65534, 65534) == 0;
       },
       DirectoryVerdict::kOtherOwner},
  };
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh path for each row means no clean-up between rows, and the missing row finds nothing
    // there.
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
      // The mask 022 covers the group and other write bits: 0770 leaves 020 and 01777 leaves 022,
      // while 0755 would leave 0.
      EXPECT_NE(check.mode & 022, 0u);
    } else if (c.verdict == DirectoryVerdict::kOtherOwner) {
      EXPECT_EQ(check.owner, 65534u);
    }
  }
}

}  // namespace
}  // namespace callbook_protocol
