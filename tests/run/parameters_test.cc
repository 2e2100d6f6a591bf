#include "run/parameters.h"

#include <gtest/gtest.h>

#include "fakes/fake_console.h"
#include "fakes/fake_files.h"
#include "platform/run_error.h"
#include "test_support.h"

namespace trackr {
namespace {

using testing::DosLines;

// The sign that a parameter file with these lines yields.
Text SignFrom(const std::string& bytes, Text* file_name = nullptr) {
  FakeFileSystem files;
  files.AddFile("PARMS.QX", bytes);
  Channels channels(files);
  Text name;
  Text sign = ReadHostParameters(channels, name).host_sign;
  if (file_name) *file_name = name;
  return sign;
}

TEST(HostParameters, LinesOneByOne) {
  // After leading blanks a key matches as a prefix and in either case, so QX_SIGNATURE counts as
  // QX_SIGN. The value starts behind the first "="; with no "=" the whole line becomes the value.
  // A tab is not skipped like a blank, so it hides the key.
  const struct {
    const char* line;
    const char* sign;
  } cases[] = {
      {"QX_SIGN=n0call", "N0CALL"}, {"  qx_sign =  n0call  ", "N0CALL"},
      {"QX_SIGN=A=B", "A=B"},       {"QX_SIGN N0CALL", "QX_SIGN N0CALL"},
      {"QX_SIGNATURE=ABC", "ABC"},  {";QX_SIGN=ABC", ""},
      {"QX_ADDR=N0CALL", ""},       {"QX_SIG=N0CALL", ""},
      {"\tQX_SIGN=N0CALL", ""},     {"QX_SIGN=", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(SignFrom(DosLines({c.line})), c.sign) << c.line;
}

TEST(HostParameters, TheValueIsCutTo60BeforeTrimming) {
  // Ten characters more than are kept. With ten blanks in front, the 60 that survive the cut are
  // 10 blanks and 50 letters, and trimming leaves the 50.
  std::string value(70, 'S');
  EXPECT_EQ(SignFrom(DosLines({"QX_SIGN=" + value})), std::string(60, 'S'));
  // Blanks after the "=" use up part of the 60.
  EXPECT_EQ(SignFrom(DosLines({"QX_SIGN=" + std::string(10, ' ') + value})), std::string(50, 'S'));
}

TEST(HostParameters, ReadingStopsAfterThreeRecognisedLines) {
  // ONE, TWO and QX_ADDR=X are the three; "other" does not count. A later QX_SIGN replaces an
  // earlier one, and FOUR comes too late.
  EXPECT_EQ(SignFrom(DosLines({"QX_SIGN=ONE", "other", "QX_SIGN=TWO", "QX_ADDR=X", "QX_HIER_ADDR=Y",
                               "QX_SIGN=FOUR"})),
            "TWO");
  // A repeated key counts again, so three address lines use up the limit before the sign is
  // reached.
  EXPECT_EQ(SignFrom(DosLines({"QX_ADDR=A", "QX_HIER_ADDR=B", "QX_ADDR=C", "QX_SIGN=LATE"})), "");
  EXPECT_EQ(SignFrom(""), "");
  // Anything after the third key line, even a broken one, is never read.
  EXPECT_EQ(SignFrom(DosLines({"QX_ADDR=A", "QX_ADDR=B", "QX_SIGN=C"}) + "\x1a"
                                                                         "QX_SIGN=D"),
            "C");
}

// A file without a CR (written on Unix) is read by its LF lines, with the same three-line rule;
// a CR anywhere and it reads as DOS reads it, one line up to each CR LF or CR.
TEST(HostParameters, AFileWithoutACrIsReadByItsLfLines) {
  const struct {
    const char* bytes;
    const char* sign;
  } cases[] = {
      {"; board\nQX_SIGN=N0HOST\n", "N0HOST"},
      {"QX_SIGN=N0HOST\nQX_ADDR=X\n", "N0HOST"},
      {"QX_ADDR=A\nQX_ADDR=B\nQX_ADDR=C\nQX_SIGN=LATE\n", ""},
      {"QX_SIGN=ONE\nQX_SIGN=TWO", "TWO"},
      {"QX_SIGN=N0HOST\n\x1aQX_SIGN=GONE\n", "N0HOST"},
      {"; board\nQX_SIGN=N0HOST\r\n", ""},
      {"; board\rQX_SIGN=N0HOST\n", "N0HOST\n"},
      {"QX_SIGN=N0HOST\nQX_ADDR=X\r\n", "N0HOST\nQX_ADDR=X"},
  };
  for (const auto& c : cases) EXPECT_EQ(SignFrom(c.bytes), c.sign) << c.bytes;
}

TEST(HostParameters, ChoosesParmsFirstThenTrackrCfg) {
  FakeFileSystem files;
  // Stored in lower case, yet found and reported as PARMS.QX: the lookup ignores case and the name
  // comes from the reader, not from the directory.
  files.AddFile("parms.qx", DosLines({"QX_SIGN=FROM.PARMS"}));
  files.AddFile("TRACKR.CFG", DosLines({"QX_SIGN=FROM.CFG"}));
  Channels channels(files);
  Text name;
  EXPECT_EQ(ReadHostParameters(channels, name).host_sign, "FROM.PARMS");
  EXPECT_EQ(name, "PARMS.QX");

  files.RemoveFile("parms.qx");
  EXPECT_EQ(ReadHostParameters(channels, name).host_sign, "FROM.CFG");
  EXPECT_EQ(name, "TRACKR.CFG");

  // A directory called PARMS.QX is not a parameter file.
  files.AddDirectory("PARMS.QX");
  EXPECT_EQ(ReadHostParameters(channels, name).host_sign, "FROM.CFG");
}

TEST(HostParameters, NeitherFileNamesTrackrCfgAndRaises) {
  FakeFileSystem files;
  Channels channels(files);
  Text name;
  EXPECT_THROW(ReadHostParameters(channels, name), RunError);
  EXPECT_EQ(name, "TRACKR.CFG");
}

TEST(ParameterFileAbort, BellMessageAndAnEmptyLine) {
  MemoryConsole console({5, 1});
  Screen screen(console);
  ShowParameterFileAbort(screen, "TRACKR.CFG");
  std::string message = "*** TRACKR ERROR *** Can't find TRACKR.CFG Program aborting";
  // The message has 59 characters, so 21 blanks fill the row.
  EXPECT_EQ(console.Row(5), message + std::string(80 - message.size(), ' '));
  EXPECT_EQ(console.Row(6), std::string(80, ' '));
  // Row 5 took the message and row 6 the empty line, which leaves the cursor one row further down.
  EXPECT_EQ(screen.CursorRow(), 7);
  EXPECT_EQ(console.bells(), 1);
}

}  // namespace
}  // namespace trackr
