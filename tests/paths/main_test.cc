// The built trackr-paths: its command line, and parse from standard input to standard output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "test_support.h"
#include "trackr-paths/command_line.h"

namespace paths {
namespace {

using trackr::testing::ReadFileBytes;
using trackr::testing::ScratchDir;
using trackr::testing::SourcePath;
using trackr::testing::WriteFileBytes;

std::string Golden(const std::string& name) { return SourcePath("tests/paths/golden/" + name); }

// What one run left behind. A child ended by a signal, or a fork that failed, keeps status -1,
// which no test here accepts.
struct Ran {
  int status = -1;  // -1 when it did not exit
  std::string out, err;
};

// Runs the program in a scratch directory, kept when the test fails.
class PathsProgram : public ::testing::Test {
 protected:
  // `trackr-paths ARGS...` with standard input from `input` (a file), in an environment of
  // HOME=scratch and nothing else unless `environment` says otherwise.
  Ran Run(const std::vector<std::string>& args, const std::string& input = "/dev/null",
          std::vector<std::string> environment = {}) {
    // An empty list stands for the default, so a caller cannot ask for an environment with nothing
    // in it; a test that wants HOME unset has to pass some other variable.
    if (environment.empty()) environment = {"HOME=" + scratch_.path()};
    // Files rather than pipes take the output: the parent only waits and does not read, so a child
    // that writes a lot would block on a full pipe.
    const std::string out = scratch_.File("stdout"), err = scratch_.File("stderr");
    std::vector<std::string> words = {TRACKR_PATHS_BINARY};
    words.insert(words.end(), args.begin(), args.end());
    // execve wants arrays of char pointers ended by a null. These point into the strings of
    // `words` and `environment`, so neither vector may grow or change after this point.
    std::vector<char*> argv, envp;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    for (std::string& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    // The arrays are built before the fork, which leaves the child nothing but system calls to
    // make. It leaves by _exit, so the test program's exit handlers and buffered output do not run
    // a second time in the child.
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int in_fd = ::open(input.c_str(), O_RDONLY);
      // O_TRUNC matters because several tests call Run more than once with the same two file
      // names: a shorter output would otherwise keep the tail of the one before.
      const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      // 127 also marks an execve that came back. The tests expect 0, 1 or 2, so a run that did not
      // start fails them.
      if (in_fd < 0 || out_fd < 0 || err_fd < 0) ::_exit(127);
      ::dup2(in_fd, 0);
      ::dup2(out_fd, 1);
      ::dup2(err_fd, 2);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    Ran ran;
    int status = 0;
    // The check of `pid` comes first because waitpid with -1 would wait for just any child.
    // WEXITSTATUS means something only after WIFEXITED, so in other cases the -1 stays.
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
      ran.status = WEXITSTATUS(status);
    }
    // Read after the wait, when the child has ended and written what it was going to write.
    ran.out = ReadFileBytes(out);
    ran.err = ReadFileBytes(err);
    return ran;
  }

  // `trackr-paths parse` on `input`, written to a file first.
  Ran Parse(const std::string& input) {
    // Overwrites the input of an earlier Parse in the same test.
    WriteFileBytes(scratch_.File("input"), input);
    return Run({"parse"}, scratch_.File("input"));
  }

