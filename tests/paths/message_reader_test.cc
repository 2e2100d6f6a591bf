// Reading messages out of board exports and Trackr input files, and what each gives the store.
#include "trackr-paths/store/message_reader.h"

#include <gtest/gtest.h>

#include "end_line_cases.h"
#include "test_support.h"

namespace paths {
namespace {

using trackr::testing::DosLines;
using trackr::testing::ScratchDir;
using trackr::testing::WriteFileBytes;

// What one pass over a file gave: the messages, and beside them what the reader could not use.
struct Read {
  std::vector<RawMessage> messages;
  std::vector<ReadProblem> problems;
};

// One RawMessage serves every call of Next and is copied out each time, so a field that Next
// failed to reset would show up in the following message. The FBB test relies on this: its second
// message has no BID and comes after one that has.
Read ReadAll(const std::string& path) {
  Read read;
  ExportReader reader(path);
  RawMessage message;
  while (reader.Next(message, read.problems)) read.messages.push_back(message);
  return read;
}

// Puts the line number in front of the text, "3 R:...", so a single comparison checks both.
std::vector<std::string> Texts(const RawMessage& message) {
  std::vector<std::string> texts;
  for (const NumberedLine& line : message.routing) {
    texts.push_back(std::to_string(line.number) + " " + line.text);
  }
  return texts;
}

// The export as FBB 7.0.11 wrote it (docs/boards.md), and a message from elsewhere after it.
TEST(ExportReader, ReadsAnFbbExport) {
  ScratchDir dir;
  WriteFileBytes(
      dir.File("echo.out"),
      DosLines({"SP ECHO @ SVCOUT < N0USR $101_N0BBS", "Route check",
                "R:261224/1232Z @:N0BBS #:101 [Lab] $:101_N0BBS", "", "From: N0USR@N0BBS",
                "To  : ECHO@SVCOUT", "", "Hello, just checking my route.", "/EX",
                "SB ECHO @ SVCOUT < g0abc@gb7xyz", "Second   ",
                "R:261224/1240Z @:N0BBS #:102 [Lab] $:7_GB7XYZ",
                "R:261224/1201Z 7@GB7XYZ.#24.GBR.EU BPQ6.0.24  ", "", "body", "/EX"}));
  Read read = ReadAll(dir.File("echo.out"));
  EXPECT_TRUE(read.problems.empty());
  // ASSERT, because the lines below index the vector and must not run when it is shorter.
  ASSERT_EQ(read.messages.size(), 2u);
  const RawMessage& first = read.messages[0];
  EXPECT_EQ(first.line, 1);
  EXPECT_EQ(first.sender, "N0USR");
  EXPECT_EQ(first.bid, "101_N0BBS");
  EXPECT_EQ(first.title, "Route check");
  EXPECT_EQ(Texts(first),
            std::vector<std::string>{"3 R:261224/1232Z @:N0BBS #:101 [Lab] $:101_N0BBS"});
  const RawMessage& second = read.messages[1];
  EXPECT_EQ(second.line, 10);
  // The send line had g0abc@gb7xyz: the part from the @ on is dropped and the rest put in upper
  // case.
  EXPECT_EQ(second.sender, "G0ABC");
  // The routing line's $:7_GB7XYZ does not count here. `bid` holds what the send line gave, and
  // PathOf looks at the routing lines later.
  EXPECT_EQ(second.bid, "");
  // The blanks after the title are dropped, and so are those after the last routing line below.
  EXPECT_EQ(second.title, "Second");
  EXPECT_EQ(Texts(second),
            (std::vector<std::string>{"12 R:261224/1240Z @:N0BBS #:102 [Lab] $:7_GB7XYZ",
                                      "13 R:261224/1201Z 7@GB7XYZ.#24.GBR.EU BPQ6.0.24"}));
}

// The export of a LinBPQ board's FILE command (tests/paths/fixtures/bpq-export, made by
// capture_bpq_store.py): the board's routing line on top of each message, an empty line after
// it where the message began there, and, where FILE was given ADDCRLF, an empty line after /EX.
TEST(ExportReader, ReadsALinBpqExport) {
  Read read = ReadAll(trackr::testing::SourcePath("tests/paths/fixtures/bpq-export"));
  EXPECT_TRUE(read.problems.empty());
  ASSERT_EQ(read.messages.size(), 3u);
  // In each case the first routing line is two below the send line (1 and 3, 8 and 10, 16 and 18),
  // with the title between. The second message has three: the board's own on top, then those it
  // came with.
  const struct {
    std::int64_t line;
    const char *sender, *bid, *title;
    std::vector<std::string> routing;
  } expected[] = {
      {1, "N0USR", "2_N0BPQ", "Route check", {"3 R:261231/0738Z 2@N0BPQ. LinBPQ6.0.25"}},
      {8,
       "G0ABC",
       "123_GB7XYZ",
       "Path check",
       {"10 R:261231/0739Z 3@N0BPQ. LinBPQ6.0.25",
        "11 R:261230/0927Z @:GB7XYZ.#24.GBR.EU #:123 [Lamanva] $:123_GB7XYZ",
        "12 R:261230/0900Z 55@GB7AAA.#23.GBR.EU BPQ6.0.24"}},
      {16,
       "N0USR",
       "4_N0BPQ",
       "Route check two",
       {"18 R:261231/0739Z 4@N0BPQ.#CT.CT.USA.NOAM LinBPQ6.0.25"}},
  };
  // The bound of 3 holds because the ASSERT above has already checked the size.
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(read.messages[i].line, expected[i].line);
    EXPECT_EQ(read.messages[i].sender, expected[i].sender);
    EXPECT_EQ(read.messages[i].bid, expected[i].bid);
    EXPECT_EQ(read.messages[i].title, expected[i].title);
    EXPECT_EQ(Texts(read.messages[i]), expected[i].routing);
  }
}

// A Trackr input as a user may keep it: LF line ends, blank lines before the routing lines, a
// body line that looks like a send line, an end line in lower case after blanks, lines between
// messages.
TEST(ExportReader, ReadsATrackrInputWithLfLineEnds) {
  ScratchDir dir;
  WriteFileBytes(dir.File("ECHO.IN"),
                 "SP ECHO < N0ONE\nfirst\n\n\nR:241124/0927Z @:GE8PZT.#24.GBR.EU #:2315 XrLin504a\n"
                 "R:241118/2156Z 12456@VE2PKT.#TRV.QC.CAN.NOAM BPQ6.0.24\n"
                 "R: not a routing line, still in the block\n"
                 "text\nSP ECHO < N0FAKE\nR:241124/0000Z @:NOT.ROUTING\n  /ex  \n"
                 "junk\nmore junk\n\n"
                 "sp echo < n0two\nsecond\nno routing lines\n/EX\n");
  Read read = ReadAll(dir.File("ECHO.IN"));
  ASSERT_EQ(read.messages.size(), 2u);
  EXPECT_EQ(read.messages[0].sender, "N0ONE");
  // The third line shows that the reader goes by the look of a line and does not parse it; telling
  // good routing lines from bad is left to PathOf.
  EXPECT_EQ(Texts(read.messages[0]),
            (std::vector<std::string>{"5 R:241124/0927Z @:GE8PZT.#24.GBR.EU #:2315 XrLin504a",
                                      "6 R:241118/2156Z 12456@VE2PKT.#TRV.QC.CAN.NOAM BPQ6.0.24",
                                      "7 R: not a routing line, still in the block"}));
  EXPECT_EQ(read.messages[1].sender, "N0TWO");
  EXPECT_EQ(read.messages[1].line, 15);
  // A message without routing lines is still given, with an empty list, and is not a problem.
  EXPECT_TRUE(read.messages[1].routing.empty());
  ASSERT_EQ(read.problems.size(), 1u);
  EXPECT_EQ(read.problems[0].line, 12);
  EXPECT_EQ(read.problems[0].why, "not a send line; 2 lines outside a message skipped");
}

// A last message cut off before its /EX is named and not given; so is one a Ctrl-Z cuts, and
// nothing after the Ctrl-Z is read.
TEST(ExportReader, AMessageWithoutItsEndLineIsNamedNotGiven) {
  const std::string whole =
      DosLines({"SP ECHO < N0ONE", "t", "R:241124/0927Z @:GE8PZT #:1", "/EX"});
  const struct {
    const char* name;
    std::string bytes;
    std::int64_t cut_line;
  } cases[] = {
      {"cut after its routing lines",
       whole + DosLines({"SP ECHO < N0TWO", "t2", "R:241124/0927Z @:X"}), 5},
      {"cut after its send line", whole + "SP ECHO < N0TWO", 5},
      {"a Ctrl-Z inside it", whole + DosLines({"SP ECHO < N0TWO", "t2"}) + "\x1a/EX\r\n", 5},
      {"a Ctrl-Z at the end", whole + "\x1a" + DosLines({"SP ECHO < N0TWO", "t2", "/EX"}), 0},
  };
  // In the third case an /EX does follow the Ctrl-Z, but it is not read, so the message counts as
  // cut. In the fourth, a complete message after the Ctrl-Z is neither given nor named.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    WriteFileBytes(dir.File("in"), c.bytes);
    Read read = ReadAll(dir.File("in"));
    ASSERT_EQ(read.messages.size(), 1u);
    EXPECT_EQ(read.messages[0].sender, "N0ONE");
    if (c.cut_line == 0) {
      EXPECT_TRUE(read.problems.empty());
    } else {
      ASSERT_EQ(read.problems.size(), 1u);
      EXPECT_EQ(read.problems[0].line, c.cut_line);
      EXPECT_EQ(read.problems[0].why, "the message from N0TWO ends without its /EX: not stored");
    }
  }
}

