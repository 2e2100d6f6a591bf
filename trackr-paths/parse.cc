/*
 * Turns routing lines on standard input into JSON objects on standard output, one a line. RunParse
 * reads blocks, cuts them at line feeds and hands each line to a LineParser, which buffers the
 * objects and remembers the lines it could not parse. A failed write ends the reading. The last
 * lines reach standard output only through the closing Flush and fflush, and after them the
 * rejected lines are summed up on standard error. The exit status is 1 if a line was rejected or a
 * stream failed.
 */
#include "trackr-paths/parse.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "trackr-paths/commands.h"
#include "trackr-paths/text/json.h"
#include "trackr-paths/text/route_line.h"
#include "trackr-paths/text/stamp.h"

namespace paths {
namespace {

constexpr std::size_t kReadBlock = 1 << 16;
constexpr std::size_t kWriteBlock = 1 << 16;
// The summary names this many lines that are not routing lines, and counts the rest: a whole
// message piped in by mistake must not flood the terminal or memory.
constexpr std::size_t kNamedLines = 100;

const char* ZoneName(Zone zone) {
  switch (zone) {
    case Zone::kUtc:
      return "Z";
    case Zone::kLocal:
      return "local";
    case Zone::kNone:
      break;
  }
  return "none";
}

// The key goes out unescaped, so it must hold nothing that JSON would need escaped.
void AppendKey(std::string& out, const char* key) {
  out += '"';
  out += key;
  out += "\":";
}

// An empty line is blank too, and the carriage return counts as blank so that empty lines ending
// in CR LF are skipped.
bool IsBlankLine(std::string_view line) {
  for (char c : line) {
    if (c != ' ' && c != '\t' && c != '\r') return false;
  }
  return true;
}

struct NotRouting {
  std::int64_t line;
  std::string text;
};

// Reads standard input line by line, writing each routing line's object as it goes.
class LineParser {
 public:
  // False when standard output could not be written.
  bool Line(std::string_view line) {
    // Blank lines are counted as well, so the numbers in the summary match the lines of the input.
    ++lines_;
    if (IsBlankLine(line)) return true;
    if (!ParseRouteLine(line, parsed_)) {
      if (not_routing_.size() < kNamedLines) {
        if (line.ends_with('\r')) line.remove_suffix(1);
        not_routing_.push_back({lines_, std::string(line)});
      }
      ++not_routing_count_;
      return true;
    }
    AppendRouteLineJson(written_, parsed_);
    written_ += '\n';
    return written_.size() < kWriteBlock || Flush();
  }

  // False on a short write. The buffer is emptied either way, so a failed write is not tried
  // again.
  bool Flush() {
    const bool ok = std::fwrite(written_.data(), 1, written_.size(), stdout) == written_.size();
    written_.clear();
    return ok;
  }

  void Summary() const {
    if (not_routing_count_ == 0) return;
    std::string text =
        "trackr-paths: " + std::to_string(not_routing_count_) +
        (not_routing_count_ == 1 ? " line" : " lines") + " of " + std::to_string(lines_) +
        (not_routing_count_ == 1 ? " is not a routing line:\n" : " are not routing lines:\n");
    for (const NotRouting& line : not_routing_) {
      text += "  line " + std::to_string(line.line) + ": ";
      AppendJsonString(text, line.text);
      text += '\n';
    }
    if (not_routing_count_ > not_routing_.size()) {
      text += "  and " + std::to_string(not_routing_count_ - not_routing_.size()) + " more\n";
    }
    std::fputs(text.c_str(), stderr);
  }

  bool all_parsed() const { return not_routing_count_ == 0; }

 private:
  RouteLine parsed_;
  std::string written_;
  std::int64_t lines_ = 0;
  std::vector<NotRouting> not_routing_;
  std::size_t not_routing_count_ = 0;
};

// Reads errno, so it must be called before anything else can change it.
int Fail(const char* what) {
  std::fprintf(stderr, "trackr-paths: error: %s: %s\n", what, std::strerror(errno));
  return 1;
}

}  // namespace

void AppendRouteLineJson(std::string& out, const RouteLine& line) {
  out += '{';
  AppendKey(out, "station");
  AppendJsonString(out, line.station);
  out += ',';
  AppendKey(out, "address");
  AppendJsonString(out, line.address);
  out += ',';
  AppendKey(out, "stamp");
  if (line.stamp) {
    out += '"';
    // A stamp with no zone is passed on just as a UTC one; only the "zone" key tells the two
    // apart.
    AppendIsoStamp(out, *line.stamp, line.zone != Zone::kLocal);
    out += '"';
  } else {
    out += "null";
  }
  out += ',';
  AppendKey(out, "zone");
  out += '"';
  out += ZoneName(line.zone);
  out += "\",";
  AppendKey(out, "number");
  AppendJsonString(out, line.number);
  out += ',';
  AppendKey(out, "bid");
  AppendJsonString(out, line.bid);
  out += ',';
  AppendKey(out, "qth");
  AppendJsonString(out, line.qth);
  out += ',';
  AppendKey(out, "software");
  AppendJsonString(out, line.software);
  out += ',';
  AppendKey(out, "anomalies");
  out += '[';
  for (std::size_t i = 0; i < line.anomalies.size(); ++i) {
    if (i > 0) out += ',';
    AppendJsonString(out, line.anomalies[i]);
  }
  out += "]}";
}

int RunParse() {
  LineParser parser;
  std::vector<char> block(kReadBlock);
  std::string partial;  // a line that runs on past the block read
  bool written = true;
  while (written) {
    const std::size_t got = std::fread(block.data(), 1, block.size(), stdin);
    if (got == 0) break;
    std::string_view data(block.data(), got);
    std::size_t end;
    while (written && (end = data.find('\n')) != data.npos) {
      // A line that lies whole in the block is passed as a view, without a copy; only one begun in
      // an earlier block is put together in `partial`.
      if (partial.empty()) {
        written = parser.Line(data.substr(0, end));
      } else {
        partial.append(data.substr(0, end));
        written = parser.Line(partial);
        partial.clear();
      }
      data.remove_prefix(end + 1);
    }
    // Appends and does not assign, because a line longer than a block gathers its pieces over
    // several reads.
    partial.append(data);
  }
  // fread gives 0 at the end of input and on an error alike; ferror tells which it was.
  if (std::ferror(stdin)) return Fail("reading standard input");
  // The last line may lack its line feed.
  if (written && !partial.empty()) written = parser.Line(partial);
  if (!written || !parser.Flush() || std::fflush(stdout) != 0) {
    return Fail("writing standard output");
  }
  parser.Summary();
  return parser.all_parsed() ? 0 : 1;
}

}  // namespace paths