  // Googletest makes a new fixture object for each test, so runs within a test share this
  // directory and different tests do not. It is also the program's default HOME, which keeps what
  // it puts there out of the user's own.
  ScratchDir scratch_;
};

// The golden input holds the real sample lines and every other form, CR LF and LF line ends,
// a blank line, lines that are not routing lines and a last line without its line end; the
// expected output was checked field by field by hand.
TEST_F(PathsProgram, ParseWritesOneObjectForEveryRoutingLine) {
  // Status 1 does not mean the output was dropped: the objects for the good lines are still
  // compared in full, and the complaints go to standard error alone.
  Ran ran = Run({"parse"}, Golden("parse.in"));
  EXPECT_EQ(ran.status, 1);  // some lines are not routing lines
  trackr::testing::ExpectMatchesGolden(Golden("parse.json"), ran.out);
  EXPECT_EQ(ran.err,
            "trackr-paths: 3 lines of 40 are not routing lines:\n"
            "  line 37: \"From: N0USR\"\n"
            "  line 38: \"R:241124/0927Z\"\n"
            "  line 39: \"hello\"\n");
}

TEST_F(PathsProgram, ParseSucceedsWhenEveryLineIsARoutingLine) {
  // The empty line between the two gives neither an object nor a complaint, and does not spoil the
  // status.
  Ran ran = Parse(
      "R:241118/2156Z 12456@VE2PKT.#TRV.QC.CAN.NOAM BPQ6.0.24\r\n"
      "\r\n"
      "R:980717/1229 0@DB0PV.#BAY.DEU.EU\r\n");
  EXPECT_EQ(ran.status, 0);
  // Two-digit years fall in two centuries: 24 becomes 2024 and 98 becomes 1998. The second line
  // has no zone letter, so its 1229 is written as 12:29:00Z, with zone "none" and the anomaly
  // "no-zone" to tell it from a time that was given in UTC.
  EXPECT_EQ(ran.out,
            "{\"station\":\"VE2PKT\",\"address\":\"#TRV.QC.CAN.NOAM\","
            "\"stamp\":\"2024-11-18T21:56:00Z\",\"zone\":\"Z\",\"number\":\"12456\",\"bid\":\"\","
            "\"qth\":\"\",\"software\":\"BPQ6.0.24\",\"anomalies\":[]}\n"
            "{\"station\":\"DB0PV\",\"address\":\"#BAY.DEU.EU\",\"stamp\":\"1998-07-17T12:29:00Z\","
            "\"zone\":\"none\",\"number\":\"0\",\"bid\":\"\",\"qth\":\"\",\"software\":\"\","
            "\"anomalies\":[\"no-zone\"]}\n");
  EXPECT_EQ(ran.err, "");

  // Empty input is a success. Joining the two outputs checks in one comparison that both are
  // empty.
  ran = Parse("");
  EXPECT_EQ(ran.status, 0);
  EXPECT_EQ(ran.out + ran.err, "");
}

// A whole file piped in by mistake: the first hundred lines are named, the rest counted, and
// the routing lines among them still written. The lines are named as JSON strings, so a
// control byte cannot reach the terminal.
TEST_F(PathsProgram, ParseNamesAHundredLinesThatAreNotRoutingLines) {
  std::string input, expected_err =
                         "trackr-paths: 1 line of 1 is not a routing line:\n"
                         "  line 1: \"\\u001b[2J\xc3\xa9\"\n";
  Ran ran = Parse("\x1b[2J\xe9\n");
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.out, "");
  EXPECT_EQ(ran.err, expected_err);

  expected_err = "trackr-paths: 150 lines of 151 are not routing lines:\n";
  for (int i = 1; i <= 150; ++i) {
    input += "line " + std::to_string(i) + "\n";
    if (i <= 100) {
      expected_err += "  line " + std::to_string(i) + ": \"line " + std::to_string(i) + "\"\n";
    }
  }
  expected_err += "  and 50 more\n";
  // Placed after the bad lines and left without a line end, so it is written only if parsing goes
  // on past the hundredth complaint and takes an unfinished last line.
  input += "R:241124/0927Z 1@N0CALL.#A.EU";
  ran = Parse(input);
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err, expected_err);
  EXPECT_EQ(ran.out,
            "{\"station\":\"N0CALL\",\"address\":\"#A.EU\",\"stamp\":\"2024-11-24T09:27:00Z\","
            "\"zone\":\"Z\",\"number\":\"1\",\"bid\":\"\",\"qth\":\"\",\"software\":\"\","
            "\"anomalies\":[]}\n");
}