TEST(ExportReader, SendLines) {
  // In these cases S may stand alone or with P, B or T, but not with X or as the start of a longer
  // word. The sender may follow the "<" directly and must not be missing. Sender and BID come out
  // in upper case, and a "$" with nothing after it gives an empty BID.
  const struct {
    const char* line;
    bool send;
    const char* sender;
    const char* bid;
  } sends[] = {
      {"SP ECHO @ SVCOUT < N0USR $101_N0BBS", true, "N0USR", "101_N0BBS"},
      {"SB ALL@WW < g0abc@gb7xyz.#24.gbr.eu $12_gb7xyz", true, "G0ABC", "12_GB7XYZ"},
      {"S ECHO <N0USR", true, "N0USR", ""},
      {"ST ECHO < N0USR", true, "N0USR", ""},
      // LinBPQ writes the "$" whether the message has a BID or not.
      {"SB ALL @ WW < N0USR $5_N0BPQ", true, "N0USR", "5_N0BPQ"},
      {"SP ECHO < N0USR $", true, "N0USR", ""},
      {"SX ECHO < N0USR", false, "", ""},
      {"SEND ECHO < N0USR", false, "", ""},
      {"SP ECHO", false, "", ""},
      {"SP ECHO < ", false, "", ""},
      {"From: N0USR@N0BBS", false, "", ""},
  };
  for (const auto& c : sends) {
    std::string sender, bid;
    EXPECT_EQ(ReadSendLine(c.line, sender, bid), c.send) << c.line;
    // Sender and BID are compared only for a send line; what they hold after a refusal is not part
    // of this test.
    if (c.send) {
      EXPECT_EQ(sender, c.sender) << c.line;
      EXPECT_EQ(bid, c.bid) << c.line;
    }
  }
}

