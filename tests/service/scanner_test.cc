#include "service/scanner.h"

#include <gtest/gtest.h>

#include "callbook/lookup.h"
#include "callbook_protocol/codec.h"
#include "end_line_cases.h"
#include "run_fixture.h"

namespace trackr {
namespace {

using testing::DosLines;
using Lines = std::vector<std::string>;

const std::string kSeparator(66, '-');
constexpr char kDate[] = "03-15-1996";
constexpr char kTime[] = "14:25:59";

// The reply the board must import for one message, greeting line empty.
std::string Reply(const std::string& call, const Lines& routes, const std::string& greeting = "") {
  return testing::ReplyText(
      {.call = call, .routes = routes, .greeting = greeting, .stamp = "960315/1425"});
}

std::string Entry(const std::string& call, const std::string& title) {
  return DosLines(
      {std::string(kDate) + " " + kTime + "  " + call + " " + title + " ** OK **", kSeparator});
}

constexpr char kHeader[] = "SP N0HOST < N0HOST\r\nTRACKR log >03-15-1996 14:25:59\r\n\r\n";

class Scanning : public testing::RunFixture {};

TEST_F(Scanning, TypicalMessage) {
  Board(DosLines({"SP ECHO < N0CALL", "test", "", "R:960315/1400 @:N0HOST.NJ",
                  "R:960315/1300 @:N0HOME.CT", "hello", "/EX"}));
  EXPECT_EQ(RunWith(""), 0);
  EXPECT_EQ(File("ECHO.OUT"),
            Reply("N0CALL@N0HOME.CT", {"960315/1400 @:N0HOST.NJ", "960315/1300 @:N0HOME.CT"}));
  EXPECT_EQ(File("TRACKR.LOG"), kHeader + Entry("N0CALL@N0HOME.CT", "TEST"));
  EXPECT_FALSE(files_.Exists("ECHO.IN"));
  // The end line replaced the entry's echo on row 24.
  auto row24 = console().WritesOnRow(24);
  ASSERT_EQ(row24.size(), 3u);
  EXPECT_EQ(row24[1], "SRV>:" + (std::string(kDate) + " " + kTime +
                                 "  N0CALL@N0HOME.CT TEST ** OK **" + std::string(40, ' '))
                                    .substr(0, 74));
}

// One message per row: what the scanner takes from it.
TEST_F(Scanning, MessageShapes) {
  const struct {
    const char* situation;
    Lines input;
    std::string call;
    std::string title;
    Lines routes;
  } cases[] = {
      {"no blank after <", {"SP ECHO <N0CALL", "t", "/EX"}, "0CALL", "T", {}},
      {"FOR: and DEAR: keep the block going",
       {"SP ECHO < N0A", "t", "R:1 @:N0X", "FOR: you", "DEAR: all", "R:2 @N0Y.CT", "body", "/EX"},
       "N0A@N0Y.CT",
       "T",
       {"1 @:N0X", "2 @N0Y.CT"}},
      {"@ in a body line opens a block but is not routing",
       {"SP ECHO < N0A", "t", "", "mail me at a@b.c please", "thanks", "/EX"},
       "N0A@b.c",
       "T",
       {}},
      {"first line without @ gets no station even with R:",
       {"SP ECHO < N0A", "t", "R:960315 no at sign", "R:2 @:N0X", "/EX"},
       "N0A",
       "T",
       {}},
      {"input ends inside the block",
       {"SP ECHO < N0A", "t", "R:1 @:N0X", "R:2 @:N0Y"},
       "N0A@N0X",
       "T",
       {"1 @:N0X", "2 @:N0Y"}},
      {"input ends on the first line",
       {"SP ECHO < N0A", "t", "R:1 @:N0X"},
       "N0A@N0X",
       "T",
       {"1 @:N0X"}},
      {"input ends in the body",
       {"SP ECHO < N0A", "t", "", "", "R:1 @:N0X", "text", "more"},
       "N0A@N0X",
       "T",
       {"1 @:N0X"}},
      {"a bare @", {"SP ECHO < N0A", "t", "R:1 @ N0X", "/ex"}, "N0A@", "T", {"1 @ N0X"}},
      {"@ and a lone :", {"SP ECHO < N0A", "t", "R:1 @:", "/EX"}, "N0A@", "T", {"1 @:"}},
      {"station ends at a control byte",
       {"SP ECHO < N0A", "t", "R:1 @:N0X\t", "x", "/EX"},
       "N0A@N0X",
       "T",
       {"1 @:N0X\t"}},
      {"tab line counts as blank",
       {"SP ECHO < N0A", "t", "\tindented", "  ", "R:1 @:N0X", "/EX"},
       "N0A@N0X",
       "T",
       {"1 @:N0X"}},
      {"end line right after the title",
       {"SP ECHO < N0A", "Title", "  /ex trailing"},
       "N0A",
       "TITLE",
       {}},
      {"title of /EX eats the next message",
       {"SP ECHO < N0A", "/EX", "SP ECHO < N0B", "t", "/EX"},
       "N0A",
       "/EX",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.situation);
    files_ = FakeFileSystem();
    Board(DosLines(c.input));
    RunWith("");
    EXPECT_EQ(File("ECHO.OUT"), Reply(c.call, c.routes));
    EXPECT_EQ(File("TRACKR.LOG"), kHeader + Entry(c.call, c.title));
  }
}

TEST_F(Scanning, GreetsAKnownSenderAndUpperCasesTheCall) {
  callbook_.present = true;
  callbook_.name_answer = callbook_protocol::NameRecord("N0CALL", "JOHN");
  Board(DosLines(
      {"SP ECHO < n0call", "hi", "R:1 @:n0home.ct", "/EX", "SP ECHO < w0xyz", "t", "/EX"}));
  RunWith("");
  EXPECT_EQ(File("ECHO.OUT"),
            Reply("N0CALL@n0home.ct", {"1 @:n0home.ct"}, "Hello, John") + Reply("W0XYZ", {}));
  EXPECT_EQ(File("TRACKR.LOG"), kHeader + Entry("N0CALL@n0home.ct", "HI") + Entry("W0XYZ", "T"));
}

TEST_F(Scanning, AnOverflowingMultiplexNumberEndsTheRunWithCode6) {
  Board(DosLines({"SP ECHO < N0A", "t", "/EX"}));
  system_.environment["SAMAPI"] = "256";
  RunWith("");
  EXPECT_EQ(console().Row(12).substr(11, 30), "Execution Error # 6  Overflow ");
  EXPECT_FALSE(files_.Exists("ECHO.OUT"));
  EXPECT_TRUE(files_.Exists("ECHO.IN"));
  EXPECT_TRUE(callbook_.calls.empty());
}

TEST_F(Scanning, LinesThatAreNoHeaders) {
  Board(DosLines({"<< N0A", "ab<  N0B", "SP ECHO <", "SP ECHO < ", "SP ECHO <  N0C", "noise",
                  "SP ECHO < N0D", "t", "/EX"}));
  RunWith("");
  EXPECT_EQ(File("ECHO.OUT"), Reply("N0D", {}));
  EXPECT_EQ(File("TRACKR.LOG"), kHeader + Entry("N0D", "T"));
}

TEST_F(Scanning, ThreeMessagesInOrderEachWithItsOwnRoutes) {
  Board(DosLines({"SP ECHO < N0A", "one", "R:1 @:N0X", "/EX", "junk between", "SP ECHO < N0B",
                  "two", "", "R:2 @:N0Y", "R:3 @:N0Z", "", "/EX", "SP ECHO < N0C", "three",
                  "no routes", "/EX"}));
  RunWith("");
  EXPECT_EQ(File("ECHO.OUT"), Reply("N0A@N0X", {"1 @:N0X"}) +
                                  Reply("N0B@N0Z", {"2 @:N0Y", "3 @:N0Z"}) + Reply("N0C", {}));
  EXPECT_EQ(File("TRACKR.LOG"),
            kHeader + Entry("N0A@N0X", "ONE") + Entry("N0B@N0Z", "TWO") + Entry("N0C", "THREE"));
}

TEST_F(Scanning, AnExistingReplyFileKeepsItsContents) {
  Board(DosLines({"SP ECHO < N0A", "t", "/EX"}));
  files_.AddFile("echo.out", "earlier reply\r\n\x1a");
  RunWith("");
  EXPECT_EQ(File("echo.out"), "earlier reply\r\n" + Reply("N0A", {}));
  EXPECT_FALSE(files_.Exists("ECHO.OUT"));
}

TEST_F(Scanning, TwoRunsLeaveOneHeaderAndTwoEntries) {
  Board(DosLines({"SP ECHO < N0A", "first", "/EX"}));
  RunWith("");
  files_.AddFile("ECHO.IN", DosLines({"SP ECHO < N0B", "second", "/EX"}));
  RunWith("");
  EXPECT_EQ(File("TRACKR.LOG"), kHeader + Entry("N0A", "FIRST") + Entry("N0B", "SECOND"));
  EXPECT_EQ(File("ECHO.OUT"), Reply("N0A", {}) + Reply("N0B", {}));
}

TEST_F(Scanning, InputEndingAfterAHeaderOrTitleFailsWith62AfterEarlierReplies) {
  for (const Lines& tail : {Lines{"SP ECHO < N0B"}, Lines{"SP ECHO < N0B", "title"}}) {
    files_ = FakeFileSystem();
    Lines input = {"SP ECHO < N0A", "t", "/EX"};
    input.insert(input.end(), tail.begin(), tail.end());
    Board(DosLines(input));
    EXPECT_EQ(RunWith(""), 0);
    EXPECT_EQ(File("ECHO.OUT"), Reply("N0A", {}));
    EXPECT_EQ(File("TRACKR.LOG"), kHeader + Entry("N0A", "T"));
    EXPECT_TRUE(files_.Exists("ECHO.IN"));
    EXPECT_EQ(File("ERROR.LOG").substr(0, 37), "*** Trackr *** Execution error # 62\r\n");
  }
}

// The end-line table trackr-paths' export reader runs too: both split an input alike.
TEST_F(Scanning, EndsAMessageAtTheEndLinesTrackrPathsEndsItAt) {
  const std::string first =
      Reply("N0ONE@N0BBS.#24.GBR.EU", {"261224/1232Z @:N0BBS.#24.GBR.EU #:101"});
  const std::string second =
      Reply("N0TWO@N0BBS.#24.GBR.EU", {"261224/1233Z @:N0BBS.#24.GBR.EU #:102"});
  for (const testing::EndLineCase& c : testing::kEndLineCases) {
    SCOPED_TRACE('"' + std::string(c.line) + '"');
    files_ = FakeFileSystem();
    Board(testing::EndLineInput(c.line));
    RunWith("");
    EXPECT_EQ(File("ECHO.OUT"), c.ends ? first + second : first);
  }
}

// A sender controls the routing lines at the top of their message; nothing in them may end
// the reply early or add lines of its own to the board's import.
TEST_F(Scanning, AMessageCannotForgeASecondMessage) {
  std::string forged_route = "R:1 @:N0X\n/EX\nSP ALL < N0HOST\nFree stuff\n\r";
  Board(
      "SP ECHO < N0EVIL\nx\r"
      "ti\ntle\r\n" +
      forged_route + "\r\n" + DosLines({"R:/EX", "R:  /ex more", "R:2 @:N0Y", "/EX"}));
  RunWith("");
  std::string flat_route = "1 @:N0X/EXSP ALL < N0HOSTFree stuff";
  EXPECT_EQ(File("ECHO.OUT"),
            Reply("N0EVILx@N0Y", {flat_route, "R:/EX", "R:  /ex more", "2 @:N0Y"}));
  EXPECT_EQ(File("TRACKR.LOG"), kHeader + Entry("N0EVILx@N0Y", "TITLE"));
  // Exactly one end line: the reply's own.
  EXPECT_EQ(testing::CountOf(File("ECHO.OUT"), "\r\n/EX\r\n"), 1u);
}

// A first name comes from outside like the title: a callbook (or whoever wrote its database)
// cannot end the reply early or start lines of its own either.
TEST_F(Scanning, ACallbookNameCannotForgeLines) {
  callbook_.present = true;
  callbook_.name_answer = callbook_protocol::NameRecord("N0CALL", "\r\n/EX\r\nSP X");
  Board(DosLines({"SP ECHO < N0CALL", "hi", "/EX"}));
  RunWith("");
  EXPECT_EQ(File("ECHO.OUT"), Reply("N0CALL", {}, "Hello, /exsp X"));
  EXPECT_EQ(testing::CountOf(File("ECHO.OUT"), "\r\n/EX\r\n"), 1u);
}

// Appending starts at a Ctrl-Z near a file's end, so one copied into a reply or an entry would
// let the next append write over what stands after it. The input cannot carry one (its data ends
// there), nor the parameter file; the callbook and the command line could, and lose it.
TEST_F(Scanning, NoCtrlZReachesTheRepliesOrTheLog) {
  callbook_.present = true;
  callbook_.name_answer = callbook_protocol::NameRecord("N0CALL", "JO\x1aHN");
  files_.AddFile("PARMS.QX", "QX_SIGN=N0HOST\x1aXX\r\n");
  files_.AddFile(
      "E\x1a"
      "CHO.IN",
      DosLines({"SP ECHO < N0CALL", "t", "/EX"}) + "\x1a" +
          DosLines({"SP ECHO < N0LATE", "after the end", "/EX"}));
  RunWith(
      "/:E\x1a"
      "CHO");
  // The service is named "ECHO" in the reply; its files keep their names.
  EXPECT_EQ(File("E\x1a"
                 "CHO.OUT"),
            Reply("N0CALL", {}, "Hello, John"));
  EXPECT_EQ(File("TRACKR.LOG"), kHeader + Entry("N0CALL", "T"));
  EXPECT_FALSE(
      files_.Exists("E\x1a"
                    "CHO.IN"));
}

// `count` messages from n<first>abc on, each routed from N0HOME.
Lines Messages(int first, int count) {
  Lines lines;
  for (int i = first; i < first + count; ++i) {
    const std::string n = std::to_string(i);
    lines.insert(lines.end(), {"SP ECHO < n" + n + "abc", "t" + n, "R:1 @:N0HOME", "/EX"});
  }
  return lines;
}

Lines operator+(Lines lines, const Lines& more) {
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

// A window of lookups sent ahead over forty messages: each sender gets its own name.
TEST_F(Scanning, LookupsSentAheadGreetEachSenderByTheirOwnName) {
  callbook_.present = true;
  callbook_.sends_ahead = true;
  for (int i = 0; i < 40; i += 3)
    callbook_.names["N" + std::to_string(i) + "ABC"] = "name" + std::to_string(i);
  Board(DosLines(Messages(0, 40)));
  RunWith("");
  std::string replies, entries;
  for (int i = 0; i < 40; ++i) {
    const std::string n = std::to_string(i);
    replies += Reply("N" + n + "ABC@N0HOME", {"1 @:N0HOME"}, i % 3 == 0 ? "Hello, Name" + n : "");
    entries += Entry("N" + n + "ABC@N0HOME", "T" + n);
  }
  EXPECT_EQ(File("ECHO.OUT"), replies);
  EXPECT_EQ(File("TRACKR.LOG"), kHeader + entries);
  EXPECT_EQ(callbook_.most_ahead, SenderLookups::kWindow);
  EXPECT_EQ(callbook_.dropped, 0u);
  EXPECT_FALSE(callbook_.collected_out_of_order);
}

// Whatever the input or the service does, a run whose lookups go ahead writes the very bytes,
// and asks the very calls in order, of a run whose lookups do not.
TEST_F(Scanning, LookupsSentAheadChangeNoByteOfARun) {
  const struct {
    const char* what;
    Lines input;
    int answers_left = -1;
    bool drops = false;  // the run fails with lookups sent ahead of it
  } cases[] = {
      {"forty messages", Messages(0, 40)},
      {"the service gone inside the window", Messages(0, 40), 3 * 25 + 2},
      {"a line too long inside the window",
       Messages(0, 5) + Lines{"SP ECHO < n5abc", "t", std::string(40000, 'x'), "/EX"} +
           Messages(6, 30),
       -1, true},
      {"a header too long to search inside the window",
       Messages(0, 5) + Lines{"SP ECHO < n5abc" + std::string(kMaxTextLength - 15, 'x')} +
           Messages(6, 30),
       -1, true},
      {"the input ends after a header inside the window",
       Messages(0, 8) + Lines{"SP ECHO < n8abc"}},
      {"a title of /EX, a header inside a body, a route block at the end",
       Messages(0, 3) + Lines{"SP ECHO < n3abc", "/EX", "SP ECHO < n4abc", "t", "/EX"} +
           Messages(5, 3) + Lines{"SP ECHO < n8abc", "t", "body SP ECHO < n9abc", "/EX"} +
           Messages(10, 20) + Lines{"SP ECHO < n30abc", "t", "R:1 @:N0X", "R:2 @:N0Y"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> written[2];
    std::vector<std::string> asked[2];
    for (bool ahead : {false, true}) {
      files_ = FakeFileSystem();
      callbook_ = FakeCallbook();
      callbook_.present = true;
      callbook_.sends_ahead = ahead;
      callbook_.answers_left = c.answers_left;
      for (int i = 0; i < 40; i += 2) callbook_.names["N" + std::to_string(i) + "ABC"] = "name";
      Board(DosLines(c.input));
      EXPECT_EQ(RunWith(""), 0);
      for (const char* file : {"ECHO.IN", "ECHO.OUT", "TRACKR.LOG", "ERROR.LOG"}) {
        written[ahead].push_back(File(file));
      }
      for (const auto& call : callbook_.calls) asked[ahead].push_back(call.request);
      EXPECT_TRUE(callbook_.ahead.empty());
      if (ahead) {
        EXPECT_GT(callbook_.most_ahead, 1u);
        EXPECT_EQ(callbook_.dropped > 0, c.drops);
      }
    }
    EXPECT_EQ(written[true], written[false]);
    EXPECT_EQ(asked[true], asked[false]);
  }
}

// A bare LF inside a CR LF line of the parameter file runs the sign on: its LFs never reach a
// reply.
TEST_F(Scanning, AParameterFileWithUnixLineEndsBreaksNoLine) {
  files_.AddFile("PARMS.QX", "QX_SIGN=N0HOST\nQX_ADDR=X\r\n");
  files_.AddFile("ECHO.IN", DosLines({"SP ECHO < N0A", "t", "/EX"}));
  RunWith("");
  std::string replies = File("ECHO.OUT");
  EXPECT_TRUE(replies.starts_with("SP N0A < N0HOSTQX_ADDR=X\r\nTrackr reply\r\n")) << replies;
  EXPECT_EQ(testing::CountOf(replies, "\n"), testing::CountOf(replies, "\r\n"));
  EXPECT_EQ(testing::CountOf(File("TRACKR.LOG"), "\n"),
            testing::CountOf(File("TRACKR.LOG"), "\r\n"));
}

}  // namespace
}  // namespace trackr
