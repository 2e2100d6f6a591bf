// A text holds at most 32767 bytes: every place that joins texts raises 5 one byte past that,
// and not a byte before.
#include <gtest/gtest.h>

#include <functional>

#include "callbook/lookup.h"
#include "run/names.h"
#include "run_fixture.h"
#include "service/activity_log.h"
#include "service/reply.h"

namespace trackr {
namespace {

using testing::CodeOf;
using testing::DosLines;

// The run's failure code as its error record gives it; 0 when there is no record.
int RecordedCode(const FakeFileSystem& files) {
  auto record = files.Contents("ERROR.LOG");
  if (!record) return 0;
  const std::string prefix = "*** Trackr *** Execution error # ";
  if (!record->starts_with(prefix)) return -1;
  return std::stoi(record->substr(prefix.size()));
}

class TextLimit : public testing::RunFixture {
 protected:
  // A whole run on one message; the code it failed with.
  int RunOn(const std::string& input) {
    files_ = FakeFileSystem();
    Board(input);
    RunWith("");
    return RecordedCode(files_);
  }

  // The reply composer on its own, with a message and names of the given sizes.
  int Reply(const Text& call, const Text& service) {
    FakeFileSystem files;
    Channels channels(files);
    MemoryConsole console;
    Screen screen(console);
    Text reply_file = "ECHO.OUT", ident = "Trackr", sign = "N0HOST", log_entry;
    std::int64_t replies_appended = 0;
    ServiceContext context{.channels = channels,
                           .screen = screen,
                           .system = system_,
                           .callbook = callbook_,
                           .service_name = service,
                           .reply_file = reply_file,
                           .ident_line = ident,
                           .host_sign = sign,
                           .log_entry = log_entry,
                           .replies_appended = replies_appended};
    return CodeOf([&] {
      AppendReply(context, IncomingMessage{call, "", "T", ""}, "03-15-1996", "14:25:59");
    });
  }
};

TEST_F(TextLimit, EveryJoinStopsAtTheLimit) {
  struct Place {
    const char* name;
    // Does what the place does, with texts sized so that its result has `size` bytes.
    std::function<int(std::size_t size)> run;
  };
  const Place places[] = {
      {"header line with its blank",
       [&](std::size_t size) {
         std::string header = "SP ECHO < N0A ";
         header.resize(size - 1, 'x');
         return RunOn(DosLines({header, "t", "/EX"}));
       }},
      {"station source with its blank",
       [&](std::size_t size) {
         std::string route = "R:1 @:N0X ";
         route.resize(size - 1, 'x');
         return RunOn(DosLines({"SP ECHO < N0A", "t", route, "/EX"}));
       }},
      {"routing lines together",
       [&](std::size_t size) {
         // Each line counts without its "R:" and with its CR LF: its own length.
         std::string first = "R:1 @:N0X ", second = "R:2 @:N0Y ";
         first.resize(16000, 'x');
         second.resize(size - 16000, 'y');
         return RunOn(DosLines({"SP ECHO < N0A", "t", first, second, "/EX"}));
       }},
      {"first reply line", [&](std::size_t size) { return Reply(Text(size - 12, 'C'), "ECHO"); }},
      {"processed line", [&](std::size_t size) { return Reply("N0A", Text(size - 54, 'S')); }},
      {"service name with .OUT",
       [&](std::size_t size) {
         return CodeOf([&] { NamesFromCommandLine("/:" + std::string(size - 4, 'S')); });
       }},
      {"log entry",
       [&](std::size_t size) {
         return CodeOf([&] { BuildLogEntry("03-15-1996", "14:25:59", Text(size - 31, 'C'), ""); });
       }},
      // The check made before the reply goes out, with line controls that the entry drops.
      {"log entry checked ahead",
       [&](std::size_t size) {
         Text call(size - 31, 'C');
         return CodeOf([&] { CheckLogEntryFits(10, 8, call + "\r\n", "\x1a"); });
       }},
      {"name query",
       [&](std::size_t size) {
         callbook_.present = true;
         Text call(size - 507, 'C'), name;
         return CodeOf([&] { LookupFirstName(callbook_, system_, call, name); });
       }},
  };
  for (const Place& place : places) {
    for (std::size_t size : {32766u, 32767u, 32768u}) {
      SCOPED_TRACE(std::string(place.name) + " at " + std::to_string(size) + " bytes");
      EXPECT_EQ(place.run(size), size > 32767 ? 5 : 0);
    }
  }
}

// The echo's 40 blanks make the stored entry too long: 5, and the entry keeps its value, which
// the error record then shows as it was written to the log.
TEST_F(TextLimit, EchoBlanksPastTheLimitLeaveTheStoredEntryAlone) {
  for (std::size_t size : {32766u, 32767u, 32768u}) {
    SCOPED_TRACE(size);
    FakeFileSystem files;
    Channels channels(files);
    MemoryConsole console;
    Screen screen(console);
    const Text entry(size - 40, 'E');
    Text stored = entry;
    EXPECT_EQ(CodeOf([&] { AppendLogEntry(channels, screen, stored); }), size > 32767 ? 5 : 0);
    // Compared whole but not printed: a failure would show 32 KiB of E's.
    EXPECT_TRUE(stored == (size > 32767 ? entry : entry + std::string(40, ' ')));
    EXPECT_TRUE(files.Contents("TRACKR.LOG") == DosLines({entry, std::string(66, '-')}));
  }
}

}  // namespace
}  // namespace trackr
