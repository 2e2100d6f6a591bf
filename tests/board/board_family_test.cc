// The same wrapper beside the two board families: what LinBPQ does its own way (no lock files,
// an export that a board may still have open after it moved, mail to SYSOP for its operator)
// and what fbb does (lower-cased export names), and which board a set of directories is.
#include "board/board_family.h"

#include <gtest/gtest.h>

#include "board/board_fixture.h"
#include "board/transfer.h"

namespace trackr::testing {
namespace {

using Lines = std::vector<std::string>;

class BoardFamilies : public BoardFixture {};

// LinBPQ never makes nor reads lock files: a file of a lock's name means nothing there, and
// the wrapper makes none of its own; the export is taken once nobody writes it.
TEST_F(BoardFamilies, BesideLinbpqNoLockIsMadeOrWaitedFor) {
  files_.AddFile("fbb/echo.out", ExportedRange(0, 2));
  files_.AddFile("fbb/echo.lck", "");
  files_.AddFile("fbb/mail.lck", "");
  EXPECT_EQ(WrapExport({"--board", "linbpq"}), 0) << Diagnostics();
  EXPECT_EQ(File("fbb/mail.in"), Answers(0, 2));
  EXPECT_EQ(Names("fbb"), (Lines{"echo.lck", "mail.in", "mail.lck"}));
  EXPECT_TRUE(system_.diagnostics.empty()) << Diagnostics();

  // Its idle state: an empty export, opened on every forwarding pass. Left alone, unwaited for.
  files_.RemoveFile("fbb/mail.in");
  files_.AddFile("fbb/echo.out", "");
  const std::string log = File("TRACKR.LOG");
  const std::size_t sleeps = host_.sleeps.size();
  EXPECT_EQ(WrapExport({"--board", "linbpq"}), 0) << Diagnostics();
  EXPECT_EQ(Names("fbb"), (Lines{"echo.lck", "echo.out", "mail.lck"}));
  EXPECT_EQ(File("TRACKR.LOG"), log);
  EXPECT_EQ(host_.sleeps.size(), sleeps);
  files_.RemoveFile("fbb/echo.out");

  // The same files beside fbb: its locks hold the export back.
  files_.RemoveFile("fbb/mail.in");
  files_.AddFile("fbb/echo.out", ExportedRange(2, 3));
  EXPECT_EQ(WrapExport({"--board", "fbb"}), 0);
  EXPECT_TRUE(Said("the board's lock fbb/echo.lck is there")) << Diagnostics();
  EXPECT_EQ(File("fbb/echo.out"), ExportedRange(2, 3));
}

// LinBPQ appends to its export with no lock: it may open the file in the instant between the
// wrapper's last look and the move. What it writes then goes into the moved file, so that is
// answered only once nobody has it open, on a later run, whole.
TEST_F(BoardFamilies, AnExportOpenedAsItMovedIsAnsweredOnceItIsWhole) {
  files_.AddFile("fbb/echo.out", ExportedRange(0, 1));
  host_.writers["fbb/.echo.out.trackr"] = {"process 7 (linbpq)"};
  EXPECT_EQ(WrapExport({"--board", "linbpq"}), 0);
  EXPECT_EQ(system_.diagnostics,
            Lines{"trackr-board: fbb/.echo.out.trackr is still being written by process 7 "
                  "(linbpq); it is answered on a later run"});
  EXPECT_EQ(Names("fbb"), Lines{".echo.out.trackr"});
  EXPECT_FALSE(files_.Exists("ECHO.IN"));

  files_.Overwrite("fbb/.echo.out.trackr", ExportedRange(0, 2));
  host_.writers.clear();
  EXPECT_EQ(WrapExport({"--board", "linbpq"}), 0) << Diagnostics();
  EXPECT_EQ(File("fbb/mail.in"), Answers(0, 2));
  EXPECT_EQ(Names("fbb"), Lines{"mail.in"});
}

// The activity log and the paths report go to the operator as each board addresses its
// operator: fbb's own call, LinBPQ's SYSOP. The board is the one --board names, else LinBPQ
// where its configuration is at or above the exchange files.
TEST_F(BoardFamilies, MessagesToTheOperatorAreAddressedAsTheBoardWants) {
  struct Case {
    Lines words;
    bool linbpq_configuration;
    const char* send_line;
  };
  const Case kCases[] = {
      {{}, false, "SP N0BBS < N0BBS"},
      {{"--board", "linbpq"}, false, "SP SYSOP < N0BBS"},
      {{}, true, "SP SYSOP < N0BBS"},
      {{"--board", "fbb"}, true, "SP N0BBS < N0BBS"},
  };
  host_.program = [](const std::vector<std::string>&) {
    return FakeHost::Answer{0, "all is well\n"};
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.send_line + std::string(row.linbpq_configuration ? " found" : ""));
    if (row.linbpq_configuration) files_.AddFile("fbb/linmail.cfg", "main:\n{\n};\n");
    files_.AddFile("fbb/echo.out", ExportedRange(0, 1));
    Lines words = row.words;
    ASSERT_EQ(WrapExport(words), 0) << Diagnostics();
    files_.RemoveFile("fbb/mail.in");
    const std::string log = File("TRACKR.LOG");
    ASSERT_TRUE(log.starts_with("SP N0BBS < N0BBS\r\n"));

    words.push_back("--log");
    EXPECT_EQ(Wrap(words), 0) << Diagnostics();
    EXPECT_EQ(File("fbb/mail.in"), row.send_line + log.substr(log.find("\r\n")) + "/EX\r\n");
    files_.RemoveFile("fbb/mail.in");

    words.back() = "--report";
    EXPECT_EQ(Wrap(words), 0) << Diagnostics();
    EXPECT_EQ(File("fbb/mail.in"),
              row.send_line + std::string("\r\nTRACKR paths >03-15-1996 "
                                          "14:25:59\r\nall is well\r\n/EX\r\n"));
    files_.RemoveFile("fbb/mail.in");
    files_.RemoveFile("fbb/linmail.cfg");
  }
}

// Only a send line of a message from the board to its operator is readdressed.
TEST(OperatorSendLine, ReaddressesOnlyTheBoardsOwnSendLine) {
  const BoardConventions& linbpq = ConventionsOf(BoardFamily::kLinbpq);
  EXPECT_EQ(OperatorSendLine(linbpq, "SP N0BBS < N0BBS"), "SP SYSOP < N0BBS");
  EXPECT_EQ(OperatorSendLine(ConventionsOf(BoardFamily::kFbb), "SP X < N0BBS"), "SP N0BBS < N0BBS");
  for (const char* line : {"TRACKR log >", "SP N0BBS", "SP N0BBS < ", "SP N0BBS < N0 BBS"}) {
    EXPECT_EQ(OperatorSendLine(linbpq, line), std::nullopt) << line;
  }
}

// fbb lower-cases the paths it forwards to: an export named in capitals would never come, and
// every message would wait unanswered without a word. LinBPQ writes the name as given.
TEST_F(BoardFamilies, AnExportNameFbbNeverWritesIsAWrongSetting) {
  files_.AddFile("fbb/ECHO.OUT", ExportedRange(0, 1));
  EXPECT_EQ(Wrap({"--export", "fbb/ECHO.OUT"}), 1);
  EXPECT_EQ(system_.diagnostics,
            Lines{"trackr-board: --export fbb/ECHO.OUT: fbb writes the files it forwards to in "
                  "lower case, so it never writes ECHO.OUT (name it echo.out there and here), so "
                  "nothing was done"});
  EXPECT_EQ(Names(), (Lines{"PARMS.QX", "fbb"}));

  EXPECT_EQ(Wrap({"--export", "fbb/ECHO.OUT", "--board", "linbpq"}), 0) << Diagnostics();
  EXPECT_EQ(File("fbb/mail.in"), Answers(0, 1));
}

TEST(FindFamily, LinbpqsConfigurationAtOrAboveAFileNamesIt) {
  FakeFileSystem files;
  files.AddDirectory("/home/bpq/linbpq/trackr");
  files.AddDirectory("/home/sysop/fbb/mail");
  files.AddFile("/home/bpq/linbpq/bpq32.cfg", "SIMPLE\r\n");
  EXPECT_EQ(FindFamily(files, {"/home/bpq/linbpq/trackr/echo.out", ""}), BoardFamily::kLinbpq);
  EXPECT_EQ(FindFamily(files, {"/home/sysop/fbb/mail/echo.out", "/home/bpq/linbpq/mail.in"}),
            BoardFamily::kLinbpq);
  EXPECT_EQ(FindFamily(files, {"/home/sysop/fbb/mail/echo.out", "/home/sysop/fbb/mail.in"}),
            BoardFamily::kFbb);
  // A directory of that name is no configuration.
  files.AddDirectory("/home/sysop/fbb/linmail.cfg");
  EXPECT_EQ(FindFamily(files, {"/home/sysop/fbb/mail/echo.out"}), BoardFamily::kFbb);
}

}  // namespace
}  // namespace trackr::testing