// The end-line table Trackr's scanner runs too: both split an input alike.
TEST(ExportReader, EndsAMessageWhereTrackrEndsIt) {
  for (const trackr::testing::EndLineCase& c : trackr::testing::kEndLineCases) {
    SCOPED_TRACE('"' + std::string(c.line) + '"');
    ScratchDir dir;
    WriteFileBytes(dir.File("in"), trackr::testing::EndLineInput(c.line));
    Read read = ReadAll(dir.File("in"));
    EXPECT_TRUE(read.problems.empty());
    std::vector<std::string> senders;
    for (const RawMessage& message : read.messages) senders.push_back(message.sender);
    // Two senders mean that the line under test ended the first message; N0ONE alone means that it
    // was taken as part of the body.
    const std::vector<std::string> expected =
        c.ends ? std::vector<std::string>{"N0ONE", "N0TWO"} : std::vector<std::string>{"N0ONE"};
    EXPECT_EQ(senders, expected);
    // The comparison above does not stop the test when it fails, so this guards the index below.
    ASSERT_FALSE(read.messages.empty());
    EXPECT_EQ(read.messages[0].routing.size(), 1u);
  }
}

// Lines longer than kLongestLine keep their start; a last line without its line end is read.
TEST(FileLines, LongLinesAreCutAndALastLineNeedsNoLineEnd) {
  ScratchDir dir;
  // The first line is three bytes over the limit and the second exactly at it, which shows that
  // the limit itself is still allowed and that the cut-off "bbb" does not turn up as a line of its
  // own.
  const std::string longest(FileLines::kLongestLine, 'a');
  WriteFileBytes(dir.File("in"), longest + "bbb\r\n" + longest + "\r\nshort\r\nlast");
  FileLines lines(dir.File("in"));
  std::string_view line;
  std::vector<std::string> read;
  while (lines.Next(line)) read.emplace_back(line);
  EXPECT_EQ(read, (std::vector<std::string>{longest, longest, "short", "last"}));
  EXPECT_EQ(lines.number(), 4);
  // Counts bytes taken from the file, not bytes given: the 3 that were cut, 2 for each CR LF after
  // the long lines, 7 for "short" with its line end and 4 for "last".
  EXPECT_EQ(lines.consumed(), 2 * FileLines::kLongestLine + 3 + 2 + 2 + 7 + 4);
}

