// The report as one JSON object, for other tools: the key names are what they read, so they
// stay; new keys may join them.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "trackr-paths/render/render.h"
#include "trackr-paths/text/json.h"

namespace paths {

namespace {

// Every text through the program's one JSON rule: UTF-8 stays, other bytes are Latin-1.
std::string Quoted(std::string_view text) { return JsonString(text); }

// A value that is not there becomes null, not 0, so a reader can tell an unknown offset or median
// from a true zero.
std::string Number(std::optional<double> value) { return value ? PlainNumber(*value) : "null"; }

std::string Bool(bool value) { return value ? "true" : "false"; }

// An object's members in order, written on one line: {"a": 1, "b": "x"}.
class Object {
 public:
  // `value` goes in as it stands, so it must be JSON already: a number, null, a nested object or
  // array, or a string with its quotes on. Keys are not checked, so one given twice is written
  // twice.
  Object& Raw(std::string_view key, const std::string& value) {
    // Empty text_ means no member yet: the first call opens the brace, later ones put a comma
    // before theirs. Int("a", 1) then Text("b", "x") leaves {"a": 1, "b": "x" with the brace still
    // open.
    text_ += (text_.empty() ? "{" : ", ") + Quoted(key) + ": " + value;
    return *this;
  }
  Object& Text(std::string_view key, std::string_view value) { return Raw(key, Quoted(value)); }
  Object& Int(std::string_view key, std::int64_t value) { return Raw(key, std::to_string(value)); }
  // Closes the brace on a copy, so text_ itself stays open. With no members text_ has no opening
  // brace either, hence the separate {}.
  std::string Done() const { return text_.empty() ? "{}" : text_ + "}"; }

