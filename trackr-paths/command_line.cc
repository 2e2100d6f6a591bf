/*
 * Turns the words after the program's name into an Invocation, or throws UsageError.
 * ReadCommandLine picks a reader by the command word; that reader collects its options as plain
 * text through ReadOptions, then small checkers such as NowOf, BoardOf and DbOf turn the text into
 * typed values. Nothing here opens the store or reads the clock: an absent --now or --out stays
 * empty for the command to settle. The environment is consulted for the default store and for
 * whether to show progress.
 */
#include "trackr-paths/command_line.h"

#include <charconv>
#include <climits>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/ascii.h"
#include "base/command_line.h"
#include "base/data_home.h"
#include "trackr-paths/text/bulletin.h"
#include "trackr-paths/text/stamp.h"

namespace paths {

const char* const kUsage =
    "usage: trackr-paths ingest [--db FILE] PATH...\n"
    "       trackr-paths parse\n"
    "       trackr-paths report [--db FILE] [--since DAYS] [--stale-days N]\n"
    "                           [--now STAMP] [--board CALL]\n"
    "                           --format text|html|json|csv [--out FILE]\n"
    "       trackr-paths share [--db FILE] --board CALL [--now STAMP] [--out FILE]\n"
    "       trackr-paths --help | --version\n";

// The defaults quoted here (0 days, 14 days) are plain text, repeated from the initializers of
// ReportOptions: a change there must be made here too.
const char* const kHelp =
    "\n"
    "ingest  records the paths of the messages in PATH: a board export file, a\n"
    "        directory of them, or the message store of fbb (its mail*/m_*.mes\n"
    "        files) or of LinBPQ (its Mail/m_*.mes files).\n"
    "        The same message is recorded once. A progress bar shows on a terminal.\n"
    "parse   reads R: routing lines on standard input and writes one JSON object a\n"
    "        line.\n"
    "report  the forwarding network's health from the store: links and their\n"
    "        delays, clock offsets, loops, homes. --since DAYS looks at the last DAYS\n"
    "        days only (0, the default: everything); a link unseen for --stale-days\n"
    "        N days (14) is stale; --now sets the time the report is made at\n"
    "        (2026-12-24T10:00:00Z, or seconds since 1970); --board CALL names this\n"
    "        board, so that a path through it is a loop.\n"
    "share   this board's paths stored since its last share, as the body of a\n"
    "        bulletin for the other boards (SB PATHS @ AREA): plain ASCII, at most\n"
    "        8 KiB. --board CALL names this board.\n"
    "\n"
    "The store is --db FILE, by default $XDG_DATA_HOME/trackr/paths.db, else\n"
    "~/.local/share/trackr/paths.db. See trackr-paths(1).\n";

namespace {

// Which groups of options a command accepts. --help is accepted whatever the flags say, so an
// empty set, as parse passes, leaves that one alone.
struct OptionSet {
  bool db = false;
  bool report = false;   // --since, --stale-days, --format
  bool stamped = false;  // --now, --board, --out
};

// The options as typed, not yet checked. An empty optional means the option was not given, while
// an empty string means it was given with no text; the checkers below treat the two differently.
struct Read {
  bool help = false;
  std::optional<std::string> db, since, stale_days, now, board, format, out;
  std::vector<std::string> operands;
};

// The options of a command (`args` follows its name), as --x=v or --x v, in any order with the
// operands; "--" ends them.
Read ReadOptions(const std::string& command, const std::vector<std::string>& args,
                 OptionSet takes) {
  Read read;
  // Makes a setter holding a reference to one field of `read`, so `read` must outlive `options`.
  // Each call assigns, so a later value replaces an earlier one.
  auto into = [](std::optional<std::string>& field) {
    return [&field](const std::string& value) { field = value; };
  };
  std::vector<trackr::CommandOption> options = {
      {"help", false, [&read](const std::string&) { read.help = true; }, 'h'}};
  if (takes.db) options.push_back({"db", true, into(read.db)});
  if (takes.report) {
    options.push_back({"since", true, into(read.since)});
    options.push_back({"stale-days", true, into(read.stale_days)});
    options.push_back({"format", true, into(read.format)});
  }
  if (takes.stamped) {
    options.push_back({"now", true, into(read.now)});
    options.push_back({"board", true, into(read.board)});
    options.push_back({"out", true, into(read.out)});
  }
  read.operands = trackr::ReadOptions(command, args, options, " for " + command);
  return read;
}

// The whole of `text` as a number of at least `least`, else a usage error naming the option.
template <typename Number>
Number WholeNumber(const std::string& option, const std::string& text, Number least,
                   const char* what) {
  Number value{};
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  // Tested before the other errors so that a number too big for the type gets its own message:
  // 99999999999 for a 32-bit int is "too large", not "not a number".
  if (error == std::errc::result_out_of_range)
    throw UsageError(option + " " + text + ": too large");
  // from_chars skips no blanks and stops at the first character it can't use, so "12x" reads as 12
  // with `stop` at the x; comparing `stop` with `end` is what refuses it.
  if (text.empty() || error != std::errc() || stop != end) {
    throw UsageError(option + " " + text + ": not " + what);
  }
  // A signed type lets "-1" parse, so negative numbers are refused here, by a `least` of 0 or 1.
  if (value < least) {
    throw UsageError(option + " " + text + ": must be at least " + std::to_string(least));
  }
  return value;
}

std::string DbOf(const Read& read, const Environment& environment) {
  // The environment matters only without --db: a machine with no home directory set can still name
  // its store.
  if (!read.db) return DefaultDb(environment);
  if (read.db->empty()) throw UsageError("--db needs a file name");
  return *read.db;
}

Invocation IngestCommand(const std::vector<std::string>& args, const Environment& environment) {
  const Read read = ReadOptions("ingest", args, {.db = true});
  Invocation invocation;
  // Returned before any check, with `command` still at its default kHelp, so "ingest --help"
  // prints help instead of complaining that PATH is missing.
  if (read.help) return invocation;
  if (read.operands.empty()) throw UsageError("ingest needs at least one PATH");
  invocation.command = Command::kIngest;
  invocation.ingest.db = DbOf(read, environment);
  invocation.ingest.paths = read.operands;
  invocation.ingest.progress = environment.stderr_is_terminal;
  return invocation;
}

// Takes an environment it has no use for, because the command table needs one signature for its
// readers.
Invocation ParseCommand(const std::vector<std::string>& args, const Environment&) {
  const Read read = ReadOptions("parse", args, {});
  Invocation invocation;
  if (read.help) return invocation;
  if (!read.operands.empty()) {
    throw UsageError("parse takes no operand (" + read.operands[0] + "): it reads standard input");
  }
  invocation.command = Command::kParse;
  return invocation;
}

// The match is exact, so "HTML" is refused.
Format FormatOf(const std::string& name) {
  if (name == "text") return Format::kText;
  if (name == "html") return Format::kHtml;
  if (name == "json") return Format::kJson;
  if (name == "csv") return Format::kCsv;
  throw UsageError("--format " + name + ": not text, html, json or csv");
}

// --now as the time it names, checked.
std::optional<std::int64_t> NowOf(const Read& read) {
  if (!read.now) return std::nullopt;
  // The calendar form is tried first, then plain digits. Text with any other character gets the
  // message showing both forms; "-5" ends there too, for its minus sign. An empty value has no
  // such character and is refused by WholeNumber.
  std::optional<std::int64_t> now = ReadIsoStamp(*read.now);
  if (!now) {
    if (read.now->find_first_not_of("0123456789") != std::string::npos) {
      throw UsageError("--now " + *read.now +
                       ": not a time (2026-12-24T10:00:00Z, or seconds since 1970)");
    }
    // The type is spelled out because the literal 0 would make it int, and with a 32-bit int
    // seconds past 2147483647, in January 2038, would be refused.
    now = WholeNumber<std::int64_t>("--now", *read.now, 0, "a number of seconds");
  }
  // A report's times are written as ISO 8601 in four-digit years, counted from 1970.
  if (*now < 0 || *now > kLastCalendarSecond) {
    throw UsageError("--now " + *read.now +
                     ": not a time from 1970-01-01T00:00:00Z to 9999-12-31T23:59:59Z");
  }
  return now;
}

std::optional<std::string> BoardOf(const Read& read) {
  if (!read.board) return std::nullopt;
  if (read.board->empty()) throw UsageError("--board needs a call sign");
  // Upper case here gives both report and share one spelling of the call, however it was typed.
  return trackr::AsciiUpperCase(*read.board);
}

std::optional<std::string> OutOf(const Read& read) {
  if (read.out && read.out->empty()) throw UsageError("--out needs a file name");
  return read.out;
}

Invocation ReportCommand(const std::vector<std::string>& args, const Environment& environment) {
  const Read read = ReadOptions("report", args, {.db = true, .report = true, .stamped = true});
  Invocation invocation;
  if (read.help) return invocation;
  if (!read.operands.empty())
    throw UsageError("report takes no operand (" + read.operands[0] + ")");
  // Required although ReportOptions starts at kText: that default is never reached from the
  // command line.
  if (!read.format) throw UsageError("report needs --format text|html|json|csv");
  ReportOptions& report = invocation.report;
  report.format = FormatOf(*read.format);
  // Zero is allowed and means the whole store; --stale-days below starts at 1.
  if (read.since) report.since_days = WholeNumber("--since", *read.since, 0, "a number of days");
  if (read.stale_days) {
    report.stale_days = WholeNumber("--stale-days", *read.stale_days, 1, "a number of days");
  }
  report.now = NowOf(read);
  report.board = BoardOf(read);
  report.out = OutOf(read);
  // Resolved after the other options, so a missing home directory is reported only once the rest
  // of the line is right.
  report.db = DbOf(read, environment);
  invocation.command = Command::kReport;
  return invocation;
}

Invocation ShareCommand(const std::vector<std::string>& args, const Environment& environment) {
  const Read read = ReadOptions("share", args, {.db = true, .stamped = true});
  Invocation invocation;
  if (read.help) return invocation;
  if (!read.operands.empty()) throw UsageError("share takes no operand (" + read.operands[0] + ")");
  ShareOptions& share = invocation.share;
  const std::optional<std::string> board = BoardOf(read);
  if (!board) throw UsageError("share needs --board CALL: the board whose paths these are");
  // Tests the upper-case call, while the message quotes what was typed.
  if (!IsSharedCall(*board)) {
    throw UsageError("--board " + *read.board + ": not a call a bulletin names (" +
                     kSharedCallRule + ")");
  }
  share.board = *board;
  share.now = NowOf(read);
  share.out = OutOf(read);
  share.db = DbOf(read, environment);
  invocation.command = Command::kShare;
  return invocation;
}

}  // namespace

std::string DefaultDb(const Environment& environment) {
  // DataHome gives the data directory itself, so only the program's own part of the path is added.
  if (std::optional<std::string> home =
          trackr::DataHome(environment.xdg_data_home, environment.home)) {
    return *home + "/trackr/paths.db";
  }
  throw UsageError("--db FILE is needed: neither XDG_DATA_HOME nor HOME is set");
}

Invocation ReadCommandLine(const std::vector<std::string>& args, const Environment& environment) {
  auto alone = [](Command command) {
    return [command](const std::string& word, const std::vector<std::string>& rest) {
      if (!rest.empty()) throw UsageError(word + " takes nothing after it");
      Invocation invocation;
      invocation.command = command;
      return invocation;
    };
  };
  // Adapts a command's reader to the table, dropping the command word. `read` is copied since it
  // is a parameter of this lambda; `environment` is held by reference, which holds because the
  // table lives no longer than this call.
  auto with =
      [&environment](Invocation (*read)(const std::vector<std::string>&, const Environment&)) {
        return [read, &environment](const std::string&, const std::vector<std::string>& rest) {
          return read(rest, environment);
        };
      };
  const std::vector<trackr::SubCommand<Invocation>> commands = {
      {{"--help", "-h", "help"}, alone(Command::kHelp)},
      {{"--version", "-V"}, alone(Command::kVersion)},
      {{"ingest"}, with(IngestCommand)},
      {{"parse"}, with(ParseCommand)},
      {{"report"}, with(ReportCommand)},
      {{"share"}, with(ShareCommand)},
  };
  return trackr::RunSubCommand(args, commands, /*dash_is_an_option=*/true);
}

}  // namespace paths
