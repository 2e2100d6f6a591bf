/*
 * Turns analysis results into short English text and plain numbers, ending in the list of things
 * that need attention. AttentionLines walks the report's attention items in order and has LineOf
 * word each one; LineOf looks up the station, link, loop or unparsed record an item points to and
 * builds its sentence from the small formatters for durations, dates and counts. A table of
 * concerns supplies the machine-readable names and the wording for items beyond the limit. Nothing
 * is kept between calls, but the returned lines point back into the report they were made from.
 */
#include "trackr-paths/render/format.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "trackr-paths/analysis/judgement.h"
#include "trackr-paths/text/stamp.h"

namespace paths {

namespace {

std::string Between(const LinkReport& link) { return link.from + " > " + link.to; }

// Each concern's name for other programs, and what its line of how many more counts.
struct ConcernText {
  Concern concern;
  const char* name;
  const char* more;  // "And 3 more <more>."
};
// Rows are found by their concern, not by position, so their order is free. A new concern needs a
// row here and a larger array size, or TextOf answers with the first row.
constexpr std::array<ConcernText, 10> kConcerns = {{
    {Concern::kNoForwardedMail, "no-forwarded-mail", ""},
    {Concern::kOnlyBoard, "only-board", "boards"},
    {Concern::kNoAddress, "no-address", "boards with no address"},
    {Concern::kSlower, "slower", "links slower this week"},
    {Concern::kStale, "stale", "stale links"},
    {Concern::kClock, "clock", "boards whose clock is off"},
    {Concern::kClockFault, "clock-fault", "links stamped before they left"},
    {Concern::kLoop, "loop", "boards where mail looped"},
    {Concern::kUnparsed, "unparsed", "kinds of line not understood"},
    {Concern::kUnreadable, "unreadable", "reasons files could not be read"},
}};

// A linear search; a concern without a row gets the first row, so the result always refers to a
// real entry.
const ConcernText& TextOf(Concern concern) {
  for (const ConcernText& text : kConcerns) {
    if (text.concern == concern) return text;
  }
  return kConcerns[0];
}

std::string ClockLine(const StationReport& station) {
  std::string line = "Clock: " + station.call;
  const bool off = WrongByOffset(station);
  if (off) {
    // Dereferenced unchecked, so WrongByOffset must hold only for a station that has an offset.
    // The sign becomes a word: 720 reads "is 12m00s fast", -720 "is 12m00s slow".
    const double offset = *station.clock_offset_s;
    line += std::string(" is ") + (station.clock_at_least ? "at least " : "") +
            Duration(std::fabs(offset)) + (offset > 0 ? " fast" : " slow");
  }
  if (station.stamps_out_of_time > 0) {
    line += std::string(off ? " and" : "") + " stamps out of time (" +
            std::to_string(station.stamps_out_of_time) + ", as far as " +
            Date(station.furthest_stamp) + ")";
  }
  return line + "; tell " + station.call;
}

// What item.index counts into depends on the concern: stations, links, loops or unparsed. It is
// not range-checked, so the item must come from this same report. The switch has no default, which
// lets a compiler warn when a new concern has no case.
std::string LineOf(const Report& report, const Attention& item) {
  switch (item.concern) {
    case Concern::kNoForwardedMail:
      return report.since_days > 0
                 ? "No forwarded mail in " + Counted(report.since_days, "day") +
                       ": the report needs messages from other boards."
                 : "No forwarded mail yet: the report needs messages that came from other "
                   "boards.";
    case Concern::kOnlyBoard: {
      const StationReport& station = report.stations[item.index];
      return station.call + " has mail from its own users only (" +
             Counted(station.messages, "message") + "): no link to show yet.";
    }
    case Concern::kNoAddress:
      return report.stations[item.index].call +
             "'s routing lines name no hierarchical address (no-address).";
    case Concern::kSlower: {
      const LinkReport& link = report.links[item.index];
      std::string line = "Slower: " + Between(link);
      // The comparison needs both medians; with either missing, the line just names the link.
      if (link.week_median_s && link.month_median_s) {
        line += ", median " + Duration(*link.week_median_s) + " this week against " +
                Duration(*link.month_median_s) + " in 30 days";
      }
      return line;
    }
    case Concern::kStale: {
      const LinkReport& link = report.links[item.index];
      // Integer division counts whole days elapsed, so 47 hours reads "1 day ago".
      return "Stale: " + Between(link) + ", last seen " + Date(link.last_seen) + ", " +
             Counted((report.now - link.last_seen) / 86400, "day") + " ago";
    }
    case Concern::kClock:
      return ClockLine(report.stations[item.index]);
    case Concern::kClockFault: {
      const LinkReport& link = report.links[item.index];
      return "Clock: " + Between(link) + " at " + Duration(link.delay_s) + ": " + link.from +
             " fast or " + link.to + " slow; tell both";
    }
    case Concern::kLoop: {
      const LoopReport& loop = report.loops[item.index];
      const std::string many =
          item.count > 1 ? Counted(item.count, "message") + ", the last " : std::string();
      return "Loop: at " + loop.station + ", " + many + loop.message_key + " at " +
             Stamp(loop.when);
    }
    case Concern::kUnparsed: {
      const Unparsed& line = report.unparsed[item.index];
      return "Unparsed: " + Counted(item.count, "line") + " like \"" + line.text + "\" (" +
             line.file + ":" + std::to_string(line.line) + ")";
    }
    case Concern::kUnreadable: {
      // Unreadable files share the unparsed list with lines not understood; here the record's text
      // is the reason. One file is named and the rest counted, so a count of 3 gives "and 2 more
      // files".
      const Unparsed& file = report.unparsed[item.index];
      const std::string others =
          item.count > 1 ? " and " + Counted(item.count - 1, "more file", "more files") : "";
      return "Not read: " + file.file + others + ": " + file.text;
    }
  }
  return "";
}

}  // namespace

const char* ConcernName(Concern concern) { return TextOf(concern).name; }

std::string Duration(double seconds, bool plus) {
  // Rounding comes before the unit is chosen, so 59.6 becomes 60 and prints "1m00s", never "60s".
  // The smaller unit is then cut, not rounded: 7199 seconds print as "1h59m".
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

std::string Stamp(std::int64_t seconds) {
  const std::string iso = IsoStamp(seconds);  // 2024-11-24T09:27:00Z
  // Relies on IsoStamp's fixed layout: ten characters of date, a separator, then hours and
  // minutes. Seconds are dropped, so 09:27:59 shows as 09:27Z.
  return iso.substr(0, 10) + " " + iso.substr(11, 5) + "Z";
}

std::string Date(std::int64_t seconds) { return IsoStamp(seconds).substr(0, 10); }

// Only exactly 1 takes the singular, so zero reads "0 boards".
std::string Counted(std::int64_t count, std::string_view thing, std::string_view plural) {
  std::string text = std::to_string(count) + " ";
  if (count == 1) return text.append(thing);
  return plural.empty() ? text.append(thing).append("s") : text.append(plural);
}

std::string PlainNumber(double value) {
  char text[64];
  if (std::fabs(value) < 0.0005) return "0";  // never "-0"
  // The bound keeps the cast within long long's range, outside which it would be undefined. Larger
  // whole numbers take the path below, where trimming removes their decimals.
  if (value == std::trunc(value) && std::fabs(value) < 1e15) {
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
    return text;
  }
  std::snprintf(text, sizeof text, "%.3f", value);
  // Trimming zeros stops at the decimal point, so the whole part keeps its own: 100.0001 is
  // printed as "100.000", cut to "100." and then to "100". 2.5 goes from "2.500" to "2.5".
  std::string number = text;
  while (number.back() == '0') number.pop_back();
  if (number.back() == '.') number.pop_back();
  return number;
}

// Each line's pointer refers into report.attention, so the report must outlive the lines and that
// vector must not change meanwhile.
std::vector<AttentionLine> AttentionLines(const Report& report) {
  std::vector<AttentionLine> lines;
  if (report.attention.empty()) {
    // This line keeps the default concern, kNoForwardedMail, so a caller cannot recognise it by
    // its concern alone.
    lines.push_back({.text = "All is well: no link slower or stale, no clock off, no loop, every "
                             "line read."});
    return lines;
  }
  // Works through runs of neighbouring items with the same concern. The limit applies to each run,
  // so items of one concern must stand together to share it. A run holds at least its first item,
  // so i always advances.
  for (std::size_t i = 0; i < report.attention.size();) {
    const Concern concern = report.attention[i].concern;
    std::size_t end = i;
    while (end < report.attention.size() && report.attention[end].concern == concern) ++end;
    for (std::size_t n = i; n < end && n < i + kAttentionEach; ++n) {
      lines.push_back({concern, &report.attention[n], LineOf(report, report.attention[n])});
    }
    // Eleven slower links give eight lines and then "And 3 more links slower this week."; exactly
    // eight give no extra line.
    if (end - i > kAttentionEach) {
      lines.push_back({.concern = concern,
                       .text = "And " + std::to_string(end - i - kAttentionEach) + " more " +
                               TextOf(concern).more + "."});
    }
    i = end;
  }
  return lines;
}

}  // namespace paths