 private:
  std::string text_;
};

// An array of objects, one to a line, under `key` of the report.
void Array(std::ostream& out, std::string_view key, const std::vector<std::string>& objects,
           bool last = false) {
  out << "  " << Quoted(key) << ": [";
  for (std::size_t i = 0; i < objects.size(); ++i) {
    out << (i == 0 ? "\n    " : ",\n    ") << objects[i];
  }
  // An empty list closes at once as []. The comma after the bracket joins this array to the next
  // key, so `last` must be true for the final array alone: JSON allows no comma before a closing
  // brace.
  out << (objects.empty() ? "]" : "\n  ]") << (last ? "\n" : ",\n");
}

// What an attention line is about, by the names its own list has for it.
void About(const Report& report, const Attention& item, Object& object) {
  // item.index counts into a different list for each group of cases: stations, links, loops or
  // unparsed. It is not checked here, so a new concern must join the group whose list its index
  // was taken from.
  switch (item.concern) {
    case Concern::kNoForwardedMail:
      return;
    case Concern::kOnlyBoard:
    case Concern::kNoAddress:
    case Concern::kClock:
      object.Text("call", report.stations[item.index].call);
      return;
    case Concern::kSlower:
    case Concern::kStale:
    case Concern::kClockFault:
      object.Text("from", report.links[item.index].from).Text("to", report.links[item.index].to);
      return;
    case Concern::kLoop:
      object.Text("station", report.loops[item.index].station)
          .Text("message_key", report.loops[item.index].message_key)
          .Int("count", item.count);
      return;
    case Concern::kUnparsed:
    case Concern::kUnreadable:
      object.Text("file", report.unparsed[item.index].file)
          .Int("line", report.unparsed[item.index].line)
          .Int("count", item.count);
      return;
  }
}

}  // namespace

// Each section's rows are gathered in `objects` and then written by Array. No row is cut: the text
// report, when it leaves rows out, sends its reader here for them.
void RenderJson(const Report& report, std::ostream& out) {
  out << "{\n";
  out << "  \"generated\": " << Quoted(IsoStamp(report.now)) << ",\n";
  out << "  \"since_days\": " << report.since_days << ",\n";
  out << "  \"stale_days\": " << report.stale_days << ",\n";

  // What needs a look first, each line as the text has it, with what it is about.
  std::vector<std::string> objects;
  for (const AttentionLine& line : AttentionLines(report)) {
    Object object;
    // "none" needs both: no item behind the line and no attention items in the report. A line
    // without an item while the report has some still gives its own concern.
    object.Text("concern",
                line.about || !report.attention.empty() ? ConcernName(line.concern) : "none");
    if (line.about) About(report, *line.about, object);
    objects.push_back(object.Text("text", line.text).Done());
  }
  Array(out, "attention", objects);

  // The one vector serves every section in turn; without the clear, the rows already written would
  // come out again under the next key.
  objects.clear();
  for (const StationReport& station : report.stations) {
    // Built as an object of its own and put in with Raw, since Text would make a quoted string of
    // it. A station with no anomalies gets {}, so the key is there for every station.
    Object anomalies;
    for (const auto& [name, count] : station.anomalies) anomalies.Int(name, count);
    Object object;
    object.Text("call", station.call)
        .Text("address", station.address)
        .Int("messages", station.messages)
        .Int("paths", station.paths)
        .Raw("clock_offset_s", Number(station.clock_offset_s))
        .Raw("clock_at_least", Bool(station.clock_at_least))
        .Raw("clock_wrong", Bool(station.clock_wrong))
        .Raw("anomalies", anomalies.Done());
    // Only a board that wrote stamps no right clock writes has these.
    if (station.stamps_out_of_time > 0) {
      object.Int("stamps_out_of_time", station.stamps_out_of_time)
          .Text("furthest_stamp", IsoStamp(station.furthest_stamp));
    }
    objects.push_back(object.Done());
  }
  Array(out, "stations", objects);

  objects.clear();
  for (const LinkReport& link : report.links) {
    // An untimed link has no delays at all, which 0 would misstate.
    const bool timed = !link.samples.empty();
    // The minimum, median, 90th percentile and delay are plain numbers that cannot say they are
    // missing, so `timed` decides for them; the optional ones go through Number. A link with count
    // 12 and no samples gives "timed": 0 and null for min_s, median_s, p90_s, delay_s and
    // delay_by. The words for delay_by bring their own quotes because Raw adds none.
    objects.push_back(Object()
                          .Text("from", link.from)
                          .Text("to", link.to)
                          .Int("count", link.count)
                          .Int("timed", static_cast<std::int64_t>(link.samples.size()))
                          .Raw("min_s", timed ? PlainNumber(link.min_s) : "null")
                          .Raw("median_s", timed ? PlainNumber(link.median_s) : "null")
                          .Raw("p90_s", timed ? PlainNumber(link.p90_s) : "null")
                          .Raw("median_corrected_s", Number(link.median_corrected_s))
                          .Raw("delay_s", timed ? PlainNumber(link.delay_s) : "null")
                          .Raw("delay_by", !timed                    ? "null"
                                           : link.median_corrected_s ? "\"corrected\""
                                                                     : "\"stamped\"")
                          .Raw("clock_fault_s", Number(link.clock_fault_s))
                          .Raw("week_median_s", Number(link.week_median_s))
                          .Raw("month_median_s", Number(link.month_median_s))
                          .Text("last_seen", IsoStamp(link.last_seen))
                          .Raw("stale", Bool(link.stale))
                          .Raw("slower", Bool(link.slower))
                          .Raw("slow", Bool(link.slow))
                          .Raw("worst", Bool(link.worst))
                          .Raw("drawn", Bool(link.drawn))
                          .Done());
  }
  Array(out, "links", objects);

  objects.clear();
  for (const LoopReport& loop : report.loops) {
    std::string calls;
    // The path is joined by hand because Array takes whole objects and writes a top-level key.
    // Calls A and B become "A", "B" here and get their brackets below; an empty path becomes [].
    for (const std::string& call : loop.path) calls += (calls.empty() ? "" : ", ") + Quoted(call);
    Object object;
    object.Text("message_key", loop.message_key)
        .Text("sender", loop.sender)
        .Text("title", loop.title)
        .Text("station", loop.station)
        .Raw("path", "[" + calls + "]");
    // Only a path cut short says so: between its first and its last calls.
    if (loop.left_out > 0) object.Int("path_left_out", loop.left_out);
    objects.push_back(object.Text("when", IsoStamp(loop.when)).Done());
  }
  Array(out, "loops", objects);

  objects.clear();
  for (const HomeReport& home : report.homes) {
    objects.push_back(Object()
                          .Text("sender", home.sender)
                          .Text("home", home.home)
                          .Text("address", home.address)
                          .Text("last_seen", IsoStamp(home.last_seen))
                          .Done());
  }
  Array(out, "homes", objects);

  objects.clear();
  for (const OriginReport& origin : report.origins) {
    objects.push_back(Object()
                          .Text("origin", origin.origin)
                          .Int("count", origin.count)
                          .Raw("median_s", PlainNumber(origin.median_s))
                          .Raw("p90_s", PlainNumber(origin.p90_s))
                          .Done());
  }
  Array(out, "origins", objects);

  objects.clear();
  for (const paths::Unparsed& line : report.unparsed) {
    objects.push_back(
        Object().Text("file", line.file).Int("line", line.line).Text("text", line.text).Done());
  }
  // `last` drops the comma after this array. A section added after this one must take the flag
  // over, or the output is no longer valid JSON.
  Array(out, "unparsed", objects, true);
  out << "}\n";
}

}  // namespace paths
