/*
 * Turns the command line into one set of options, or into a single line saying what is wrong with
 * it. A first pass walks the words from left to right and stores values and flags, holding the
 * numbers back as text. Only after the last word is the mode settled, and then the combination of
 * options, the numbers and the mailbox name are checked in that order. The first fault found ends
 * the parse, so later ones go unreported. The usage and help texts repeat the limits and defaults
 * as plain text and have to be kept in step by hand.
 */
#include "board/options.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "base/ascii.h"

namespace trackr {

namespace {

// The parser reads at most five digits for this option, which is just enough for this limit; a
// limit of six digits would need that count raised too.
constexpr int kMaxKeepDays = 36500;  // a hundred years: more is forever, which is --archive alone
// The rule text below spells this number out, so the two change together.
constexpr std::size_t kMaxServiceLength = 8;
constexpr char kServiceRule[] = "1 to 8 letters A to Z (either case), digits, _ or -";
// A bulletin's area as boards write it after "@": a flood area (WW, EU), a country, or a
// hierarchical one (#NJ.NJ.USA.NOAM).
constexpr std::size_t kMaxAreaLength = 40;
// Completes the sentence "an area is ..." in the error for --share; its 40 and its list of
// characters mirror IsAreaName.
constexpr char kAreaRule[] = "1 to 40 letters A to Z (either case), digits, #, ., _ or -";

// Compares explicit ASCII ranges, so the result does not depend on the locale and any byte outside
// ASCII is refused. Both letter cases pass, because the parser makes the area upper case only
// after this check.
bool IsAreaName(std::string_view name) {
  return !name.empty() && name.size() <= kMaxAreaLength &&
         std::all_of(name.begin(), name.end(), [](char c) {
           return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '#' || c == '.' || c == '_' || c == '-';
         });
}

// Stricter than an area: "." and "#" are refused. The wrapper builds file names from the service
// by adding ".IN" and ".OUT", so a name without "." or "/" stays one plain name in the board
// directory.
bool IsServiceName(std::string_view name) {
  return !name.empty() && name.size() <= kMaxServiceLength &&
         std::all_of(name.begin(), name.end(), [](char c) {
           return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '_' || c == '-';
         });
}

// Decimal digits only, at most `max_digits` of them.
std::optional<long long> WholeNumber(std::string_view text, std::size_t max_digits) {
  // The length is checked before the conversion, so with the callers' limits of 5 and 9 digits the
  // value cannot overflow. Leading zeros count as digits: "036500" is refused with a limit of 5.
  if (text.empty() || text.size() > max_digits) return std::nullopt;
  long long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The conversion stops at the first character that is not a digit, so "12x" leaves `end` before
  // the "x" and is refused. It does accept a minus sign, which is why "-5" needs a test of its
  // own.
  if (error != std::errc() || end != text.data() + text.size() || text.front() == '-' ||
      text.front() == '+') {
    return std::nullopt;
  }
  return value;
}

// The options that take a value, each with the field it fills.
struct ValueOption {
  const char* name;
  std::string BoardOptions::*field;
  // Set when the option appears; null where an empty field already says that it was not given.
  bool BoardOptions::*given;
};
// A new option that takes plain text needs just a row here, plus its rules in Conflict and its
// help. --board, --wait and --keep-days are handled apart because their values are converted.
constexpr ValueOption kValueOptions[] = {
    {"--dir", &BoardOptions::dir, nullptr},
    {"--export", &BoardOptions::export_file, nullptr},
    {"--import", &BoardOptions::import_file, nullptr},
    {"--service", &BoardOptions::service, &BoardOptions::service_given},
    {"--archive", &BoardOptions::archive, nullptr},
    {"--paths", &BoardOptions::paths, &BoardOptions::paths_given},
    {"--paths-db", &BoardOptions::paths_db, nullptr},
    {"--share", &BoardOptions::share_area, nullptr},
};

ParsedOptions Wrong(std::string error) { return ParsedOptions{std::nullopt, std::move(error)}; }

// What the options given together cannot mean; empty when they go together.
std::string Conflict(const BoardOptions& o, bool keep_days_given) {
  // The mode must be set before this is called, since it decides which rules apply. The order of
  // the tests decides which message wins when several would fit.
  const bool log = o.mode == BoardMode::kLog;
  const bool report = o.mode == BoardMode::kReport || o.mode == BoardMode::kShare;
  // Read only where `report` is true, so the --report value in log mode does no harm.
  const char* const kind = o.mode == BoardMode::kShare ? "--share" : "--report";
  if (o.dir.empty()) return "--dir is needed";
  if (o.import_file.empty()) return "--import is needed";
  // The service has a default, so its text cannot tell whether the user gave it; the flag can.
  if (log && (!o.export_file.empty() || o.service_given)) {
    return "--log hands the activity log only: it takes no --export or --service";
  }
  if (o.mode == BoardMode::kAnswer && o.export_file.empty()) {
    return "--export is needed (or --log, to hand the activity log)";
  }
  if (report && (!o.export_file.empty() || o.service_given)) {
    return std::string(kind) +
           (o.mode == BoardMode::kShare ? " hands the paths bulletin only"
                                        : " hands the paths report only") +
           ": it takes no --export or --service";
  }
  if (log || report) {
    if (!o.archive.empty() || keep_days_given) {
      return "--archive and --keep-days go with --export only";
    }
    if (log && (!o.paths_db.empty() || o.paths_given)) {
      return "--paths-db and --paths go with --report, --share or --archive, not with --log";
    }
    // The rules below are for answering alone. Leaving here is what lets --report and --share take
    // --paths-db without --archive.
    return "";
  }
  if (o.archive.empty() && keep_days_given) return "--keep-days needs --archive";
  if (o.archive.empty() && !o.paths_db.empty()) {
    return "--paths-db needs --archive: the store is fed from the archive's copies";
  }
  if (o.paths_db.empty() && o.paths_given) {
    return "--paths needs --paths-db (or --report or --share): it is the program that feeds the "
           "store";
  }
  return "";
}

}  // namespace

ParsedOptions ParseBoardOptions(const std::vector<std::string>& words) {
  BoardOptions options;
  bool log = false, report = false, help = false, version = false;
  std::string wait_text, keep_days_text;
  bool keep_days_given = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string word = words[i];
    std::optional<std::string> inline_value;
    // Splits at the first "=", so "--dir=a=b" gives the value "a=b". A word without the leading
    // dashes is left whole.
    if (std::size_t equals = word.find('='); word.starts_with("--") && equals != word.npos) {
      inline_value = word.substr(equals + 1);
      word.resize(equals);
    }
    // The value of an option that takes one, from "--name=value" or the next word.
    auto value = [&]() -> std::optional<std::string> {
      // Taking the next word moves the loop's index on, so this may be called once at most for an
      // option. "--dir=" counts as an empty value and is refused; it does not fall back to the
      // next word. A value with a single dash, such as "-x", is accepted.
      std::string text;
      if (inline_value) {
        text = *inline_value;
      } else if (i + 1 < words.size()) {
        text = words[++i];
      }
      if (text.empty() || text.starts_with("--")) return std::nullopt;
      return text;
    };
    const auto* option = std::find_if(std::begin(kValueOptions), std::end(kValueOptions),
                                      [&](const ValueOption& o) { return word == o.name; });
    if (option != std::end(kValueOptions)) {
      auto text = value();
      if (!text) return Wrong("option " + word + " needs a value");
      // An option given twice keeps its last value.
      options.*(option->field) = *text;
      if (option->given != nullptr) options.*(option->given) = true;
    } else if (word == "--board") {
      auto text = value();
      if (!text) return Wrong("option --board needs a value: " + FamilyNames());
      options.board = FamilyNamed(*text);
      if (!options.board) return Wrong("--board " + *text + ": the board is " + FamilyNames());
    } else if (word == "--wait" || word == "--keep-days" || word == "--trackr") {
      auto text = value();
      if (!text) return Wrong("option " + word + " needs a value");
      // --trackr named the program to start; the run is part of this one now, and the word is
      // taken so that older command lines keep working.
      if (word == "--wait") wait_text = *text;
      if (word == "--keep-days") keep_days_text = *text, keep_days_given = true;
    } else if (inline_value) {
      // Reached by unknown names and by flags given a value, such as "--log=yes". The message uses
      // the original word, because `word` has lost its "=" part.
      return Wrong("unknown argument " + words[i]);
    } else if (word == "--log") {
      log = true;
    } else if (word == "--report") {
      report = true;
    } else if (word == "-h" || word == "--help") {
      // Words before this one have been checked already: "--bogus --help" is an error, while
      // "--help --bogus" shows the help.
      help = true;
      break;  // the help is shown whatever follows
    } else if (word == "-V" || word == "--version") {
      // Unlike help, this reads on, so a wrong word after --version is still an error.
      version = true;
    } else {
      return Wrong("unknown argument " + word);
    }
  }
  if (help) {
    options.mode = BoardMode::kHelp;
    return ParsedOptions{options, ""};
  }
  if (version) {
    options.mode = BoardMode::kVersion;
    return ParsedOptions{options, ""};
  }
  // An area that was given is never empty here, since empty values were refused above, so the text
  // itself serves as the flag.
  const bool share = !options.share_area.empty();
  if (int{log} + int{report} + int{share} > 1) {
    return Wrong("--log, --report and --share are runs of their own: give one of them");
  }
  if (log) options.mode = BoardMode::kLog;
  if (report) options.mode = BoardMode::kReport;
  if (share) {
    // Checked before the case is changed, so that the message shows the area as typed.
    if (!IsAreaName(options.share_area)) {
      return Wrong("--share " + options.share_area + ": an area is " + kAreaRule);
    }
    options.share_area = AsciiUpperCase(options.share_area);
    options.mode = BoardMode::kShare;
  }
  // Comes before the numbers are read: "--keep-days abc" without --archive is reported as needing
  // --archive, not as a bad number.
  if (std::string conflict = Conflict(options, keep_days_given); !conflict.empty()) {
    return Wrong(conflict);
  }
  if (keep_days_given) {
    // "99999" gets through the digit limit and is then stopped by the range, as is "0".
    auto days = WholeNumber(keep_days_text, 5);
    if (!days || *days < 1 || *days > kMaxKeepDays) {
      return Wrong("--keep-days " + keep_days_text + ": a whole number of days from 1 to " +
                   std::to_string(kMaxKeepDays));
    }
    options.keep_days = static_cast<int>(*days);
  }
  // Empty means --wait was not given, and the default of 60 seconds stands. Zero is accepted, and
  // nine digits allow up to 999999999.
  if (!wait_text.empty()) {
    auto seconds = WholeNumber(wait_text, 9);
    if (!seconds) return Wrong("--wait " + wait_text + ": not a whole number of seconds");
    options.wait = std::chrono::seconds(*seconds);
  }
  if (!IsServiceName(options.service)) {
    return Wrong("--service " + options.service + ": a mailbox name is " + kServiceRule);
  }
  options.service = AsciiUpperCase(options.service);
  return ParsedOptions{options, ""};
}