TEST(FileLines, AFileThatCannotBeOpenedSaysWhy) {
  // The constructor does the opening and throws. Catching it here, rather than only expecting a
  // throw, lets the test check the text: the step that failed and the system's reason.
  try {
    FileLines lines("/nonexistent/trackr-paths");
    FAIL() << "opened";
  } catch (const ReadError& error) {
    EXPECT_STREQ(error.what(), "open: No such file or directory");
  }
}

// A message as the reader would give it, with the same sender and title each time, so that two of
// them differ only in what a test changes.
RawMessage Message(std::vector<std::string> routing, std::string bid = "") {
  RawMessage message;
  message.sender = "N0USR";
  message.title = "Route check";
  message.bid = std::move(bid);
  std::int64_t number = 3;
  for (std::string& text : routing) message.routing.push_back({number++, std::move(text)});
  return message;
}

TEST(PathOf, TheKeyIsTheFirstBidFromTheTopThenTheMessagesThenADigest) {
  std::vector<Unparsed> unparsed;
  MessagePath path = PathOf(Message({"R:241124/0927Z @:GE8PZT.#24.GBR.EU #:2315 XrLin504a",
                                     "R:230303/1401z @:VB1BOX.#SAX.DEU.EU $:14786_gy3sal",
                                     "R:230303/1330Z @:NL3VKL.NBO.NLD.EU $:OTHER"},
                                    "101_N0BBS"),
                            "in", unparsed);
  // The top line has no "$:", so the BID of the second is used, in upper case; OTHER further down
  // and the message's own 101_N0BBS both lose to it.
  EXPECT_EQ(path.key, "14786_GY3SAL");
  EXPECT_EQ(path.hops.size(), 3u);
  EXPECT_TRUE(path.has_newest);
  EXPECT_EQ(path.newest, 1732440420);  // 2024-11-24 09:27 UTC
  // The lines keep their own spelling, "14786_gy3sal" included, although the key is in upper case.
  // They are joined by newlines, with none after the last.
  EXPECT_EQ(path.lines,
            "R:241124/0927Z @:GE8PZT.#24.GBR.EU #:2315 XrLin504a\n"
            "R:230303/1401z @:VB1BOX.#SAX.DEU.EU $:14786_gy3sal\n"
            "R:230303/1330Z @:NL3VKL.NBO.NLD.EU $:OTHER");

  // No routing line has a BID here, so the one from the send line becomes the key.
  EXPECT_EQ(PathOf(Message({"R:241124/0927Z @:GE8PZT #:1"}, "101_N0BBS"), "in", unparsed).key,
            "101_N0BBS");

  // No BID anywhere: the key is "~" and 24 characters more, made from the message itself.
  MessagePath digested = PathOf(Message({"R:241124/0927Z @:GE8PZT #:1"}), "in", unparsed);
  EXPECT_EQ(digested.key.size(), 25u);
  EXPECT_EQ(digested.key[0], '~');
  // The same message gives the same key; another title, sender or routing line another one.
  EXPECT_EQ(PathOf(Message({"R:241124/0927Z @:GE8PZT #:1"}), "in", unparsed).key, digested.key);
  // Each variant from here on changes one thing, the title, then the sender, then one minute in
  // the routing line, so each is shown to count by itself.
  RawMessage retitled = Message({"R:241124/0927Z @:GE8PZT #:1"});
  retitled.title = "Other";
  EXPECT_NE(PathOf(retitled, "in", unparsed).key, digested.key);
  RawMessage other_sender = Message({"R:241124/0927Z @:GE8PZT #:1"});
  other_sender.sender = "N0TWO";
  EXPECT_NE(PathOf(other_sender, "in", unparsed).key, digested.key);
  EXPECT_NE(PathOf(Message({"R:241124/0928Z @:GE8PZT #:1"}), "in", unparsed).key, digested.key);
  // The same vector went through all the calls, so this one check covers every routing line used
  // above.
  EXPECT_TRUE(unparsed.empty());
}

