/*
 * Runs ReadOptions and RunSubCommand on short word lists and compares what they hand back, or the
 * text of the UsageError they throw. The ReadOptions tests go through ScanOf, whose option table
 * writes each option met into one list, so that order and values are checked together. The error
 * cases are tables of words and the exact message expected.
 */
#include "base/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trackr {
namespace {

using Words = std::vector<std::string>;

// --db FILE, --verbose and -h/--help; what they were given, in order, as "name=value".
struct Scan {
  Words found;
  Words operands;
};

Scan ScanOf(const Words& args) {
  Scan scan;
  auto note = [&scan](const char* name) {
    // `name` is captured by value because note's parameter is gone when the callback runs; `scan`
    // by reference, so callbacks must run before ScanOf returns.
    return [&scan, name](const std::string& value) { scan.found.push_back(name + ("=" + value)); };
  };
  const std::vector<CommandOption> options = {
      {"help", false, note("help"), 'h'},
      {"db", true, note("db")},
      {"verbose", false, note("verbose")},
  };
  scan.operands = ReadOptions("tool", args, options, " for tool");
  return scan;
}

TEST(ReadOptions, GivesTheOptionsInOrderAndTheOperandsAround) {
  // "--verb" is short for --verbose, "--db=" gives an empty value rather than none, and after "--"
  // even "--db" is an operand.
  const Scan scan = ScanOf({"a", "--db", "x.db", "-h", "b", "--verb", "--db=", "--", "--db"});
  EXPECT_EQ(scan.found, (Words{"db=x.db", "help=", "verbose=", "db="}));
  EXPECT_EQ(scan.operands, (Words{"a", "b", "--db"}));
}

TEST(ReadOptions, SaysWhatIsWrongAsThePrograms) {
  // A value given to an option that takes none makes the whole word unknown: "--ve=1" is quoted as
  // typed, though --ve alone would be short for --verbose.
  const struct {
    Words args;
    std::string error;
  } kCases[] = {
      {{"--db"}, "--db needs a value"},
      {{"a", "--bogus=1"}, "unknown option --bogus=1 for tool"},
      {{"--ve=1"}, "unknown option --ve=1 for tool"},
      {{"--help=1"}, "unknown option -h for tool"},  // named by its letter
      {{"-x"}, "unknown option -x for tool"},
      {{"-hx"}, "unknown option -x for tool"},  // inside a cluster, not the word before it
      {{"a", "-xy"}, "unknown option -x for tool"},
  };
  for (const auto& c : kCases) {
    std::string line;
    for (const std::string& arg : c.args) line += " " + arg;
    try {
      ScanOf(c.args);
      // Records the failure without leaving the test, so the remaining cases still run.
      ADD_FAILURE() << line << ": no error";
    } catch (const UsageError& error) {
      EXPECT_EQ(error.what(), c.error) << line;
    }
  }
}

TEST(RunSubCommand, CallsTheCommandAWordNamesWithTheRest) {
  // One command may have several names, and its function gets the one typed. The rest starts after
  // that word: "run a b" gives rest.at(0) = "a".
  const std::vector<SubCommand<std::string>> commands = {
      {{"--help", "help"}, [](const std::string& word, const Words&) { return "help:" + word; }},
      {{"run"}, [](const std::string&, const Words& rest) { return "run:" + rest.at(0); }},
  };
  EXPECT_EQ(RunSubCommand({"help", "x"}, commands), "help:help");
  EXPECT_EQ(RunSubCommand({"--help"}, commands), "help:--help");
  EXPECT_EQ(RunSubCommand({"run", "a", "b"}, commands), "run:a");
  // The flag changes only how an unknown word with a leading dash is described; "walk" reads the
  // same either way.
  const struct {
    Words args;
    bool dash_is_an_option;
    std::string error;
  } kCases[] = {
      {{}, false, "a command is needed"},
      {{"walk"}, false, "unknown command walk"},
      {{"--walk"}, false, "unknown command --walk"},
      {{"--walk"}, true, "unknown option --walk"},
      {{"walk"}, true, "unknown command walk"},
  };
  for (const auto& c : kCases) {
    try {
      RunSubCommand(c.args, commands, c.dash_is_an_option);
      ADD_FAILURE() << c.error << ": no error";
    } catch (const UsageError& error) {
      EXPECT_EQ(error.what(), c.error);
    }
  }
}

}  // namespace
}  // namespace trackr
