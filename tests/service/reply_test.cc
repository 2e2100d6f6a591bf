#include "service/reply.h"

#include <gtest/gtest.h>

#include "fakes/fake_callbook.h"
#include "fakes/fake_console.h"
#include "fakes/fake_files.h"
#include "fakes/fake_system.h"
#include "test_support.h"

namespace trackr {
namespace {

TEST(ProcessedStamp, YearMonthDaySlashHourMinute) {
  // The two last digits of the year move to the front, and the seconds are dropped, not rounded:
  // 14:25:59 gives 1425.
  EXPECT_EQ(ProcessedStamp("03-15-1996", "14:25:59"), "960315/1425");
  // An hour of 24 passes through unchanged and does not roll over to the next day.
  EXPECT_EQ(ProcessedStamp("12-31-2026", "24:00:00"), "261231/2400");
}

// Texts of other shapes (a year past 9999, a clock that is no DOS clock) give the same pieces:
// the date's last two, its first two and two from its fourth, "/", the time's first two and two
// from its fourth, each as far as the text reaches.
TEST(ProcessedStamp, OtherShapesGiveTheSamePieces) {
  EXPECT_EQ(ProcessedStamp("03-15-10000", "14:25:59"), "000315/1425");
  EXPECT_EQ(ProcessedStamp("1-2-3", "4:5"), "-31--3/4:");
  EXPECT_EQ(ProcessedStamp("", ""), "/");
}

TEST(AppendReply, GreetsByFirstNameAndListsTheRoutes) {
  FakeFileSystem files;
  Channels channels(files);
  MemoryConsole console;
  Screen screen(console);
  FakeSystem system;
  FakeCallbook callbook;
  Text service = "SYSOP", reply_file = "SYSOP.OUT", ident = "Trackr   V2.13Ab x", sign = "N0HOST";
  Text log_entry;
  std::int64_t replies_appended = 0;
  ServiceContext context{.channels = channels,
                         .screen = screen,
                         .system = system,
                         .callbook = callbook,
                         .service_name = service,
                         .reply_file = reply_file,
                         .ident_line = ident,
                         .host_sign = sign,
                         .log_entry = log_entry,
                         .replies_appended = replies_appended};
  IncomingMessage message{"N0CALL@N0HOME.CT", "John", "TITLE", "1 @:N0X\r\n2 @:N0HOME.CT\r\n"};
  AppendReply(context, message, "03-15-1996", "14:25:59");
  EXPECT_EQ(files.Contents("SYSOP.OUT"),
            testing::DosLines(
                {"SP N0CALL@N0HOME.CT < N0HOST", "Trackr reply", "Hello, John",
                 "Your message to SYSOP @ N0HOST was processed on 960315/1425",
                 "And was handled by the following stations at the Date/Time indicated below",
                 "1 @:N0X", "2 @:N0HOME.CT", "", "Trackr   V2.13Ab x", "/EX"}));
  // A whole reply reaches the file in one write. The tail is read for a Ctrl-Z every time,
  // though the file is as the last reply left it: another program may have written one in place.
  files.FailOperation(0, 0);
  AppendReply(context, message, "03-15-1996", "14:25:59");
  EXPECT_EQ(files.journal(),
            (std::vector<std::string>{"open SYSOP.OUT", "fstat SYSOP.OUT", "read SYSOP.OUT",
                                      "write SYSOP.OUT", "close SYSOP.OUT"}));
}

}  // namespace
}  // namespace trackr