// The digest is the routing lines' alone: the same lines give the same, another order another.
TEST(PathOf, TheDigestIsOfTheRoutingLinesInTheirOrder) {
  std::vector<Unparsed> unparsed;
  const std::string a = "R:241124/0927Z @:GE8PZT.#24.GBR.EU #:2315 $:1_X";
  const std::string b = "R:241118/2156Z 12456@VE2PKT.#TRV.QC.CAN.NOAM BPQ6.0.24";
  MessagePath ab = PathOf(Message({a, b}), "in", unparsed);
  // Another title and another BID must leave `digest` as it was, unlike the key made when there is
  // no BID, which changes with the title and sender.
  RawMessage elsewhere = Message({a, b}, "OTHER");
  elsewhere.title = "another title";
  EXPECT_EQ(PathOf(elsewhere, "in", unparsed).digest, ab.digest);
  EXPECT_NE(PathOf(Message({b, a}), "in", unparsed).digest, ab.digest);
  EXPECT_NE(PathOf(Message({a}), "in", unparsed).digest, ab.digest);
}

TEST(PathOf, ARoutingLineThatDoesNotParseIsNamedAndKept) {
  std::vector<Unparsed> unparsed;
  MessagePath path =
      PathOf(Message({"R:garbage", "R:241124/0927Z @:GE8PZT #:1", "R:999999/9999 nothing"}),
             "ECHO.IN", unparsed);
  EXPECT_EQ(path.hops.size(), 1u);
  EXPECT_EQ(path.lines, "R:garbage\nR:241124/0927Z @:GE8PZT #:1\nR:999999/9999 nothing");
  ASSERT_EQ(unparsed.size(), 2u);
  EXPECT_EQ(unparsed[0].file, "ECHO.IN");
  EXPECT_EQ(unparsed[0].line, 3);
  EXPECT_EQ(unparsed[0].text, "R:garbage");
  EXPECT_EQ(unparsed[1].line, 5);
}

}  // namespace
}  // namespace paths