// Lines longer than the blocks standard input is read in, and many of them.
TEST_F(PathsProgram, ParseReadsLinesAcrossItsReadingBlocks) {
  // Each line comes to 100,033 bytes with its line end, and the five to 500,165. Comparing the
  // whole output shows a byte lost or doubled where two blocks meet.
  const std::string qth(100000, 'q');
  const std::string line = "R:241124/0927Z 1@N0CALL.#A.EU [" + qth + "]\n";
  const std::string object =
      "{\"station\":\"N0CALL\",\"address\":\"#A.EU\",\"stamp\":\"2024-11-24T09:27:00Z\","
      "\"zone\":\"Z\",\"number\":\"1\",\"bid\":\"\",\"qth\":\"" +
      qth + "\",\"software\":\"\",\"anomalies\":[]}\n";
  std::string input, expected;
  for (int i = 0; i < 5; ++i) {
    input += line;
    expected += object;
  }
  Ran ran = Parse(input);
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, expected);
}

TEST_F(PathsProgram, SaysItsVersionAndHelp) {
  Ran ran = Run({"--version"});
  EXPECT_EQ(ran.status, 0);
  EXPECT_EQ(ran.out, "trackr-paths " TRACKR_VERSION "\n");
  // "report" without --format is an error elsewhere in these tests, so the second case shows that
  // --help is answered before required options are checked. Both give the same text, on standard
  // output.
  for (const std::vector<std::string>& help :
       {std::vector<std::string>{"--help"}, {"report", "--help"}}) {
    ran = Run(help);
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ran.out, std::string(kUsage) + kHelp);
    EXPECT_EQ(ran.err, "");
  }
}

// Every wrong command line: status 2, a line saying what is wrong, then the usage.
// Every help fits an 80-column terminal.
TEST_F(PathsProgram, EveryHelpFitsEightyColumns) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--help"},
                                             {"ingest", "--help"},
                                             {"report", "--help"},
                                             {"parse", "--help"},
                                             {"share", "--help"}}) {
    const Ran ran = Run(args);
    // Stops here on failure: a run that wrote nothing would otherwise pass, as the loop below
    // would find no line to measure.
    ASSERT_EQ(ran.status, 0) << args[0];
    std::size_t start = 0, number = 1;
    // `end - start` is a line's length in bytes without its newline, so a character of two bytes
    // in UTF-8 would count as two columns.
    for (std::size_t end; (end = ran.out.find('\n', start)) != std::string::npos;
         start = end + 1, ++number) {
      // EXPECT rather than ASSERT, so one run lists each line that is too long, with its number
      // and text.
      EXPECT_LE(end - start, 80u) << args[0] << ", line " << number << ": "
                                  << ran.out.substr(start, end - start);
    }
  }
}

