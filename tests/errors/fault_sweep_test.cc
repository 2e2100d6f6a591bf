// Every file operation of a three-message run fails in turn, with each code it can meet: the
// run must end through the trap armed at that moment, and nothing already written may be lost.
#include <gtest/gtest.h>

#include <algorithm>

#include "run_fixture.h"

namespace trackr {
namespace {

using testing::CountOf;
using testing::DosLines;

const std::string kInput = DosLines({"SP ECHO < N0A", "one", "R:1 @:N0X", "/EX", "SP ECHO < N0B",
                                     "two", "/EX", "SP ECHO < N0C", "three", "", "text", "/EX"});
const std::string kOldReplies = DosLines({"SP N0Z < N0HOST", "earlier", "/EX"});
const std::string kOldLog = DosLines(
    {"SP N0HOST < N0HOST", "TRACKR log >01-01-1996 00:00:00", "", "earlier", std::string(66, '-')});

enum class End { kQuiet, kParameterAbort, kCarriesOn, kMainHandler };

class FaultSweep : public testing::RunFixture {
 protected:
  void Prepare() {
    files_ = FakeFileSystem();
    Board(kInput);
    files_.AddFile("ECHO.OUT", kOldReplies);
    files_.AddFile("TRACKR.LOG", kOldLog);
  }
};

// Which trap a failing operation meets, judged by where it stands in a clean run: the input
// probe, the parameter file, the log probe (its operations on TRACKR.LOG right after the
// parameters), then the messages.
std::vector<End> ExpectedEnds(const std::vector<std::string>& journal) {
  std::vector<End> ends;
  bool parameters_begun = false, parameters_done = false, log_probed = false;
  for (const auto& operation : journal) {
    bool on_parameters = operation.ends_with(" PARMS.QX");
    parameters_begun |= on_parameters;
    parameters_done |= parameters_begun && !on_parameters;
    log_probed |= parameters_done && !operation.ends_with(" TRACKR.LOG");
    if (!parameters_begun) {
      ends.push_back(End::kQuiet);
    } else if (!parameters_done) {
      ends.push_back(End::kParameterAbort);
    } else if (!log_probed) {
      ends.push_back(End::kCarriesOn);
    } else {
      ends.push_back(End::kMainHandler);
    }
  }
  EXPECT_TRUE(log_probed);
  return ends;
}

// Whole replies or whole entries: text that ends where a clean run's units end.
bool IsWholePrefix(const std::string& part, const std::string& whole, const std::string& unit_end) {
  return whole.starts_with(part) && (part.size() == whole.size() || part.ends_with(unit_end));
}

TEST_F(FaultSweep, EveryOperationFailingWithEveryCode) {
  Prepare();
  files_.FailOperation(0, 0);  // start the journal
  ASSERT_EQ(RunWith(""), 0);
  const std::vector<std::string> journal = files_.journal();
  const std::string clean_replies = File("ECHO.OUT");
  const std::string clean_log = File("TRACKR.LOG");
  ASSERT_EQ(CountOf(clean_replies, "\r\n/EX\r\n"), 4u);
  // The journal runs from the input probe to the input's deletion: the whole run is swept.
  ASSERT_FALSE(journal.empty());
  ASSERT_EQ(journal.front(), "open ECHO.IN");
  ASSERT_NE(std::find(journal.begin(), journal.end(), "remove ECHO.IN"), journal.end());
  const std::vector<End> ends = ExpectedEnds(journal);

  for (std::size_t k = 1; k <= journal.size(); ++k) {
    for (int failure : {53, 61, 75, 76, FakeFileSystem::kOutOfMemory}) {
      SCOPED_TRACE("operation " + std::to_string(k) + " (" + journal[k - 1] + ") fails with " +
                   std::to_string(failure));
      // Running out of memory is code 14, wherever it happens.
      const int code = failure == FakeFileSystem::kOutOfMemory ? 14 : failure;
      Prepare();
      files_.FailOperation(static_cast<int>(k), failure);
      ASSERT_EQ(RunWith(""), 0);
      std::string replies = File("ECHO.OUT");
      std::string log = File("TRACKR.LOG");
      switch (ends[k - 1]) {
        case End::kQuiet:
          EXPECT_TRUE(console().placed().empty());
          EXPECT_EQ(replies, kOldReplies);
          EXPECT_EQ(log, kOldLog);
          EXPECT_EQ(File("ECHO.IN"), kInput);
          break;
        case End::kParameterAbort:
          EXPECT_NE(console().Row(10).find("Can't find PARMS.QX"), std::string::npos);
          EXPECT_EQ(replies, kOldReplies);
          EXPECT_EQ(log, kOldLog);
          EXPECT_EQ(File("ECHO.IN"), kInput);
          EXPECT_FALSE(files_.Exists("ERROR.LOG"));
          break;
        case End::kCarriesOn:
          EXPECT_EQ(replies, clean_replies);
          EXPECT_EQ(log, clean_log);
          EXPECT_FALSE(files_.Exists("ECHO.IN"));
          EXPECT_FALSE(files_.Exists("ERROR.LOG"));
          break;
        case End::kMainHandler: {
          EXPECT_EQ(console().Row(12).substr(11, 20), "Execution Error # " + std::to_string(code));
          EXPECT_EQ(File("ERROR.LOG").substr(0, 37),
                    "*** Trackr *** Execution error # " + std::to_string(code) + "\r\n");
          EXPECT_TRUE(IsWholePrefix(replies, clean_replies, "\r\n/EX\r\n")) << replies;
          EXPECT_TRUE(IsWholePrefix(log, clean_log, std::string(66, '-') + "\r\n")) << log;
          std::size_t answered = CountOf(replies, "\r\n/EX\r\n") - 1;
          std::size_t logged = CountOf(log, " ** OK **\r\n");
          EXPECT_TRUE(logged == answered || logged + 1 == answered) << answered << " " << logged;
          // The input stays unless the failure came after its deletion.
          bool deleted = false;
          for (std::size_t i = 0; i + 1 < k; ++i) deleted |= journal[i] == "remove ECHO.IN";
          EXPECT_EQ(files_.Exists("ECHO.IN"), !deleted);
          break;
        }
      }
    }
  }
}

// Memory runs out inside the traps' own steps too: creating the log, the error report and record,
// ending the run. Each file operation and each screen call of a run that creates its log and
// then fails runs out of memory in turn; the failure goes where the armed trap sends it, as 14.
TEST_F(FaultSweep, OutOfMemoryInsideTheTraps) {
  const std::string input = kInput + "SP ECHO < N0LATE\r\n";  // ends in 62 after three replies
  auto prepare = [&] {
    files_ = FakeFileSystem();
    Board(input);
  };
  prepare();
  files_.FailOperation(0, 0);
  ASSERT_EQ(RunWith(""), 0);
  const std::vector<std::string> journal = files_.journal();
  const int screen_calls = console().calls();
  ASSERT_NE(std::find(journal.begin(), journal.end(), "open ERROR.LOG"), journal.end());

  for (std::size_t k = 1; k <= journal.size(); ++k) {
    SCOPED_TRACE("operation " + std::to_string(k) + " (" + journal[k - 1] + ")");
    prepare();
    system_.diagnostics.clear();
    files_.FailOperation(static_cast<int>(k), FakeFileSystem::kOutOfMemory);
    ASSERT_EQ(RunWith(""), 0);
    std::string record = File("ERROR.LOG");
    bool in_record = journal[k - 1].ends_with(" ERROR.LOG");
    bool in_creation = journal[k - 1].ends_with(" TRACKR.LOG") &&
                       std::count(journal.begin(), journal.begin() + k, "open TRACKR.LOG") == 1;
    if (in_record) {
      EXPECT_EQ(system_.diagnostics,
                (std::vector<std::string>{
                    "trackr: ECHO.IN: line 14: the data ends where a line was expected: Input past "
                    "end of file (error 62)",
                    "trackr: cannot write ERROR.LOG: Out of string space (run-time error 14)"}));
    } else if (in_creation) {
      EXPECT_TRUE(record.starts_with("*** Trackr *** Execution error # 14\r\n")) << record;
    }
    if (k > 1) {
      EXPECT_EQ(File("ECHO.IN"), input);
    }
  }
  for (int call = 1; call <= screen_calls; ++call) {
    SCOPED_TRACE("screen call " + std::to_string(call));
    prepare();
    system_.diagnostics.clear();
    console_ = std::make_unique<MemoryConsole>(CursorPosition{10, 1});
    console_->RunOutOfMemoryAt(call);
    Platform platform{files_, *console_, system_, callbook_};
    ASSERT_EQ(RunTrackr(platform, ""), 0);
    EXPECT_EQ(File("ECHO.IN"), input);
  }
}

// The disk fills up after every possible number of bytes of a clean run, on a board whose reply
// file ends in a Ctrl-Z and a leftover that appending writes over. Whatever write fails part way,
// the file is left as it was before that write: whole replies, whole entries, whole records.
TEST_F(FaultSweep, DiskFillingUpAfterEveryByte) {
  const std::string old_replies = kOldReplies + "\x1a" + "leftover";
  auto prepare = [&] {
    Prepare();
    files_.AddFile("ECHO.OUT", old_replies);
    files_.RemoveFile("TRACKR.LOG");  // so the header is written too
  };
  prepare();
  ASSERT_EQ(RunWith(""), 0);
  const std::string clean_replies = File("ECHO.OUT");
  const std::string clean_log = File("TRACKR.LOG");
  const std::size_t written = clean_replies.size() - old_replies.size() + clean_log.size();
  const std::string hyphens = std::string(66, '-') + "\r\n";

  for (std::size_t room = 0; room < written; ++room) {
    SCOPED_TRACE("room for " + std::to_string(room) + " bytes");
    prepare();
    files_.LimitGrowth(static_cast<std::int64_t>(room));
    ASSERT_EQ(RunWith(""), 0);
    std::string replies = File("ECHO.OUT");
    if (replies != old_replies) {
      EXPECT_TRUE(IsWholePrefix(replies, clean_replies, "\r\n/EX\r\n")) << replies;
    }
    // A log or a record whose creation failed is gone again: left empty, the log would never
    // get its header, as the next run would find it there.
    std::string log = File("TRACKR.LOG");
    if (log != "<none>") {
      EXPECT_TRUE(IsWholePrefix(log, clean_log, "\r\n\r\n") ||
                  IsWholePrefix(log, clean_log, hyphens))
          << log;
    }
    // A record either went in whole or not at all.
    std::string record = File("ERROR.LOG");
    if (record != "<none>") {
      EXPECT_TRUE(record.starts_with("*** Trackr *** Execution error # 61\r\n")) << record;
      EXPECT_TRUE(record.ends_with(hyphens)) << record;
    }
    EXPECT_EQ(File("ECHO.IN"), kInput);
  }
}

}  // namespace
}  // namespace trackr
