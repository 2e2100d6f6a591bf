/*
 * Checks the text of the activity log and its echo on the screen against an in-memory file system
 * and console. The log is first created with its header, entry text is built from stamp, sender
 * and title, and appending then writes an entry plus a separator line. Appending works without an
 * earlier creation and pads the entry text it is handed, so the expected text is held apart from
 * it.
 */
#include "service/activity_log.h"

#include <gtest/gtest.h>

#include "fakes/fake_console.h"
#include "fakes/fake_files.h"
#include "test_support.h"

namespace trackr {
namespace {

using testing::DosLines;

const std::string kSeparator(66, '-');

TEST(ActivityLog, HeaderIs43BytesPlusTwiceTheSign) {
  FakeFileSystem files;
  Channels channels(files);
  // The old content must be gone afterwards: creating replaces a log, it does not append.
  files.AddFile("TRACKR.LOG", "replaced");
  CreateActivityLog(channels, "N0HOST", "03-15-1996", "14:25:59");
  EXPECT_EQ(files.Contents("TRACKR.LOG"),
            DosLines({"SP N0HOST < N0HOST", "TRACKR log >03-15-1996 14:25:59", ""}));
  // With CR LF the lines take 20, 33 and 2 bytes: 43 + 2 * 6 = 55.
  EXPECT_EQ(files.Contents("TRACKR.LOG")->size(), 55u);
}

TEST(ActivityLog, EntryPieces) {
  EXPECT_EQ(BuildLogEntry("03-15-1996", "14:25:59", "N0CALL@N0HOME.CT", "TEST"),
            "03-15-1996 14:25:59  N0CALL@N0HOME.CT TEST ** OK **");
  // An empty title leaves two blanks before the "**".
  EXPECT_EQ(BuildLogEntry("03-15-1996", "14:25:59", "N0CALL", ""),
            "03-15-1996 14:25:59  N0CALL  ** OK **");
  // Stamp texts of any length are joined alike, short or past the room kept for them.
  EXPECT_EQ(BuildLogEntry("", "", "N0CALL", "T"), "   N0CALL T ** OK **");
  const Text long_date(20, 'd');
  const Text long_time(20, 't');
  EXPECT_EQ(BuildLogEntry(long_date, long_time, "N0CALL", "T"),
            long_date + " " + long_time + "  N0CALL T ** OK **");
}

TEST(ActivityLog, AppendWritesEntryAndSeparatorAndEchoesOnRow24) {
  FakeFileSystem files;
  Channels channels(files);
  MemoryConsole console({3, 9});
  Screen screen(console);
  // The entry must start where the Ctrl-Z stood, or readers that stop there would miss it.
  files.AddFile("TRACKR.LOG", DosLines({"SP N0HOST < N0HOST", "TRACKR log >x", ""}) + "\x1a");
  Text entry = "03-15-1996 14:25:59  N0CALL@N0HOME.CT TEST ** OK **";
  Text stored = entry;
  AppendLogEntry(channels, screen, stored);
  EXPECT_EQ(files.Contents("TRACKR.LOG"),
            DosLines({"SP N0HOST < N0HOST", "TRACKR log >x", "", entry, kSeparator}));
  EXPECT_EQ(stored, entry + std::string(40, ' '));
  // The entry's 51 characters and 40 blanks make 91, cut to 74; the prefix adds 5, which leaves
  // column 80 blank for the cursor.
  std::string echo = "SRV>:" + (entry + std::string(40, ' ')).substr(0, 74);
  ASSERT_EQ(echo.size(), 79u);
  EXPECT_EQ(console.Row(24), echo + " ");
  EXPECT_EQ(screen.CursorRow(), 24);
  EXPECT_EQ(screen.CursorColumn(), 80);
}

// On a terminal each flush is a write: the echo, cursor move included, must be one.
TEST(ActivityLog, TheEchoReachesTheScreenInOneFlush) {
  struct CountingConsole : MemoryConsole {
    // Counting is enough, as the row can be read back without a real flush.
    void Flush() override { ++flushes; }
    int flushes = 0;
  };
  FakeFileSystem files;
  Channels channels(files);
  CountingConsole console;
  Screen screen(console);
  Text entry = "03-15-1996 14:25:59  N0CALL TEST ** OK **";
  AppendLogEntry(channels, screen, entry);
  EXPECT_EQ(console.flushes, 1);
  EXPECT_EQ(console.Row(24).substr(0, 5), "SRV>:");
}

TEST(ActivityLog, AMissingLogGetsEntriesWithoutAHeader) {
  FakeFileSystem files;
  Channels channels(files);
  MemoryConsole console;
  Screen screen(console);
  Text short_entry = "short";
  AppendLogEntry(channels, screen, short_entry);
  // The 40 blanks go to the echo, not to the file.
  EXPECT_EQ(files.Contents("TRACKR.LOG"), DosLines({"short", kSeparator}));
  // An entry shorter than 34 characters gives a shorter echo.
  EXPECT_EQ(console.WritesOnRow(24).back(), "SRV>:short" + std::string(40, ' '));
}

}  // namespace
}  // namespace trackr
