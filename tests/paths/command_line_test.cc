// The command line read into what each command takes.
#include "trackr-paths/command_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace paths {
namespace {

// With no XDG directory, a command without --db gets a store under /home/op, and with no terminal,
// ingest shows no progress. Tests that pass no environment of their own rest on both.
const Environment kHome{.xdg_data_home = "", .home = "/home/op", .stderr_is_terminal = false};

Invocation Read(const std::vector<std::string>& args, const Environment& environment = kHome) {
  return ReadCommandLine(args, environment);
}

TEST(CommandLine, FillsTheIngestOptions) {
  // Files may stand on both sides of an option and keep their order. "--" ends the options, so
  // "--x" is taken as a third path.
  Invocation invocation = Read({"ingest", "a.txt", "--db", "/tmp/p.db", "mail", "--", "--x"});
  EXPECT_EQ(invocation.command, Command::kIngest);
  EXPECT_EQ(invocation.ingest.db, "/tmp/p.db");
  EXPECT_EQ(invocation.ingest.paths, (std::vector<std::string>{"a.txt", "mail", "--x"}));
  EXPECT_FALSE(invocation.ingest.progress);

  // Progress has no flag here: it follows the environment alone.
  invocation = Read({"ingest", "--db=x.db", "a.txt"},
                    {.xdg_data_home = "", .home = "/home/op", .stderr_is_terminal = true});
  EXPECT_EQ(invocation.ingest.db, "x.db");
  EXPECT_TRUE(invocation.ingest.progress);  // standard error is a terminal
}

TEST(CommandLine, FillsTheReportOptions) {
  Invocation invocation =
      Read({"report", "--format", "html", "--since", "30", "--stale-days=7", "--now",
            "2026-12-24T10:00:00Z", "--board", "n0bbs", "--out", "r.html", "--db", "p.db"});
  EXPECT_EQ(invocation.command, Command::kReport);
  const ReportOptions& report = invocation.report;
  EXPECT_EQ(report.format, Format::kHtml);
  EXPECT_EQ(report.since_days, 30);
  EXPECT_EQ(report.stale_days, 7);
  // 2026-12-24 is day 20811 counted from 1970-01-01, and 20811 * 86400 + 10 * 3600 = 1798106400.
  // Below, the same instant is given as bare seconds, so both forms of --now must meet in one
  // number.
  EXPECT_EQ(report.now, 1798106400);
  EXPECT_EQ(report.board, "N0BBS");  // calls are compared in upper case
  EXPECT_EQ(report.out, "r.html");
  EXPECT_EQ(report.db, "p.db");

  invocation = Read({"report", "--format=csv", "--now", "1798106400"});
  EXPECT_EQ(invocation.report.format, Format::kCsv);
  EXPECT_EQ(invocation.report.now, 1798106400);
  EXPECT_EQ(invocation.report.db, "/home/op/.local/share/trackr/paths.db");
  // What is not given keeps the defaults the commands document.
  EXPECT_EQ(invocation.report.since_days, 0);
  EXPECT_EQ(invocation.report.stale_days, 14);
  EXPECT_FALSE(invocation.report.board);
  EXPECT_FALSE(invocation.report.out);

  // The calendar's ends, in both forms.
  for (const auto& [text, now] :
       std::vector<std::pair<std::string, std::int64_t>>{{"0", 0},
                                                         {"1970-01-01T00:00:00Z", 0},
                                                         {"253402300799", 253402300799},
                                                         {"9999-12-31T23:59:59Z", 253402300799}}) {
    // 253402300799 does not fit in 32 bits, so a time narrowed on the way would fail here.
    EXPECT_EQ(Read({"report", "--format", "text", "--now", text}).report.now, now) << text;
  }

  EXPECT_EQ(Read({"report", "--format", "text"}).report.format, Format::kText);
  EXPECT_EQ(Read({"report", "--format", "json"}).report.format, Format::kJson);
}

TEST(CommandLine, FillsTheShareOptions) {
  Invocation invocation =
      Read({"share", "--board", "n0aaa", "--now", "2026-12-24T06:05:00Z", "--out=b.txt"});
  EXPECT_EQ(invocation.command, Command::kShare);
  EXPECT_EQ(invocation.share.board, "N0AAA");
  EXPECT_EQ(invocation.share.now, 1798092300);
  EXPECT_EQ(invocation.share.out, "b.txt");
  EXPECT_EQ(invocation.share.db, "/home/op/.local/share/trackr/paths.db");
  invocation = Read({"share", "--db", "p.db", "--board", "N0AAA"});
  EXPECT_EQ(invocation.share.db, "p.db");
  // An absent --now stays empty and is not filled in with the clock, so a caller can tell it from
  // a time that was given.
  EXPECT_FALSE(invocation.share.now);
  EXPECT_FALSE(invocation.share.out);
}

TEST(CommandLine, ReadsTheOtherCommands) {
  EXPECT_EQ(Read({"parse"}).command, Command::kParse);
  EXPECT_EQ(Read({"--version"}).command, Command::kVersion);
  EXPECT_EQ(Read({"-V"}).command, Command::kVersion);
  // Help asked for after a command replaces that command, even with none of its own arguments
  // there. The first element spells out its type because the list's element type is deduced from
  // it; the bare braces then convert to it.
  for (const std::vector<std::string>& help : {std::vector<std::string>{"--help"},
                                               {"-h"},
                                               {"help"},
                                               {"parse", "--help"},
                                               {"ingest", "-h"},
                                               {"report", "--help"},
                                               {"share", "--help"}}) {
    EXPECT_EQ(Read(help).command, Command::kHelp) << help.back();
  }
}

TEST(CommandLine, FindsTheStoreWhereXdgSays) {
  struct Case {
    Environment environment;
    std::string db;
  };
  // An absolute XDG directory wins over the home and is enough without one; otherwise the store
  // goes under the home's .local/share.
  const Case kCases[] = {
      {{.xdg_data_home = "/data", .home = "/home/op"}, "/data/trackr/paths.db"},
      {{.xdg_data_home = "", .home = "/home/op"}, "/home/op/.local/share/trackr/paths.db"},
      // A relative XDG_DATA_HOME is to be ignored.
      {{.xdg_data_home = "data", .home = "/home/op"}, "/home/op/.local/share/trackr/paths.db"},
      {{.xdg_data_home = "/data", .home = ""}, "/data/trackr/paths.db"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(DefaultDb(c.environment), c.db) << c.environment.xdg_data_home;
    // Asked through the command line too, so the default ingest fills in cannot drift from
    // DefaultDb.
    EXPECT_EQ(Read({"ingest", "x"}, c.environment).ingest.db, c.db);
  }
  // With neither directory there is nothing to build a path on. The check after this gives --db
  // with the same empty environment, so this error must not surface when the default is not
  // needed.
  EXPECT_THROW(DefaultDb({}), UsageError);
  // With --db the environment does not matter.
  EXPECT_EQ(Read({"report", "--format", "text", "--db", "p.db"}, {}).report.db, "p.db");
}

}  // namespace
}  // namespace paths