// The wrapper prints this line by line, on standard error after a wrong command line and on
// standard output as the head of the help.
std::string BoardUsage() {
  return "usage: trackr-board --dir DIR --export FILE --import FILE [--service NAME]\n"
         "                    [--board fbb|linbpq] [--wait SECONDS]\n"
         "                    [--archive DIR [--keep-days N]\n"
         "                     [--paths-db FILE [--paths PROGRAM]]]\n"
         "       trackr-board --dir DIR --import FILE --log [--board fbb|linbpq]\n"
         "                    [--wait SECONDS]\n"
         "       trackr-board --dir DIR --import FILE --report [--paths-db FILE]\n"
         "                    [--paths PROGRAM] [--board fbb|linbpq] [--wait SECONDS]\n"
         "       trackr-board --dir DIR --import FILE --share AREA [--paths-db FILE]\n"
         "                    [--paths PROGRAM] [--board fbb|linbpq] [--wait SECONDS]\n"
         "       trackr-board --help | --version\n";
}

// The raw string starts with a line break, which makes the blank line between usage and help. The
// defaults it names, ECHO and 60, come from BoardOptions.
std::string BoardHelp() {
  return BoardUsage() + R"(
Hands a board's exported messages to Trackr in DIR and Trackr's replies to the
board's import file; with --log, hands Trackr's activity log to the operator
instead, with --report the report on the network's paths, and with --share
this board's paths to the other boards as a bulletin.

  --dir DIR         Trackr's board directory (PARMS.QX, TRACKR.LOG, ERROR.LOG)
  --export FILE     the file the board exports the mailbox's messages to
  --import FILE     the file the board imports messages from
  --service NAME    the mailbox, ECHO by default: 1 to 8 letters A to Z (either
                    case), digits, _ or -
  --board NAME      the board: fbb or linbpq; by default linbpq where the
                    directory of the export or import, or one above it, holds
                    linmail.cfg or bpq32.cfg, else fbb
  --wait SECONDS    how long to wait for the board directory's lock (60)
  --log             hand TRACKR.LOG to the import file
  --archive DIR     keep a copy of each new input in DIR before Trackr answers
  --keep-days N     remove the archive's copies older than N days (1 to 36500);
                    without it they are kept
  --paths-db FILE   the paths store: with --archive, each copy is added to it
                    after Trackr (trackr-paths ingest); with --report and
                    --share, the store reported on
  --paths PROGRAM   the trackr-paths to run: by default the one beside
                    trackr-board, else on PATH
  --report          hand trackr-paths' report on the network's paths to the
                    import file
  --share AREA      hand this board's paths since the last share to the import
                    file, as the bulletin SB PATHS @ AREA (trackr-paths share)
  --version         show the version
  --trackr PROGRAM  taken for older command lines and not used: Trackr runs
                    within trackr-board

Options take their value as the next word or after "=" (--dir=DIR).

Exit status: 0 when all went through, 1 when a step failed or something was kept
(standard error says which and where), 2 for a wrong command line. Replies that
wait for the board to take its import are no failure. See trackr-board(1).
)";
}

}  // namespace trackr
