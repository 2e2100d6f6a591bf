#pragma once

// Boards' input for measuring: messages as boards export them to a service mailbox, the same
// bytes for the same seed on every machine and library.
#include <cstdint>
#include <string>
#include <vector>

namespace trackr::bench {

// splitmix64: a generator whose numbers depend on nothing but the seed, unlike the standard
// library's distributions, which differ between implementations.
class SplitMix64 {
 public:
  explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next();
  // A number in [0, bound); bound > 0.
  std::uint64_t Below(std::uint64_t bound) { return Next() % bound; }
  // A number in [low, high].
  int Between(int low, int high) {
    return low + static_cast<int>(Below(static_cast<std::uint64_t>(high - low + 1)));
  }
  bool Percent(int percent) { return Below(100) < static_cast<std::uint64_t>(percent); }

 private:
  std::uint64_t state_;
};

struct CorpusOptions {
  std::uint64_t seed = 1;
  // Mixes in what real exports also hold: lines between messages, lower-case and indented end
  // lines, tab-only lines, messages without routing lines, FOR: and DEAR: lines, 8-bit text and
  // a final Ctrl-Z. Every message is still one that Trackr answers once.
  bool awkward = false;
  int senders = 3000;  // call signs that send
};

// The board's own call sign, as examples/board/PARMS.QX names it: the first routing line of
// every forwarded message is the board's own.
inline constexpr char kHostCall[] = "N0HOST";

// Writes messages one after another. The first N messages are the same whatever number follows
// them, so a smaller corpus is the start of a larger one with the same options.
class Corpus {
 public:
  explicit Corpus(const CorpusOptions& options);

  // Appends the next message to `out`, after what an awkward export leaves between messages.
  void AppendMessage(std::string& out);
  // Appends what ends the file: a Ctrl-Z in an awkward corpus, nothing otherwise.
  void AppendEnd(std::string& out) const;

  // The callbook as CSV (header line call,first_name, CR LF lines): every call that has sent a
  // message so far, once, with a first name.
  std::string CallbookCsv() const;
  std::int64_t messages() const { return messages_; }

 private:
  struct Station {
    std::string call;
    std::string hierarchy;  // ".#NJ.NJ.USA.NOAM"
    std::string town;
    std::string software;
    int form;
    int zip;
    std::int64_t number;  // its next message number
  };
  struct Sender {
    std::string call;
    std::string first_name;
    std::size_t home;  // index into stations_; 0, the board itself, for a local user
    bool used = false;
  };

  std::string RoutingLine(Station& station, std::int64_t minutes, const std::string& bid);
  std::string Title();
  std::string BodyLine(bool eight_bit);
  void AppendBetween(std::string& out);
  void AppendRoutes(std::string& out, const Sender& sender);
  void AppendEndLine(std::string& out);

  CorpusOptions options_;
  SplitMix64 random_;
  std::vector<Station> stations_;  // the board itself first
  std::vector<Sender> senders_;
  std::int64_t messages_ = 0;
};

}  // namespace trackr::bench
