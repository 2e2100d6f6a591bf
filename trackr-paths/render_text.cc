// The report as plain text: what a sysop reads on a terminal or in a board message.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "trackr-paths/analysis.h"
#include "trackr-paths/json.h"
#include "trackr-paths/render.h"

namespace paths {

namespace {

// The slowest links shown; the CSV and the JSON have all of them.
constexpr std::size_t kWorstLinks = 20;
constexpr std::size_t kCallWidth = 7;  // six characters and a seventh before it is cut
constexpr char kCut = '~';             // marks a text cut to fit, as DOS names do

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Only printable ASCII travels in a board message: any other byte becomes '?', and so does a
// whole UTF-8 character, so that a cut still counts what a reader sees.
std::string Ascii(std::string_view text) {
  std::string plain;
  plain.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (c >= 0x20 && c <= 0x7E) {
      plain += c;
      continue;
    }
    plain += '?';
    if (static_cast<unsigned char>(c) >= 0x80) {
      if (std::size_t length = Utf8SequenceAt(text, at); length > 0) at += length - 1;
    }
  }
  return plain;
}

// `text` in at most `width` characters, cut at the end.
std::string Fit(std::string_view text, std::size_t width) {
  std::string plain = Ascii(text);
  if (plain.size() <= width) return plain;
  if (width == 0) return "";
  return plain.substr(0, width - 1) + kCut;
}

// The same, cut at the front: a file's name is at the end of its path.
std::string FitTail(std::string_view text, std::size_t width) {
  std::string plain = Ascii(text);
  if (plain.size() <= width) return plain;
  if (width == 0) return "";
  return kCut + plain.substr(plain.size() - (width - 1));
}

std::string Call(std::string_view call) { return Fit(call, kCallWidth); }

std::string Date(std::int64_t when) { return IsoStamp(when).substr(0, 10); }
std::string Stamp(std::int64_t when) {
  const std::string iso = IsoStamp(when);
  return iso.substr(0, 10) + " " + iso.substr(11, 5);
}

// A delay in its two largest units, in at most seven characters: "45s", "12m30s", "5h07m",
// "3d04h", with a minus sign when it is negative.
std::string Duration(double seconds, bool plus = false) {
  const long long whole = std::llround(seconds);
  const long long size = whole < 0 ? -whole : whole;
  const char* sign = whole < 0 ? "-" : plus && whole > 0 ? "+" : "";
  char text[32];
  if (size < 60) {
    std::snprintf(text, sizeof text, "%s%llds", sign, size);
  } else if (size < 3600) {
    std::snprintf(text, sizeof text, "%s%lldm%02llds", sign, size / 60, size % 60);
  } else if (size < 86400) {
    std::snprintf(text, sizeof text, "%s%lldh%02lldm", sign, size / 3600, size % 3600 / 60);
  } else if (size < 1000 * 86400LL) {
    std::snprintf(text, sizeof text, "%s%lldd%02lldh", sign, size / 86400, size % 86400 / 3600);
  } else {
    std::snprintf(text, sizeof text, "%s999d", whole < 0 ? "<-" : ">");
  }
  return text;
}

// A count in at most six characters.
std::string Count(std::int64_t count) {
  return count < 1000000 ? std::to_string(count) : std::to_string(count / 1000000) + "M";
}

std::string Counted(std::size_t count, const char* thing) {
  return std::to_string(count) + " " + thing + (count == 1 ? "" : "s");
}

std::string Format(const char* format, auto... values) {
  char text[256];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

// Every line goes out through here, so none can break the rules of a board message, whatever
// the data holds: printable ASCII, no blanks at the end, at most kTextWidth characters, and a
// blank or a letter first (a board takes "/EX" or "#" first as a command, and a line with
// only "." ends some boards' messages). No line is empty: the sections need no gaps.
class Lines {
 public:
  explicit Lines(std::ostream& out) : out_(out) {}

  void Heading(std::string_view text) { Line(text); }
  void Row(std::string_view text) { Line(" " + std::string(text)); }

  // Items with `separator` after each but the last, as many to a line as fit, a blank between
  // them; the first line starts with `first`, the others with `indent` blanks.
  void Wrapped(const std::string& first, std::size_t indent, const std::vector<std::string>& items,
               std::string_view separator) {
    std::string line = first;
    bool at_start = true;
    for (std::size_t i = 0; i < items.size(); ++i) {
      std::string piece = Fit(items[i], kTextWidth - indent - separator.size());
      if (i + 1 < items.size()) piece += separator;
      if (!at_start && line.size() + 1 + piece.size() > kTextWidth) {
        Line(line);
        line = std::string(indent, ' ');
        at_start = true;
      }
      if (!at_start) line += ' ';
      line += piece;
      at_start = false;
    }
    Line(line);
  }

 private:
  void Line(std::string_view text) {
    std::string line = Ascii(text);
    if (!line.empty() && line[0] != ' ' && !IsLetter(line[0])) line.insert(0, " ");
    if (line.size() > kTextWidth) line = Fit(line, kTextWidth);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (!line.empty()) out_ << line << '\n';
  }

  std::ostream& out_;
};

void Header(const Report& report, Lines& lines) {
  lines.Heading("Forwarding paths report, " + Stamp(report.now) + "Z");
  const std::string scope = report.since_days > 0
                                ? "Paths of the last " + std::to_string(report.since_days) + " days"
                                : "Every path in the store";
  lines.Row(scope + ": " + Counted(report.stations.size(), "board") + ", " +
            Counted(report.links.size(), "link") + ", " + Counted(report.loops.size(), "loop") +
            ".");
  lines.Row("Delays as stamped; Corr. is the median corrected for the boards' clocks.");
}

void SlowestLinks(const Report& report, Lines& lines) {
  lines.Heading(Format("Slowest links (the %zu slowest, and any slower this week)", kWorstLinks));
  std::vector<const LinkReport*> shown;
  std::size_t timed = 0;
  for (const LinkReport& link : report.links) {
    if (link.samples.empty()) continue;
    if (timed++ < kWorstLinks || link.slower) shown.push_back(&link);
  }
  if (shown.empty()) {
    lines.Row("None timed.");
    return;
  }
  lines.Row(Format("%-7s %-7s %6s %7s %7s %7s %7s  %-10s", "From", "To", "Msgs", "Min", "Median",
                   "P90", "Corr.", "Last seen"));
  for (const LinkReport* link : shown) {
    const std::string corrected =
        link->median_corrected_s ? Duration(*link->median_corrected_s) : "-";
    const char* note = link->slower ? "slower" : link->stale ? "stale" : "";
    lines.Row(Format(
        "%-7s %-7s %6s %7s %7s %7s %7s  %-10s %s", Call(link->from).c_str(), Call(link->to).c_str(),
        Count(link->count).c_str(), Duration(link->min_s).c_str(), Duration(link->median_s).c_str(),
        Duration(link->p90_s).c_str(), corrected.c_str(), Date(link->last_seen).c_str(), note));
  }
  if (report.links.size() > shown.size()) {
    const std::size_t more = report.links.size() - shown.size();
    lines.Row(Format("%zu more link%s in the JSON and CSV reports.", more, more == 1 ? "" : "s"));
  }
}

void StaleLinks(const Report& report, Lines& lines) {
  lines.Heading(Format("Stale links (not seen for %d days)", report.stale_days));
  std::vector<const LinkReport*> stale;
  for (const LinkReport& link : report.links) {
    if (link.stale) stale.push_back(&link);
  }
  if (stale.empty()) {
    lines.Row("None.");
    return;
  }
  // The newest silence first: the one a sysop may still catch.
  std::stable_sort(stale.begin(), stale.end(), [](const LinkReport* x, const LinkReport* y) {
    return x->last_seen > y->last_seen;
  });
  lines.Row(Format("%-7s %-7s %6s  %-10s %9s", "From", "To", "Msgs", "Last seen", "Days ago"));
  for (const LinkReport* link : stale) {
    lines.Row(Format("%-7s %-7s %6s  %-10s %9lld", Call(link->from).c_str(), Call(link->to).c_str(),
                     Count(link->count).c_str(), Date(link->last_seen).c_str(),
                     static_cast<long long>((report.now - link->last_seen) / kDay)));
  }
}

void Loops(const Report& report, Lines& lines) {
  lines.Heading("Loops (a board twice in one path, or this board before the top)");
  if (report.loops.empty()) {
    lines.Row("None.");
    return;
  }
  for (const LoopReport& loop : report.loops) {
    std::string sender = loop.sender.empty() ? "" : " from " + Ascii(loop.sender);
    lines.Row(Stamp(loop.when) + "  " + Call(loop.station) + "  " + Ascii(loop.message_key) +
              sender + "  \"" + Ascii(loop.title) + "\"");
    std::vector<std::string> calls;
    for (const std::string& call : loop.path) calls.push_back(Ascii(call));
    lines.Wrapped("   ", 3, calls, " >");
  }
}

void Clocks(const Report& report, Lines& lines) {
  lines.Heading(Format("Clocks off by more than %d minutes (the board's clock minus true time)",
                       static_cast<int>(kNotableClockOffset / 60)));
  std::vector<const StationReport*> off;
  std::size_t unknown = 0;
  for (const StationReport& station : report.stations) {
    if (!station.clock_offset_s) {
      ++unknown;
    } else if (std::fabs(*station.clock_offset_s) > kNotableClockOffset) {
      off.push_back(&station);
    }
  }
  std::stable_sort(off.begin(), off.end(), [](const StationReport* x, const StationReport* y) {
    return std::fabs(*x->clock_offset_s) > std::fabs(*y->clock_offset_s);
  });
  if (off.empty()) lines.Row("None.");
  if (!off.empty()) lines.Row(Format("%-7s %7s %6s", "Board", "Offset", "Msgs"));
  for (const StationReport* station : off) {
    lines.Row(Format("%-7s %7s %6s", Call(station->call).c_str(),
                     Duration(*station->clock_offset_s, true).c_str(),
                     Count(station->messages).c_str()));
  }
  if (unknown > 0) {
    lines.Row(Format("%zu boards have no estimate (too few timed links).", unknown));
  }
}

void Anomalies(const Report& report, Lines& lines) {
  lines.Heading("Format anomalies (per board, how many of its lines)");
  bool any = false;
  for (const StationReport& station : report.stations) {
    if (station.anomalies.empty()) continue;
    std::vector<std::string> items;
    for (const auto& [name, count] : station.anomalies) {
      items.push_back(Ascii(name) + " " + std::to_string(count));
    }
    lines.Wrapped(Format(" %-7s ", Call(station.call).c_str()), 9, items, ",");
    any = true;
  }
  if (!any) lines.Row("None.");
}

void Homes(const Report& report, Lines& lines) {
  lines.Heading("Home boards (as each sender's latest message names it)");
  if (report.homes.empty()) {
    lines.Row("None.");
    return;
  }
  constexpr std::size_t kSender = 9, kAddress = 46;
  lines.Row(Format("%-9s %-7s %-46s %s", "Sender", "Home", "Address", "Last seen"));
  for (const HomeReport& home : report.homes) {
    lines.Row(Format("%-9s %-7s %-46s %s", Fit(home.sender, kSender).c_str(),
                     Call(home.home).c_str(), Fit(home.address, kAddress).c_str(),
                     Date(home.last_seen).c_str()));
  }
}

void UnparsedLines(const Report& report, Lines& lines) {
  lines.Heading("Lines that could not be read");
  if (report.unparsed.empty()) {
    lines.Row("None.");
    return;
  }
  for (const paths::Unparsed& line : report.unparsed) {
    const std::string where = line.line > 0 ? ":" + std::to_string(line.line) : "";
    const std::string file = line.file.empty() ? "(no file named)" : line.file;
    lines.Row(FitTail(file, kTextWidth - 1 - where.size()) + where);
    lines.Row("  " + Fit(line.text, kTextWidth - 3));
  }
}

}  // namespace

void RenderText(const Report& report, std::ostream& out) {
  Lines lines(out);
  Header(report, lines);
  SlowestLinks(report, lines);
  StaleLinks(report, lines);
  Loops(report, lines);
  Clocks(report, lines);
  Anomalies(report, lines);
  Homes(report, lines);
  UnparsedLines(report, lines);
}

}  // namespace paths
