#pragma once

#include <algorithm>
#include <optional>
#include <string_view>

#include "service/message.h"
#include "text/values.h"

namespace trackr {

// Blank: empty after leading blanks, or its first character is a control byte or a blank
// (so a line that starts with a tab counts).
inline bool IsBlankLine(std::string_view line) {
  std::size_t first = line.find_first_not_of(' ');
  return first == std::string_view::npos || static_cast<unsigned char>(line[first]) <= 32;
}

inline bool BeginsWithRoute(std::string_view line) { return line.starts_with("R:"); }
// FindText(line, "R:") > 0, asked of every line of a route block.
inline bool ContainsRoute(std::string_view line) {
  return line.find("R:") != std::string_view::npos;
}

// The call of a header line: from the second character after its first "<" (at position 4 or
// later) up to the next blank, the line taken with one blank after it; a piece of `line`.
// Nothing when the line is no header.
inline std::optional<std::string_view> HeaderCall(std::string_view line) {
  std::size_t less = line.find('<');
  if (less == std::string_view::npos) return std::nullopt;
  // The character after "<" is skipped on purpose: boards write a blank there.
  std::size_t start = less + 2;
  if (start < 5) return std::nullopt;
  // The blank after the line stands at its end.
  if (start >= line.size()) return std::nullopt;
  std::size_t blank = std::min(line.find(' ', start), line.size());
  if (blank == start) return std::nullopt;
  return line.substr(start, blank - start);
}

// The home station from the "@" field of a routing line: up to the next blank, without a
// leading ":" and trailing control bytes; may be empty; a piece of `line`. Nothing when the line
// has no "@". It is taken from the line with a blank after it, a text like any other: raises 5
// when that would pass the text limit.
inline std::optional<std::string_view> StationOf(std::string_view line) {
  const std::size_t at = line.find('@');
  if (at == std::string_view::npos) return std::nullopt;
  CheckTextLength(line.size() + 1);
  std::string_view station = line.substr(at + 1);
  station = station.substr(0, station.find(' '));
  if (station.starts_with(':')) station.remove_prefix(1);
  while (!station.empty() && static_cast<unsigned char>(station.back()) <= 32) {
    station.remove_suffix(1);
  }
  return station;
}

// The one reading of an input as messages, which the scanner and the cut both walk: which line
// is a header, the title, the blank lines after it, the route block and the line that ends it,
// the body and its end line. A message ends with the last line the walk takes for it; the lines
// before its header belong to it too. `Reading` gives the lines and is told each part:
//   bool AtEnd()                      whether the data has ended
//   bool Read(Text& line)             the next line into `line`; false at the end of the data,
//                                     only for a lenient reading (a strict one raises 62 there)
//   void Searched(const Text& line)   each line looked at for a header, before it is tested
//   void Began(std::string_view call) a header: a message for `call` begins
//   void Titled(const Text& title)    its title line
//   void Routed(const Text& line)     each routing line of its block, in order
//   void Homed(const Text& line)      the line of the block its home station is taken from
//   void Ended()                      the message is over: its last line is taken
template <typename Reading>
class MessageWalk {
 public:
  explicit MessageWalk(Reading& reading) : reading_(reading) {}

  // Walks through the next message; false when the data ends before another header.
  bool Next() {
    while (!reading_.AtEnd()) {
      if (!reading_.Read(current_)) break;
      reading_.Searched(current_);
      if (auto call = HeaderCall(current_)) {
        reading_.Began(*call);
        Rest();
        reading_.Ended();
        return true;
      }
    }
    return false;
  }

 private:
  // From the title to the end line, in its sub-steps.
  void Rest() {
    // The title is read without an end test: a title of "/EX" is a title. A file that ends
    // right after the header or the title ends here.
    if (!reading_.Read(current_)) return;
    reading_.Titled(current_);
    if (!reading_.Read(current_)) return;
    SkipBlankLines();
    if (OpensRouteBlock(current_) && EndsInsideRouteBlock()) return;
    SkipToEndLine();
  }

  // The blank lines after the title; the first other line, or the last line of the data, is
  // left in `current_`.
  void SkipBlankLines() {
    while (!reading_.AtEnd() && IsBlankLine(current_)) reading_.Read(current_);
  }

  // FindText(line, "@") > 0.
  static bool OpensRouteBlock(const Text& line) { return line.find('@') != Text::npos; }

  // The route block from its first line (in `current_`) to the line that ends it: an end line,
  // or a line without "R:". The home station comes from the line before that one, or from the
  // first line when the data ends on it. True when the data ends inside the block, which ends
  // the message.
  bool EndsInsideRouteBlock() {
    Route(current_);
    if (reading_.AtEnd()) {
      reading_.Homed(current_);
      return true;
    }
    while (TakeBlockLine()) {
      if (reading_.AtEnd()) {
        reading_.Homed(previous_);
        return true;
      }
    }
    reading_.Homed(previous_);
    return false;
  }

  // The next line of the block, the one before it kept in `previous_`; false when it ends the
  // block.
  bool TakeBlockLine() {
    previous_.swap(current_);
    reading_.Read(current_);
    if (IsEndLine(current_)) return false;
    Route(current_);
    return ContainsRoute(current_);
  }

  // The body: up to its end line or the end of the data.
  void SkipToEndLine() {
    while (!IsEndLine(current_) && !reading_.AtEnd()) reading_.Read(current_);
  }

  void Route(const Text& line) {
    if (BeginsWithRoute(line)) reading_.Routed(line);
  }

  Reading& reading_;
  // The lines being looked at, kept so their room is reused from message to message: the one
  // just read, and in a route block the one before it.
  Text current_;
  Text previous_;
};

}  // namespace trackr