TEST_F(PathsProgram, RefusesAWrongCommandLine) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // A complete report command, so that what a case adds to it is the only thing wrong. Without
  // --format the complaint would be about that instead, as the case with only --since 3 shows.
  const std::vector<std::string> kReport = {"report", "--format", "text"};
  // Works on a copy, so no case sees the options of another.
  auto report = [&](std::vector<std::string> more) {
    std::vector<std::string> args = kReport;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  // The --now cases separate three refusals. 99999999999999999999 does not fit 64 bits and is "too
  // large"; 9223372036854775807 fits but lies outside the range of years; -5 and 30 February are
  // not times at all. 253402300800 is the first second of the year 10000, one past the last
  // accepted. A --since of -1, by contrast, is read as a number and then refused for its range.
  const Case kCases[] = {
      {{}, "a command is needed"},
      {{"frobnicate"}, "unknown command frobnicate"},
      {{"--frob"}, "unknown option --frob"},
      {{"--version", "x"}, "--version takes nothing after it"},
      {{"ingest"}, "ingest needs at least one PATH"},
      {{"ingest", "--db"}, "--db needs a value"},
      {{"ingest", "--db", "", "a"}, "--db needs a file name"},
      {{"ingest", "--since", "3", "a"}, "unknown option --since for ingest"},
      {{"ingest", "-x", "a"}, "unknown option -x for ingest"},
      {{"parse", "file.txt"}, "parse takes no operand (file.txt): it reads standard input"},
      {{"parse", "--db", "x"}, "unknown option --db for parse"},
      {{"report"}, "report needs --format text|html|json|csv"},
      {{"report", "--since", "3"}, "report needs --format text|html|json|csv"},
      {{"report", "--format"}, "--format needs a value"},
      {{"report", "--format", "pdf"}, "--format pdf: not text, html, json or csv"},
      {{"report", "--format", "TEXT"}, "--format TEXT: not text, html, json or csv"},
      {report({"extra"}), "report takes no operand (extra)"},
      {report({"--since", "x"}), "--since x: not a number of days"},
      {report({"--since", ""}), "--since : not a number of days"},
      {report({"--since", "3d"}), "--since 3d: not a number of days"},
      {report({"--since", "-1"}), "--since -1: must be at least 0"},
      {report({"--since", "99999999999"}), "--since 99999999999: too large"},
      {report({"--stale-days", "0"}), "--stale-days 0: must be at least 1"},
      {report({"--stale-days=2.5"}), "--stale-days 2.5: not a number of days"},
      {report({"--now", "yesterday"}),
       "--now yesterday: not a time (2026-12-24T10:00:00Z, or seconds since 1970)"},
      {report({"--now", "2026-12-24T10:00:00"}),
       "--now 2026-12-24T10:00:00: not a time (2026-12-24T10:00:00Z, or seconds since 1970)"},
      {report({"--now", "2026-02-30T10:00:00Z"}),
       "--now 2026-02-30T10:00:00Z: not a time (2026-12-24T10:00:00Z, or seconds since 1970)"},
      {report({"--now", "-5"}),
       "--now -5: not a time (2026-12-24T10:00:00Z, or seconds since 1970)"},
      {report({"--now", "99999999999999999999"}), "--now 99999999999999999999: too large"},
      {report({"--now", "9223372036854775807"}),
       "--now 9223372036854775807: not a time from 1970-01-01T00:00:00Z to 9999-12-31T23:59:59Z"},
      {report({"--now", "253402300800"}),
       "--now 253402300800: not a time from 1970-01-01T00:00:00Z to 9999-12-31T23:59:59Z"},
      {report({"--now", "1969-12-31T23:59:59Z"}),
       "--now 1969-12-31T23:59:59Z: not a time from 1970-01-01T00:00:00Z to 9999-12-31T23:59:59Z"},
      {report({"--board", ""}), "--board needs a call sign"},
      {report({"--out", ""}), "--out needs a file name"},
      {report({"--s", "3"}), "unknown option --s for report"},  // --since or --stale-days
      {{"share"}, "share needs --board CALL: the board whose paths these are"},
      {{"share", "--board", "N0AAA", "x"}, "share takes no operand (x)"},
      {{"share", "--board", "N0AAA", "--format", "text"}, "unknown option --format for share"},
      {{"share", "--board", "N0.AAA"},
       "--board N0.AAA: not a call a bulletin names (1 to 12 of A-Z, 0-9, - and /, a letter or "
       "digit first)"},
      {{"share", "--board", "N0AAA", "--now", "today"},
       "--now today: not a time (2026-12-24T10:00:00Z, or seconds since 1970)"},
  };
  // `line` joins the arguments for the failure message, since the checks alone would not tell
  // which case failed.
  for (const Case& c : kCases) {
    std::string line;
    for (const std::string& arg : c.args) line += " " + arg;
    Ran ran = Run(c.args);
    EXPECT_EQ(ran.status, 2) << line;
    EXPECT_EQ(ran.out, "") << line;
    // Compares standard error whole, so a second complaint or a missing usage fails too.
    EXPECT_EQ(ran.err, "trackr-paths: error: " + c.error + "\n" + kUsage) << line;
  }
  // Without --db, a store must be found from the environment.
  Ran ran = Run({"ingest", "a"}, "/dev/null", {"PATH=/usr/bin"});
  // PATH is passed only to make the list non-empty; with an empty one Run would set HOME and the
  // error would not arise.
  EXPECT_EQ(ran.status, 2);
  EXPECT_EQ(ran.err,
            std::string("trackr-paths: error: --db FILE is needed: neither XDG_DATA_HOME nor HOME "
                        "is set\n") +
                kUsage);
}

}  // namespace
}  // namespace paths
