// The report as plain text: what a sysop reads on a terminal or in a board message.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "trackr-paths/analysis/analysis.h"
#include "trackr-paths/render/render.h"
#include "trackr-paths/text/json.h"

namespace paths {

namespace {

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

// A count in at most six characters.
std::string Count(std::int64_t count) {
  return count < 1000000 ? std::to_string(count) : std::to_string(count / 1000000) + "M";
}

std::int64_t Many(std::size_t count) { return static_cast<std::int64_t>(count); }

std::string Format(const char* format, auto... values) {
  char text[256];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

// What one section shows: its heading and the lines that make sense of it, its rows (one or
// more lines each), and the notes after them. Only rows are left out when the report would be
// too long, whole and from the end, the most important being first.
struct Section {
  std::vector<std::string> head;
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> tail;
  const char* kept_in = "the JSON report has";  // where every row is, for the line of a cut
};

// Every line goes out through here, so none can break the rules of a board message, whatever
// the data holds: printable ASCII, no blanks at the end, at most kTextWidth characters, and a
// blank or a letter first (a board takes "/EX" or "#" first as a command, and a line with
// only "." ends some boards' messages). No line is empty: the sections need no gaps.
class Lines {
 public:
  explicit Lines(Section& section) : section_(section), into_(&section.head) {}

  // What follows is a row of its own, until the next; then the notes after the rows.
  void NextRow() { into_ = &section_.rows.emplace_back(); }
  void AfterRows() { into_ = &section_.tail; }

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
    if (!line.empty()) into_->push_back(std::move(line));
  }

  Section& section_;
  std::vector<std::string>* into_;
};

Section Header(const Report& report) {
  Section section;
  Lines lines(section);
  lines.Heading("Forwarding paths report, " + Stamp(report.now));
  const std::string scope = report.since_days > 0
                                ? "Paths of the last " + Counted(report.since_days, "day")
                                : "Every path in the store";
  lines.Row(scope + ": " + Counted(Many(report.stations.size()), "board") + ", " +
            Counted(Many(report.links.size()), "link") + ", " +
            Counted(Many(report.loops.size()), "loop") + ".");
  return section;
}

// What a sysop should look at first, whole: it is short by its own rule (format.h).
Section NeedsAttention(const Report& report) {
  Section section;
  Lines lines(section);
  lines.Heading("Needs attention");
  for (const AttentionLine& line : AttentionLines(report)) lines.Row(line.text);
  return section;
}

constexpr const char* kLinksKeptIn = "the JSON and CSV have";

Section SlowestLinks(const Report& report) {
  Section section;
  section.kept_in = kLinksKeptIn;
  Lines lines(section);
  lines.Heading(Format("Slowest links (the %zu slowest, and any slower this week)", kWorstLinks));
  std::vector<const LinkReport*> shown;
  for (const LinkReport& link : report.links) {
    if (link.worst || (link.slower && !link.samples.empty())) shown.push_back(&link);
  }
  if (shown.empty()) {
    lines.Row("None timed.");
    return section;
  }
  lines.Row("Delays as stamped; Corr. is the median corrected for the boards' clocks.");
  lines.Row("Ranked by Corr. where both clocks are known, else by Median (Corr. -).");
  lines.Row(Format("%-7s %-7s %6s %7s %7s %7s %7s  %-10s", "From", "To", "Msgs", "Min", "Median",
                   "P90", "Corr.", "Last seen"));
  for (const LinkReport* link : shown) {
    const std::string corrected =
        link->median_corrected_s ? Duration(*link->median_corrected_s) : "-";
    const char* note = link->slower ? "slower" : link->stale ? "stale" : "";
    lines.NextRow();
    lines.Row(Format(
        "%-7s %-7s %6s %7s %7s %7s %7s  %-10s %s", Call(link->from).c_str(), Call(link->to).c_str(),
        Count(link->count).c_str(), Duration(link->min_s).c_str(), Duration(link->median_s).c_str(),
        Duration(link->p90_s).c_str(), corrected.c_str(), Date(link->last_seen).c_str(), note));
  }
  lines.AfterRows();
  // The links that are neither among the slowest nor slower; rows cut to fit say so apart.
  if (report.links.size() > shown.size()) {
    lines.Row(Counted(Many(report.links.size() - shown.size()), "more link", "more links") +
              " in the JSON and CSV reports.");
  }
  return section;
}

Section StaleLinks(const Report& report) {
  Section section;
  section.kept_in = kLinksKeptIn;
  Lines lines(section);
  lines.Heading("Stale links (not seen for " + Counted(report.stale_days, "day") + ")");
  std::vector<const LinkReport*> stale;
  for (const LinkReport& link : report.links) {
    if (link.stale) stale.push_back(&link);
  }
  if (stale.empty()) {
    lines.Row("None.");
    return section;
  }
  // The newest silence first: the one a sysop may still catch.
  std::stable_sort(stale.begin(), stale.end(), [](const LinkReport* x, const LinkReport* y) {
    return x->last_seen > y->last_seen;
  });
  lines.Row(Format("%-7s %-7s %6s  %-10s %9s", "From", "To", "Msgs", "Last seen", "Days ago"));
  for (const LinkReport* link : stale) {
    lines.NextRow();
    lines.Row(Format("%-7s %-7s %6s  %-10s %9lld", Call(link->from).c_str(), Call(link->to).c_str(),
                     Count(link->count).c_str(), Date(link->last_seen).c_str(),
                     static_cast<long long>((report.now - link->last_seen) / kDay)));
  }
  return section;
}

Section Loops(const Report& report) {
  Section section;
  Lines lines(section);
  lines.Heading("Loops (a board twice in one path, or this board before the top)");
  if (report.loops.empty()) {
    lines.Row("None.");
    return section;
  }
  for (const LoopReport& loop : report.loops) {
    std::string sender = loop.sender.empty() ? "" : " from " + Ascii(loop.sender);
    lines.NextRow();
    lines.Row(Stamp(loop.when) + "  " + Call(loop.station) + "  " + Ascii(loop.message_key) +
              sender + "  \"" + Ascii(loop.title) + "\"");
    std::vector<std::string> calls;
    for (std::size_t i = 0; i < loop.path.size(); ++i) {
      if (loop.left_out > 0 && i == kLoopEnds) {
        calls.push_back("(" + std::to_string(loop.left_out) + " more)");
      }
      calls.push_back(Ascii(loop.path[i]));
    }
    lines.Wrapped("   ", 3, calls, " >");
  }
  return section;
}

bool OffByMuch(const StationReport& station) { return WrongByOffset(station); }

// The boards whose clock is off by much, the furthest first, then those that wrote stamps out
// of time, the most first: the offset says how far a clock is off, the stamps that it is wrong
// beyond what an offset can say.
Section Clocks(const Report& report) {
  Section section;
  Lines lines(section);
  lines.Heading(Format("Clocks off by more than %d minutes (the board's clock minus true time)",
                       static_cast<int>(kNotableClockOffset / 60)));
  std::vector<const StationReport*> off;
  std::size_t unknown = 0;
  bool out_of_time = false;
  for (const StationReport& station : report.stations) {
    if (!station.clock_offset_s) ++unknown;
    if (station.clock_wrong) off.push_back(&station);
    out_of_time = out_of_time || station.stamps_out_of_time > 0;
  }
  std::stable_sort(off.begin(), off.end(), [](const StationReport* x, const StationReport* y) {
    if (OffByMuch(*x) != OffByMuch(*y)) return OffByMuch(*x);
    if (OffByMuch(*x)) return std::fabs(*x->clock_offset_s) > std::fabs(*y->clock_offset_s);
    return x->stamps_out_of_time > y->stamps_out_of_time;
  });
  const bool any_fault = std::any_of(report.links.begin(), report.links.end(),
                                     [](const LinkReport& link) { return link.clock_fault_s; });
  if (off.empty() && !any_fault) lines.Row("None.");
  if (!off.empty()) lines.Row(Format("%-7s %7s %6s", "Board", "Offset", "Msgs"));
  for (const StationReport* station : off) {
    const std::string offset =
        station->clock_offset_s ? Duration(*station->clock_offset_s, true) : "-";
    std::string notes =
        station->clock_at_least && OffByMuch(*station) ? "  at least: timed one way only" : "";
    if (station->stamps_out_of_time > 0) {
      notes += "  " + Counted(station->stamps_out_of_time, "stamp") + " out of time, as far as " +
               Date(station->furthest_stamp);
    }
    lines.NextRow();
    lines.Row(Format("%-7s %7s %6s%s", Call(station->call).c_str(), offset.c_str(),
                     Count(station->messages).c_str(), notes.c_str()));
  }
  // A link stamped before it left names two boards, one of which is off by that much at least.
  bool faults = false;
  for (const LinkReport& link : report.links) {
    if (!link.clock_fault_s) continue;
    if (!faults) {
      lines.NextRow();
      lines.Row("Links stamped before they left: a clock is at least that far off.");
      lines.Row(Format("%-7s %-7s %7s", "From", "To", "Median"));
      faults = true;
    } else {
      lines.NextRow();
    }
    lines.Row(Format("%-7s %-7s %7s  %s fast or %s slow", Call(link.from).c_str(),
                     Call(link.to).c_str(), Duration(link.delay_s).c_str(), Call(link.from).c_str(),
                     Call(link.to).c_str()));
  }
  lines.AfterRows();
  if (unknown > 0) {
    lines.Row(Counted(Many(unknown), "board has", "boards have") +
              " no estimate (too few timed links).");
  }
  if (out_of_time) {
    lines.Row("Out of time: over a day past this report, or before 1980. Left out of figures.");
  }
  return section;
}

Section Anomalies(const Report& report) {
  Section section;
  Lines lines(section);
  lines.Heading("Format anomalies (per board, how many of its lines)");
  for (const StationReport& station : report.stations) {
    if (station.anomalies.empty()) continue;
    std::vector<std::string> items;
    for (const auto& [name, count] : station.anomalies) {
      items.push_back(Ascii(name) + " " + std::to_string(count));
    }
    lines.NextRow();
    lines.Wrapped(Format(" %-7s ", Call(station.call).c_str()), 9, items, ",");
  }
  lines.AfterRows();
  if (section.rows.empty()) lines.Row("None.");
  return section;
}

Section Homes(const Report& report) {
  Section section;
  Lines lines(section);
  lines.Heading("Home boards (as each sender's latest message names it)");
  if (report.homes.empty()) {
    lines.Row("None.");
    return section;
  }
  constexpr std::size_t kSender = 9, kAddress = 46;
  lines.Row(Format("%-9s %-7s %-46s %s", "Sender", "Home", "Address", "Last seen"));
  for (const HomeReport& home : report.homes) {
    lines.NextRow();
    lines.Row(Format("%-9s %-7s %-46s %s", Fit(home.sender, kSender).c_str(),
                     Call(home.home).c_str(), Fit(home.address, kAddress).c_str(),
                     Date(home.last_seen).c_str()));
  }
  return section;
}

Section UnparsedLines(const Report& report) {
  Section section;
  Lines lines(section);
  lines.Heading("Lines that could not be read");
  if (report.unparsed.empty()) {
    lines.Row("None.");
    return section;
  }
  for (const paths::Unparsed& line : report.unparsed) {
    const std::string where = line.line > 0 ? ":" + std::to_string(line.line) : "";
    const std::string file = line.file.empty() ? "(no file named)" : line.file;
    lines.NextRow();
    lines.Row(FitTail(file, kTextWidth - 1 - where.size()) + where);
    lines.Row("  " + Fit(line.text, kTextWidth - 3));
  }
  return section;
}

// The bytes of lines as a board carries them, each ended by CR LF.
std::size_t Carried(const std::vector<std::string>& lines) {
  std::size_t bytes = 0;
  for (const std::string& line : lines) bytes += line.size() + 2;
  return bytes;
}

// How many rows of each section fit in kTextBytes with all the rest. Each section with rows
// gets an equal share of the room the headings and notes leave, and what a section needs less
// of goes to the others in equal shares (max-min fairness), so one long section cannot crowd
// out the others; room for the line that says what was cut is kept in every share.
std::vector<std::size_t> RowsThatFit(const std::vector<Section>& sections) {
  std::vector<std::size_t> kept(sections.size()), needs(sections.size());
  std::size_t fixed = 0, rows = 0;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    fixed += Carried(sections[i].head) + Carried(sections[i].tail);
    for (const auto& row : sections[i].rows) needs[i] += Carried(row);
    rows += needs[i];
    kept[i] = sections[i].rows.size();
  }
  if (fixed + rows <= kTextBytes) return kept;

