/*
 * Checks how memory headroom is worked out from kernel text, and how RealSystem reports memory,
 * time, environment and output on the live machine. The parsers and FreeMemoryFrom are fed fixed
 * text and figures, so their results are exact. The RealSystem memory and clock tests can only
 * compare with bounds or with a second reading. Tests that lower a resource limit or redirect the
 * standard streams do so inside InChild and bring back a string, which the test then judges.
 */
#include "platform/real_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "in_child.h"
#include "test_support.h"

namespace trackr {
namespace {

// 2^31 - 1, the largest figure FreeMemoryFrom and FreeMemoryBytes may give, and also the answer
// when no figure is known.
constexpr std::int64_t kMost = 2147483647;

TEST(MemoryParsers, KilobyteFieldFindsTheExactName) {
  const std::string meminfo =
      "MemTotal:       32661176 kB\n"
      "MemFree:         1204468 kB\n"
      "MemAvailable:   24318032 kB\n"
      "Buffers:          532100 kB\n";
  // The LL is needed: 24318032 * 1024 is about 24.9 billion, beyond a 32-bit int.
  EXPECT_EQ(KilobyteField(meminfo, "MemAvailable"), 24318032LL * 1024);
  EXPECT_EQ(KilobyteField(meminfo, "MemTotal"), 32661176LL * 1024);
  // "Mem" begins three of the names above, so a prefix match would wrongly return a figure here.
  EXPECT_EQ(KilobyteField(meminfo, "Mem"), std::nullopt);
  EXPECT_EQ(KilobyteField(meminfo, "SwapFree"), std::nullopt);

  // Here a tab and then blanks stand between name and number, where the text above has blanks
  // alone.
  const std::string status =
      "Name:\ttrackr\n"
      "VmPeak:\t   20000 kB\n"
      "VmSize:\t   18432 kB\n"
      "VmData:\t    2048 kB\n"
      "VmStk:\t     132 kB";  // the last line may lack its line end
  EXPECT_EQ(KilobyteField(status, "VmSize"), 18432 * 1024);
  EXPECT_EQ(KilobyteField(status, "VmData"), 2048 * 1024);
  EXPECT_EQ(KilobyteField(status, "VmStk"), 132 * 1024);

  // A word, a negative number and one too large for 64 bits all count as no figure, not as zero or
  // a clipped value.
  EXPECT_EQ(KilobyteField("VmSize:\tlots kB\n", "VmSize"), std::nullopt);
  EXPECT_EQ(KilobyteField("VmSize:\t-5 kB\n", "VmSize"), std::nullopt);
  EXPECT_EQ(KilobyteField("VmSize:\t99999999999999999999 kB\n", "VmSize"), std::nullopt);
  EXPECT_EQ(KilobyteField("", "VmSize"), std::nullopt);
}

TEST(MemoryParsers, CgroupPathAndLimit) {
  EXPECT_EQ(CgroupV2Path("0::/user.slice/user-1000.slice/session-2.scope\n"),
            "/user.slice/user-1000.slice/session-2.scope");
  // A hybrid layout lists the version 1 hierarchies too; only the "0::" line counts.
  EXPECT_EQ(CgroupV2Path("12:memory:/docker/abc\n1:name=systemd:/x\n0::/docker/abc\n"),
            "/docker/abc");
  EXPECT_EQ(CgroupV2Path("0::/\n"), "/");
  EXPECT_EQ(CgroupV2Path("4:memory:/a\n1:cpu:/\n"), std::nullopt);
  EXPECT_EQ(CgroupV2Path(""), std::nullopt);

  EXPECT_EQ(CgroupBytes("536870912\n"), 536870912);
  // Zero is a real figure and must stay distinct from nullopt, which "max", meaning no limit,
  // gives.
  EXPECT_EQ(CgroupBytes("0\n"), 0);
  EXPECT_EQ(CgroupBytes("max\n"), std::nullopt);
  // Trailing letters spoil the whole text; the leading 12 is not taken.
  EXPECT_EQ(CgroupBytes("12ab\n"), std::nullopt);
  EXPECT_EQ(CgroupBytes(""), std::nullopt);
}

TEST(MemoryParsers, FreeMemoryIsTheLeastHeadroom) {
  const std::int64_t mb = 1 << 20;
  // Each limit less its use is one headroom, and the least of them wins, with available and kMost
  // as further bounds. In the last case these are 300, 400, 80 and 990 MB, so the data limit
  // decides with 80.
  const struct {
    MemoryFigures figures;
    std::int64_t expected;
  } cases[] = {
      {{}, kMost},
      {{.available = 300 * mb}, 300 * mb},
      {{.available = 64LL << 30}, kMost},  // a large machine still reports at most 2 GB
      {{.available = 300 * mb, .address_limit = 200 * mb, .address_used = 150 * mb}, 50 * mb},
      {{.available = 300 * mb, .data_limit = 100 * mb, .data_used = 30 * mb}, 70 * mb},
      {{.available = 300 * mb, .cgroup_limit = 256 * mb, .cgroup_used = 250 * mb}, 6 * mb},
      {{.address_limit = 200 * mb, .address_used = 250 * mb}, 0},     // over the limit already
      {{.available = 300 * mb, .cgroup_limit = 100 * mb}, 100 * mb},  // use unknown: limit whole
      {{.available = 300 * mb,
        .address_limit = 500 * mb,
        .address_used = 100 * mb,
        .data_limit = 90 * mb,
        .data_used = 10 * mb,
        .cgroup_limit = 1000 * mb,
        .cgroup_used = 10 * mb},
       80 * mb},
  };
  for (const auto& c : cases) {
    // The reference points into the array, so the subtraction gives the index of the failing case.
    EXPECT_EQ(FreeMemoryFrom(c.figures), c.expected) << "case " << (&c - cases);
  }
}

TEST(RealSystem, FreeMemoryIsPositiveAndBounded) {
  std::int64_t free = RealSystem().FreeMemoryBytes();
  EXPECT_GT(free, 0);
  EXPECT_LE(free, kMost);
}

#ifndef TRACKR_SANITIZED  // the sanitizers reserve far more address space than any small limit
TEST(RealSystem, FreeMemoryStaysUnderTheAddressSpaceLimit) {
  const std::int64_t headroom = 64 << 20;
  std::string result = testing::InChild([&] {
    auto used = ReadMemoryFigures().address_used;
    if (!used) return std::string("no VmSize");
    // Soft and hard limit are both lowered, which an unprivileged process cannot undo. The limit
    // is set relative to present use, so that about 64 MB can still be mapped.
    rlimit limit{static_cast<rlim_t>(*used + headroom), static_cast<rlim_t>(*used + headroom)};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) return std::string("setrlimit failed");
    return std::to_string(RealSystem().FreeMemoryBytes());
  });
  // An error text from the callback converts to 0, so the next check fails and prints that text.
  std::int64_t free = std::atoll(result.c_str());
  EXPECT_GT(free, 0) << result;
  EXPECT_LE(free, headroom) << result;
}

// A run asks for the figure at its start, for its memory test and at its end: a reading serves
// for a while, then the figures are read anew.
TEST(RealSystem, AMemoryReadingServesForItsLife) {
  const std::string result = testing::InChild([&] {
    RealSystem system;
    const std::int64_t first = system.FreeMemoryBytes();
    auto used = ReadMemoryFigures().address_used;
    if (!used) return std::string("no VmSize");
    rlimit limit{static_cast<rlim_t>(*used + (64 << 20)), static_cast<rlim_t>(*used + (64 << 20))};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) return std::string("setrlimit failed");
    // The new limit is already in force, yet the answer must still equal the first one.
    const std::int64_t kept = system.FreeMemoryBytes();
    std::this_thread::sleep_for(RealSystem::kMemoryReadingLife + std::chrono::milliseconds(50));
    const std::int64_t anew = system.FreeMemoryBytes();
    // The booleans print as 1 or 0, so "1 1" means both held; an error text fails the comparison
    // too.
    return std::to_string(first == kept) + " " + std::to_string(anew <= (64 << 20));
  });
  EXPECT_EQ(result, "1 1");
}
#endif

