#include "service/scanner.h"

#include <optional>

#include "base/ascii.h"
#include "callbook/lookup.h"
#include "platform/run_error.h"
#include "service/activity_log.h"
#include "service/message.h"
#include "service/message_walk.h"
#include "service/reply.h"
#include "service/senders_ahead.h"

namespace trackr {

namespace {

constexpr char kDateShape[] = "mm-dd-yyyy";
constexpr char kTimeShape[] = "hh:mm:ss";
constexpr char kTextTooLong[] =
    "the message read up to this line makes a text longer than 32767 bytes";
constexpr char kAnsweringFailed[] = "answering the message read up to this line";

// The walk as a run reads it: every line within the text limit, and every message answered.
class Scanner {
 public:
  explicit Scanner(ServiceContext& context) : context_(context), channels_(context.channels) {}

  void Run() {
    try {
      while (walk_.Next()) {
      }
    } catch (RunError& error) {
      // A failure of no file of its own (a text grown too long) is about the message being
      // read: where the input stands is where it is.
      error.Describe(channels_.FileName(channel::kInput),
                     error.code() == codes::kIllegalFunctionCall ? kTextTooLong : kAnsweringFailed,
                     channels_.LinesRead(channel::kInput));
      throw;
    }
    channels_.CloseChannel(channel::kInput);
  }

  // The parts of the walk.
  bool AtEnd() { return channels_.AtEnd(channel::kInput); }
  bool Read(Text& line) {
    channels_.ReadLine(channel::kInput, line);
    last_read_ = &line;
    last_read_plain_ = channels_.LastLineWasPlain(channel::kInput);
    return true;
  }
  void Searched(const Text& line) {
    CheckTextLength(line.size() + 1);  // the line with its blank is a text like any other
  }
  void Began(std::string_view call) {
    message_.sender_call = call;
    message_.route_path.clear();
    lookups_.Lookup(message_.sender_call, message_.first_name);
  }
  void Titled(const Text& title) {
    Text& upper = message_.message_title;
    upper.assign(title);
    for (char& c : upper) c = AsciiUpper(c);
  }
  // A routing line is the line just read: when that held no line control, it needs no look.
  void Routed(const Text& line) {
    if (&line == last_read_ && last_read_plain_) {
      AppendRouteLine(message_.route_path, InLine{line});
    } else {
      AppendRouteLine(message_.route_path, line);
    }
  }
  void Homed(const Text& line) {
    if (auto station = StationOf(line)) {
      Text& call = message_.sender_call;
      CheckTextLength(call.size() + 1 + station->size());
      call.append("@").append(*station);
    }
  }
  void Ended() {
    const InLine call = InLineOf(message_.sender_call, cleaned_call_);
    const InLine title = InLineOf(message_.message_title, cleaned_title_);
    // An entry too long to build must fail before its reply goes out: no reply without entry.
    CheckLogEntryFits(std::size(kDateShape) - 1, std::size(kTimeShape) - 1, call, title);
    // The clock is read for the date and again for the time, here and for the entry, as the
    // DOS program read them: a message answered at midnight keeps its mixed stamp.
    const Text& reply_date = clock_texts_.Date(context_.system.Now());
    const Text& reply_time = clock_texts_.Time(context_.system.Now());
    AppendReply(context_, frame_, call, message_, reply_date, reply_time);
    ++context_.replies_appended;
    // Read anew for the entry, as the DOS program did.
    const Text& entry_date = clock_texts_.Date(context_.system.Now());
    const Text& entry_time = clock_texts_.Time(context_.system.Now());
    BuildLogEntry(context_.log_entry, entry_date, entry_time, call, title);
    AppendLogEntry(channels_, context_.screen, context_.log_entry);
  }

 private:
  ServiceContext& context_;
  Channels& channels_;
  const ReplyFrame frame_{context_};
  ClockTexts clock_texts_;
  Text cleaned_call_;  // the call and the title as they stand in a line, when that changes them
  Text cleaned_title_;
  const Text* last_read_ = nullptr;  // the line read last, and whether it was plain
  bool last_read_plain_ = false;
  IncomingMessage message_;
  MessageWalk<Scanner> walk_{*this};
  // The next messages' senders, so their lookups can go ahead of them.
  SendersAhead senders_ahead_{channels_, channel::kInput};
  SenderLookups lookups_{context_.callbook, context_.system, senders_ahead_};
};

// The walk as the cut reads it: a line of any length, and nothing answered. A file that ends
// right after a header or a title ends that message there.
class Measurer {
 public:
  Measurer(Channels& channels, int channel) : channels_(channels), channel_(channel) {}

  // The parts of the walk.
  bool AtEnd() { return channels_.AtEnd(channel_); }
  bool Read(Text& line) {
    if (AtEnd()) return false;
    channels_.ReadLineOfAnyLength(channel_, line);
    return true;
  }
  void Searched(const Text&) {}
  void Began(std::string_view) {}
  void Titled(const Text&) {}
  void Routed(const Text&) {}
  void Homed(const Text&) {}
  void Ended() {}

 private:
  Channels& channels_;
  int channel_;
};

}  // namespace

void ScanMessages(ServiceContext& context) { Scanner(context).Run(); }

std::optional<MessageSpan> LocateMessage(Channels& channels, int channel, std::uint64_t skipped) {
  Measurer measurer(channels, channel);
  MessageWalk<Measurer> walk(measurer);
  for (std::uint64_t walked = 0; walked < skipped; ++walked) {
    if (!walk.Next()) return std::nullopt;
  }
  MessageSpan span;
  span.begin = channels.InputOffset(channel);
  if (!walk.Next()) return std::nullopt;
  span.end = channels.InputOffset(channel);
  return span;
}

}  // namespace trackr