  constexpr std::size_t kCutLine = kTextWidth + 2;
  std::vector<std::size_t> waiting;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    if (needs[i] > 0) {
      waiting.push_back(i);
      fixed += kCutLine;
    }
  }
  std::size_t room = kTextBytes > fixed ? kTextBytes - fixed : 0;
  std::vector<std::size_t> share(sections.size());
  std::stable_sort(waiting.begin(), waiting.end(),
                   [&](std::size_t x, std::size_t y) { return needs[x] < needs[y]; });
  for (std::size_t n = 0; n < waiting.size(); ++n) {
    const std::size_t i = waiting[n];
    share[i] = std::min(needs[i], room / (waiting.size() - n));
    room -= share[i];
  }
  for (std::size_t i = 0; i < sections.size(); ++i) {
    std::size_t used = 0;
    kept[i] = 0;
    for (const auto& row : sections[i].rows) {
      if (used + Carried(row) > share[i]) break;
      used += Carried(row);
      ++kept[i];
    }
  }
  return kept;
}

}  // namespace

void RenderText(const Report& report, std::ostream& out) {
  const std::vector<Section> sections = {
      Header(report),     NeedsAttention(report), SlowestLinks(report),
      StaleLinks(report), Loops(report),          Clocks(report),
      Anomalies(report),  Homes(report),          UnparsedLines(report)};
  const std::vector<std::size_t> kept = RowsThatFit(sections);
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const Section& section = sections[i];
    for (const std::string& line : section.head) out << line << '\n';
    for (std::size_t row = 0; row < kept[i]; ++row) {
      for (const std::string& line : section.rows[row]) out << line << '\n';
    }
    if (const std::size_t cut = section.rows.size() - kept[i]; cut > 0) {
      out << " " << Counted(Many(cut), "row")
          << " left out to stay under 32 KiB: " << section.kept_in << " them all.\n";
    }
    for (const std::string& line : section.tail) out << line << '\n';
  }
}

}  // namespace paths