TEST(RealSystem, NowIsTheLocalClock) {
  std::time_t before = std::time(nullptr);
  LocalTime now = RealSystem().Now();
  std::tm local{};
  ::localtime_r(&before, &local);
  EXPECT_EQ(now.year, local.tm_year + 1900);
  EXPECT_EQ(now.month, local.tm_mon + 1);
  EXPECT_EQ(now.day, local.tm_mday);
  // Seconds since midnight let the two seconds of leeway cross a minute or an hour: 10:59:59 to
  // 11:00:00 is 39599 to 39600.
  int seconds = now.hour * 3600 + now.minute * 60 + now.second;
  int expected = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  EXPECT_GE(seconds, expected);
  EXPECT_LE(seconds, expected + 2);
  EXPECT_GE(now.hundredths, 0);
  EXPECT_LE(now.hundredths, 99);
}

TEST(RealSystem, EnvironmentTakesTheExactName) {
  ::setenv("TRACKR_TEST_SETTING", "C:\\BBS", 1);
  ::setenv("TRACKR_TEST_EMPTY", "", 1);
  ::unsetenv("TRACKR_TEST_UNSET");
  RealSystem system;
  EXPECT_EQ(system.Environment("TRACKR_TEST_SETTING"), "C:\\BBS");
  EXPECT_EQ(system.Environment("trackr_test_setting"), std::nullopt);
  // A variable set to nothing gives an empty string, not nullopt.
  EXPECT_EQ(system.Environment("TRACKR_TEST_EMPTY"), "");
  EXPECT_EQ(system.Environment("TRACKR_TEST_UNSET"), std::nullopt);
  ::unsetenv("TRACKR_TEST_SETTING");
  ::unsetenv("TRACKR_TEST_EMPTY");
}

TEST(RealSystem, LinesGoToTheirStreams) {
  testing::ScratchDir dir;
  std::string result = testing::InChild([&] {
    int out = ::open(dir.File("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open(dir.File("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Descriptors 1 and 2 themselves are replaced, so the output is caught however it is written.
    if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) return "redirect failed";
    RealSystem system;
    system.PrintLine("usage: trackr");
    system.Diagnostic("cannot open");
    system.PrintLine("");
    return "done";
  });
  // The files tell nothing unless the redirection worked, so the test stops here otherwise.
  ASSERT_EQ(result, "done");
  EXPECT_EQ(testing::ReadFileBytes(dir.File("out")), "usage: trackr\n\n");
  EXPECT_EQ(testing::ReadFileBytes(dir.File("err")), "cannot open\n");
}

TEST(JoinArguments, JoinsWithOneBlank) {
  const char* none[] = {"trackr"};
  const char* some[] = {"trackr", "-f", "IN FILE", ""};
  EXPECT_EQ(JoinArguments(1, none), "");
  // The count includes the program name, which is left out. The blank inside "IN FILE" stays,
  // without quotes.
  EXPECT_EQ(JoinArguments(3, some), "-f IN FILE");
  // With a count of 4 the empty last argument still gets its separator, hence the trailing blank.
  EXPECT_EQ(JoinArguments(4, some), "-f IN FILE ");
}

}  // namespace
}  // namespace trackr
