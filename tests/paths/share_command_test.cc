// trackr-paths share as a board runs it each day: the paths stored since the last share, once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"
#include "trackr-paths/text/bulletin.h"
#include "trackr-paths/text/stamp.h"

namespace paths {
namespace {

using trackr::testing::CommandResult;
using trackr::testing::DosLines;
using trackr::testing::ReadFileBytes;
using trackr::testing::RunShell;
using trackr::testing::ScratchDir;
using trackr::testing::WriteFileBytes;

// A std::string rather than a bare literal, so that the command lines can be built with +.
const std::string kProgram = TRACKR_PATHS_BINARY;

// A message of A's export, from `sender` at `home` along `boards` (top first), stamped `stamps`.
std::vector<std::string> Message(const std::string& bid, const std::vector<std::string>& boards,
                                 const std::vector<std::string>& stamps) {
  std::vector<std::string> lines = {"SP ECHO @ SVCOUT < N0USR $" + bid, "where does my mail go"};
  // Each board takes the stamp at its own index, so `stamps` needs at least as many entries as
  // `boards`. The stamps come without a zone letter, as the Z is added here.
  for (std::size_t i = 0; i < boards.size(); ++i) {
    lines.push_back("R:" + stamps[i] + "Z @:" + boards[i] + " #:1 [Lab] $:" + bid);
  }
  // The empty line parts the routing lines from the text, and /EX closes the message, so several
  // messages can follow one another in one file.
  lines.insert(lines.end(), {"", "Hello", "/EX"});
  return lines;
}

// Lines come back without their newline, and an empty body gives none.
std::vector<std::string> LinesOf(const std::string& body) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < body.size();) {
    const std::size_t end = body.find('\n', at);
    lines.push_back(body.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// Each path told, as its calls and minutes.
std::vector<std::string> Told(const std::string& body) {
  const BulletinRead read = ReadBulletin(LinesOf(body));
  // The reason for a refusal stands in as the only entry, so a failed comparison prints why the
  // bulletin could not be read.
  if (!read.bulletin) return {read.why};
  std::vector<std::string> told;
  for (const SharedPath& path : read.bulletin->paths) {
    std::string shown;
    for (const SharedHop& hop : path.hops) {
      // A hop holds an index into the bulletin's boards, not a call. Characters 11 to 15 of
      // 2026-12-24T07:11:00Z are 07:11, and the blank after each hop is part of the expected
      // texts.
      shown +=
          read.bulletin->boards[hop.board].call + "@" + IsoStamp(*hop.stamp).substr(11, 5) + " ";
    }
    told.push_back(shown);
  }
  return told;
}

TEST(ShareCommand, TellsEachPathOnce) {
  ScratchDir scratch;
  const std::string db = scratch.File("paths.db");
  // Each call overwrites echo.in, so a run reads only the messages given to it, while the store
  // keeps those of earlier runs. ASSERT_EQ needs a function that returns void, and leaves only
  // this lambda when it fails.
  auto ingest = [&](const std::vector<std::string>& lines) {
    WriteFileBytes(scratch.File("echo.in"), DosLines(lines));
    CommandResult ran = RunShell(kProgram + " ingest --db " + db + " " + scratch.File("echo.in"));
    ASSERT_EQ(ran.exit_status, 0) << ran.output;
  };
  // The time is passed in because it is written into the bulletin, which is compared whole below.
  // This lambda returns a value, so its checks are EXPECT, not ASSERT.
  auto share = [&](const char* now) {
    CommandResult ran =
        RunShell(kProgram + " share --db " + db + " --board N0AAA --now " + now, scratch);
    EXPECT_EQ(ran.exit_status, 0) << ran.error;
    EXPECT_EQ(ran.error, "");
    return ran.output;
  };
  // Boards are listed top first, the latest hop on top, so the stamps run backwards: 06:10 at
  // N0AAA, 06:02 at N0BBB where the message began.
  std::vector<std::string> first = Message(
      "7_N0BBB", {"N0AAA.#CT.CT.USA.NOAM", "N0CCC.#NJ.NJ.USA.NOAM", "N0BBB.#EPA.PA.USA.NOAM"},
      {"261224/0610", "261224/0606", "261224/0602"});
  const std::vector<std::string> second =
      Message("9_N0CCC", {"N0AAA.#CT.CT.USA.NOAM", "N0CCC.#NJ.NJ.USA.NOAM"},
              {"261224/0720", "261224/0711"});
  // Typed in here: one hop, no link to tell.
  const std::vector<std::string> local = Message("10_N0AAA", {"N0AAA"}, {"261224/0730"});
  first.insert(first.end(), second.begin(), second.end());
  first.insert(first.end(), local.begin(), local.end());
  ingest(first);
  const std::string body = share("2026-12-24T08:00:00Z");
  // The digits after r are places in the b line, counted from 0 and in order of travel: 10 is
  // N0CCC to N0AAA, 210 is N0BBB to N0CCC to N0AAA. The local message is missing from the count
  // too, hence 2 of 2.
  EXPECT_EQ(body,
            "Trackr paths 1\n"
            "from N0AAA at 2026-12-24T08:00:00Z paths 2 of 2\n"
            "b N0AAA.#CT.CT.USA.NOAM N0CCC.#NJ.NJ.USA.NOAM N0BBB.#EPA.PA.USA.NOAM\n"
            "r 10 vi2bQJ\n"
            "r 210 ylDfK99\n"
            "end ebf623d26ea281ec\n");
  EXPECT_EQ(Told(body), (std::vector<std::string>{"N0CCC@07:11 N0AAA@07:20 ",
                                                  "N0BBB@06:02 N0CCC@06:06 N0AAA@06:10 "}));
  // Nothing new: no bulletin at all.
  EXPECT_EQ(share("2026-12-25T08:00:00Z"), "");
  // A message stored before, read again, is no new path; only the new one is told.
  std::vector<std::string> later =
      Message("11_N0CCC", {"N0AAA.#CT.CT.USA.NOAM", "N0CCC"}, {"261225/0905", "261225/0900"});
  // The repeated message shares a file with the new one, so a single ingest has to tell them
  // apart.
  later.insert(later.end(), second.begin(), second.end());
  ingest(later);
  EXPECT_EQ(Told(share("2026-12-26T08:00:00Z")),
            std::vector<std::string>{"N0CCC@09:00 N0AAA@09:05 "});
}

TEST(ShareCommand, WritesTheBulletinWholeOrSaysWhyNot) {
  ScratchDir scratch;
  const std::string db = scratch.File("paths.db");
  // This runs before any ingest, so the database file does not exist yet, and share must report
  // that with status 1 instead of making an empty store.
  CommandResult ran = RunShell(kProgram + " share --db " + db + " --board N0AAA", scratch);
  EXPECT_EQ(ran.exit_status, 1);
  EXPECT_EQ(ran.error, "trackr-paths: no store at " + db + " (trackr-paths ingest makes one)\n");

  WriteFileBytes(scratch.File("echo.in"),
                 DosLines(Message("9_N0CCC", {"N0AAA.#CT.CT.USA.NOAM", "N0CCC.#NJ.NJ.USA.NOAM"},
                                  {"261224/0720", "261224/0711"})));
  ASSERT_EQ(RunShell(kProgram + " ingest --db " + db + " " + scratch.File("echo.in")).exit_status,
            0);
  const std::string out = scratch.File("bulletin.txt");
  // Without --now the bulletin's own time differs from run to run, so the paths are compared below
  // and not the whole text.
  ran = RunShell(kProgram + " share --db " + db + " --board N0AAA --out " + out, scratch);
  EXPECT_EQ(ran.exit_status, 0) << ran.error;
  // With --out the bulletin goes to the file alone, and standard output stays empty.
  EXPECT_EQ(ran.output, "");
  EXPECT_EQ(Told(ReadFileBytes(out)), std::vector<std::string>{"N0CCC@07:11 N0AAA@07:20 "});
}

}  // namespace
}  // namespace paths
