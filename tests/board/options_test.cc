/*
 * Runs whole command lines through ParseBoardOptions and checks both ways it can end: no options
 * and one exact error text, or options with the values, defaults and mode that follow from the
 * words. The error table also fixes which complaint wins when a line has several faults. Command
 * lines are written as single strings, which a small helper splits into arguments first.
 */
#include "board/options.h"

#include <gtest/gtest.h>

#include <sstream>

namespace trackr {
namespace {

// Splits at white space only, so an argument with a space inside cannot be written here. Reading
// from a stream never yields an empty word, so '' stands for an empty argument.
std::vector<std::string> Words(const std::string& line) {
  std::istringstream stream(line);
  std::vector<std::string> words;
  for (std::string word; stream >> word;) words.push_back(word == "''" ? "" : word);
  return words;
}

// Every wrong command line says what is wrong in one line.
TEST(BoardOptions, AWrongCommandLineSaysWhatIsWrong) {
  // Some rows hold more than one fault, and the expected text says which is reported: the empty
  // line lacks --import and --export too, but --dir is named. A following word such as --import is
  // not taken as the value of --dir, while -1 is taken as the value of --wait and then refused as
  // a number. Limits are tried just outside: 0 and 36501 for 1 to 36500 days, and the nine
  // characters of TOO_LONG_ for a name of at most 8.
  const struct {
    const char* words;
    const char* error;
  } kCases[] = {
      {"", "--dir is needed"},
      {"--dir", "option --dir needs a value"},
      {"--dir D --import I --export", "option --export needs a value"},
      {"--dir '' --import I --export E", "option --dir needs a value"},
      {"--dir= --import I --export E", "option --dir needs a value"},
      {"--dir --import I --export E", "option --dir needs a value"},
      {"--dir D --import I --export E --wait", "option --wait needs a value"},
      {"--dir D --export E", "--import is needed"},
      {"--dir D --import I", "--export is needed (or --log, to hand the activity log)"},
      {"--dir D --import I --log --export E",
       "--log hands the activity log only: it takes no --export or --service"},
      {"--dir D --import I --log --service PING",
       "--log hands the activity log only: it takes no --export or --service"},
      {"--dir D --import I --export E --service TOO_LONG_",
       "--service TOO_LONG_: a mailbox name is 1 to 8 letters A to Z (either case), digits, _ or "
       "-"},
      {"--dir D --import I --export E --service P.NG",
       "--service P.NG: a mailbox name is 1 to 8 letters A to Z (either case), digits, _ or -"},
      {"--dir D --import I --log --wait soon", "--wait soon: not a whole number of seconds"},
      {"--dir D --import I --log --wait -1", "--wait -1: not a whole number of seconds"},
      {"--dir D --import I --export E --verbose", "unknown argument --verbose"},
      {"--dir D --import I --export E --log=yes", "unknown argument --log=yes"},
      {"--dir D --import I --export E --archive", "option --archive needs a value"},
      {"--dir D --import I --export E --archive A --keep-days 0",
       "--keep-days 0: a whole number of days from 1 to 36500"},
      {"--dir D --import I --export E --archive A --keep-days=36501",
       "--keep-days 36501: a whole number of days from 1 to 36500"},
      {"--dir D --import I --export E --archive A --keep-days 1w",
       "--keep-days 1w: a whole number of days from 1 to 36500"},
      {"--dir D --import I --export E --keep-days 3", "--keep-days needs --archive"},
      {"--dir D --import I --export E --paths-db P.DB",
       "--paths-db needs --archive: the store is fed from the archive's copies"},
      {"--dir D --import I --export E --archive A --paths /bin/true",
       "--paths needs --paths-db (or --report or --share): it is the program that feeds the "
       "store"},
      {"--dir D --import I --log --report",
       "--log, --report and --share are runs of their own: give one of them"},
      {"--dir D --import I --report --share WW",
       "--log, --report and --share are runs of their own: give one of them"},
      {"--dir D --import I --share", "option --share needs a value"},
      {"--dir D --import I --share W/W",
       "--share W/W: an area is 1 to 40 letters A to Z (either case), digits, #, ., _ or -"},
      {"--dir D --import I --share WW --export E",
       "--share hands the paths bulletin only: it takes no --export or --service"},
      {"--dir D --import I --share WW --keep-days 3",
       "--archive and --keep-days go with --export only"},
      {"--dir D --import I --report --export E",
       "--report hands the paths report only: it takes no --export or --service"},
      {"--dir D --import I --report --archive A",
       "--archive and --keep-days go with --export only"},
      {"--dir D --import I --log --paths-db P.DB",
       "--paths-db and --paths go with --report, --share or --archive, not with --log"},
      {"--dir D --import I --log --board", "option --board needs a value: fbb or linbpq"},
      {"--dir D --import I --log --board=bpq", "--board bpq: the board is fbb or linbpq"},
  };
  for (const auto& row : kCases) {
    ParsedOptions parsed = ParseBoardOptions(Words(row.words));
    // A refused line must give no options at all, so a caller cannot go on with half-read ones.
    EXPECT_FALSE(parsed.options) << row.words;
    EXPECT_EQ(parsed.error, row.error) << row.words;
  }
}

TEST(BoardOptions, ValuesComeAsTheNextWordOrAfterAnEqualsSign) {
  // Both spellings are mixed in one line. --trackr with its value must be accepted too, though no
  // expectation below looks at what becomes of it.
  ParsedOptions parsed = ParseBoardOptions(
      Words("--dir=/b --import /i --export=/e --service=ping --wait 5 --archive=/a "
            "--keep-days 030 --paths-db=/p.db --paths=tp --trackr /old/trackr --board LinBPQ"));
  // This has to stop the test on failure, because the next line dereferences the options.
  ASSERT_TRUE(parsed.options) << parsed.error;
  // This refers into parsed, which is assigned anew further down, so o must not be used for this
  // command line after that.
  const BoardOptions& o = *parsed.options;
  // No word asks for this mode: a line with --export and none of --log, --report or --share gets
  // it.
  EXPECT_EQ(o.mode, BoardMode::kAnswer);
  EXPECT_EQ(o.dir, "/b");
  EXPECT_EQ(o.import_file, "/i");
  EXPECT_EQ(o.export_file, "/e");
  // Given as "ping": the mailbox name is turned into upper case.
  EXPECT_EQ(o.service, "PING");
  EXPECT_EQ(o.wait, std::chrono::seconds(5));
  EXPECT_EQ(o.archive, "/a");
  // Given as "030": the leading zero does not make it octal, which would be 24.
  EXPECT_EQ(o.keep_days, 30);
  EXPECT_EQ(o.paths_db, "/p.db");
  EXPECT_EQ(o.paths, "tp");
  // Given as "LinBPQ": the board's name is matched whatever its case.
  EXPECT_EQ(o.board, BoardFamily::kLinbpq);

  // With nothing but the needed words, the checks below show the defaults. The service is still
  // ECHO, although --log refuses a --service on the command line.
  parsed = ParseBoardOptions(Words("--dir D --import I --log"));
  ASSERT_TRUE(parsed.options);
  EXPECT_EQ(parsed.options->mode, BoardMode::kLog);
  EXPECT_EQ(parsed.options->service, "ECHO");
  EXPECT_EQ(parsed.options->wait, std::chrono::seconds(60));
  EXPECT_EQ(parsed.options->board, std::nullopt);  // found from the directories
  parsed = ParseBoardOptions(Words("--dir D --import I --share=#nj.usa.noam --paths-db P"));
  ASSERT_TRUE(parsed.options) << parsed.error;
  EXPECT_EQ(parsed.options->mode, BoardMode::kShare);
  // The area is turned into upper case as well, and its # and dots stay.
  EXPECT_EQ(parsed.options->share_area, "#NJ.USA.NOAM");
  // Help wins over whatever else the line holds; the version over what is missing.
  EXPECT_EQ(ParseBoardOptions(Words("--verbose -h")).error, "unknown argument --verbose");
  // The order of the words decides: an unknown word before -h is an error, as above, but one after
  // it no longer matters. The missing --dir and --import are not complained of either.
  EXPECT_EQ(ParseBoardOptions(Words("--log -h --verbose")).options->mode, BoardMode::kHelp);
  EXPECT_EQ(ParseBoardOptions(Words("-V")).options->mode, BoardMode::kVersion);
}

}  // namespace
}  // namespace trackr
