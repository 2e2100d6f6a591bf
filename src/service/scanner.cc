#include "service/scanner.h"

#include <algorithm>
#include <optional>

#include "callbook/lookup.h"
#include "service/activity_log.h"
#include "service/message.h"
#include "service/reply.h"

namespace trackr {

namespace {

constexpr char kDateShape[] = "mm-dd-yyyy";
constexpr char kTimeShape[] = "hh:mm:ss";

// Blank: empty after leading blanks, or its first character is a control byte or a blank
// (so a line that starts with a tab counts).
bool IsBlankLine(const Text& line) {
  Text rest = TrimLeading(line);
  return rest.empty() || static_cast<unsigned char>(rest[0]) <= 32;
}

bool BeginsWithRoute(const Text& line) { return line.starts_with("R:"); }
bool ContainsRoute(const Text& line) { return FindText(line, "R:") > 0; }

// The call of a header line: from the second character after its first "<" (at position 4 or
// later) up to the next blank, the line taken with one blank after it. Nothing when the line is
// no header.
std::optional<Text> HeaderCall(std::string_view line) {
  CheckTextLength(line.size() + 1);  // the line with its blank is a text like any other
  std::size_t less = line.find('<');
  if (less == std::string_view::npos) return std::nullopt;
  // The character after "<" is skipped on purpose: boards write a blank there.
  std::size_t start = less + 2;
  if (start < 5) return std::nullopt;
  // The blank after the line stands at its end.
  if (start >= line.size()) return std::nullopt;
  std::size_t blank = std::min(line.find(' ', start), line.size());
  if (blank == start) return std::nullopt;
  return Text(line.substr(start, blank - start));
}

// The home station from the "@" field of a routing line; may be empty.
std::optional<Text> StationOf(const Text& line) {
  std::int64_t at = FindText(line, "@");
  if (at == 0) return std::nullopt;
  Text source = Join({line, " "});
  std::int64_t blank = FindText(source, " ", at + 1);
  Text station = MidPart(source, at + 1, blank - at - 1);
  if (LeftPart(station, 1) == ":") station.erase(0, 1);
  while (!station.empty() && static_cast<unsigned char>(station.back()) <= 32) station.pop_back();
  return station;
}

class Scanner {
 public:
  explicit Scanner(ServiceContext& context) : context_(context), channels_(context.channels) {}

  void Run() {
    while (!AtEnd()) {
      Read(current_);
      auto call = HeaderCall(current_);
      if (!call) continue;
      message_.sender_call = *call;
      message_.route_path.clear();
      LookupFirstName(context_.callbook, context_.system, message_.sender_call,
                      message_.first_name);
      ScanRest();
      WriteReplyAndEntry();
    }
    channels_.CloseChannel(channel::kInput);
  }

 private:
  bool AtEnd() { return channels_.AtEnd(channel::kInput); }
  Text Read() { return channels_.ReadLine(channel::kInput); }
  void Read(Text& line) { channels_.ReadLine(channel::kInput, line); }

  void AddRoute(const Text& line) {
    if (!BeginsWithRoute(line)) return;
    AppendRouteLine(message_.route_path, line);
  }

  // From the title to the end line.
  void ScanRest() {
    // A file that ends right after the header or the title fails here with 62.
    message_.message_title = UpperCase(Read());
    Read(current_);
    while (!AtEnd() && IsBlankLine(current_)) Read(current_);

    if (FindText(current_, "@") > 0) {
      AddRoute(current_);
      // The line before the one that ends the block; the first line while there is none.
      bool previous_read = false;
      bool ended_in_block = false;
      while (true) {
        if (AtEnd()) {
          ended_in_block = true;
          break;
        }
        previous_.swap(current_);
        previous_read = true;
        Read(current_);
        if (IsEndLine(current_)) break;
        AddRoute(current_);
        if (!ContainsRoute(current_)) break;
      }
      if (auto station = StationOf(previous_read ? previous_ : current_)) {
        message_.sender_call = Join({message_.sender_call, "@", *station});
      }
      if (ended_in_block) return;
    }
    while (!IsEndLine(current_) && !AtEnd()) Read(current_);
  }

  void WriteReplyAndEntry() {
    // An entry too long to build must fail before its reply goes out: no reply without entry.
    CheckLogEntryFits(std::size(kDateShape) - 1, std::size(kTimeShape) - 1, message_.sender_call,
                      message_.message_title);
    AppendReply(context_, message_, DateText(context_.system.Now()),
                TimeText(context_.system.Now()));
    context_.log_entry =
        BuildLogEntry(DateText(context_.system.Now()), TimeText(context_.system.Now()),
                      message_.sender_call, message_.message_title);
    AppendLogEntry(channels_, context_.screen, context_.log_entry);
  }

  ServiceContext& context_;
  Channels& channels_;
  IncomingMessage message_;
  // The lines being looked at, kept so their room is reused from message to message.
  Text current_;
  Text previous_;
};

}  // namespace

void ScanMessages(ServiceContext& context) { Scanner(context).Run(); }

}  // namespace trackr
