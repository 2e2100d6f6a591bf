// make_paths_corpus: messages as a board exports them, for measuring trackr-paths, with the
// routing lines of a made-up forwarding network: some hundreds of boards (FBB-style and
// BPQ-style lines), links between them, paths of 1 to 8 hops, clocks a little off, BIDs on
// most messages, and some messages again: the same one twice, and the same BID by another way.
// The same bytes for the same options.
//
//   make_paths_corpus --lines N [--boards B] [--links L] [--seed S]
//                     (--output FILE | --dir DIR [--per-file M])
//
// --lines is the count of routing lines to write (the last message may pass it by a few).
// --dir writes files of M messages each (default 1000), named as trackr-board archives its
// inputs. Standard output gets one line "lines N messages N new_messages N new_paths N
// duplicates N boards N links N": what an ingest into an empty store must count.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/command_line.h"
#include "bench/tool_options.h"

namespace {

constexpr const char* kUsage =
    "usage: make_paths_corpus --lines N [--boards B] [--links L] [--seed S]\n"
    "                         (--output FILE | --dir DIR [--per-file M])\n";

// Written out in pieces of about this size, so the corpus never sits in memory whole.
constexpr std::size_t kChunk = 1 << 20;
// Shares of the messages, in thousandths.
constexpr int kWithoutBid = 100;   // keyed by a digest
constexpr int kSentTwice = 50;     // the same message again, later in the corpus
constexpr int kByAnotherWay = 30;  // the same BID again by another path
constexpr int kGarbled = 2;        // a routing line no board would write, per line
constexpr int kMaxHops = 8;
constexpr std::int64_t kStart = 1700000000;  // 2023-11-14

using trackr::bench::Number;
using trackr::bench::UsageError;

struct Board {
  std::string call;
  std::string address;  // "#24.GBR.EU"
  std::string qth;
  bool bpq = false;         // "num@CALL.HA BPQ6.0.24" rather than "@:CALL.HA #:num [QTH] $:BID"
  int clock_offset_s = 0;   // its clock minus the true time
  std::int64_t number = 0;  // the last message number it gave
  std::vector<int> links;   // boards it forwards to
};

struct Network {
  std::vector<Board> boards;
  std::int64_t links = 0;
};

Network MakeNetwork(int boards, std::int64_t links, std::mt19937_64& random) {
  static const char* const kCountries[][3] = {
      {"G", "GBR", "EU"},    {"PA", "NLD", "EU"},  {"DB", "DEU", "EU"},   {"F", "FRA", "EU"},
      {"VE", "CAN", "NOAM"}, {"K", "USA", "NOAM"}, {"VK", "AUS", "OC"},   {"ZS", "ZAF", "AF"},
      {"JA", "JPN", "AS"},   {"OE", "AUT", "EU"},  {"LU", "ARG", "SOAM"}, {"I", "ITA", "EU"}};
  static const char* const kQths[] = {"Lamanva", "Joure", "Salzwedel", "Uden",       "Den Helder",
                                      "Norden",  "Oelde", "Lab",       "ST ANNALAND"};
  Network network;
  std::set<std::string> calls;
  std::uniform_int_distribution<int> letter(0, 25), digit(0, 9);
  while (static_cast<int>(network.boards.size()) < boards) {
    const auto& country = kCountries[random() % std::size(kCountries)];
    Board board;
    board.call = std::string(country[0]) + static_cast<char>('0' + digit(random));
    for (int i = 0; i < 3; ++i) board.call += static_cast<char>('A' + letter(random));
    if (!calls.insert(board.call).second) continue;
    board.address = "#" + std::to_string(10 + random() % 80) + "." + country[1] + "." + country[2];
    board.qth = kQths[random() % std::size(kQths)];
    board.bpq = random() % 3 == 0;
    // Most clocks are right; some are minutes off, a few hours.
    const int kind = static_cast<int>(random() % 10);
    board.clock_offset_s = kind < 7   ? 0
                           : kind < 9 ? static_cast<int>(random() % 600) - 300
                                      : static_cast<int>(random() % 14400) - 7200;
    network.boards.push_back(std::move(board));
  }
  // A ring first, so every board reaches every other; then links at random.
  std::set<std::pair<int, int>> taken;
  auto link = [&](int from, int to) {
    if (from == to || !taken.insert({from, to}).second) return;
    network.boards[from].links.push_back(to);
    ++network.links;
  };
  for (int i = 0; i < boards; ++i) link(i, (i + 1) % boards);
  const std::int64_t most = static_cast<std::int64_t>(boards) * (boards - 1);
  while (network.links < std::min(links, most)) {
    link(static_cast<int>(random() % boards), static_cast<int>(random() % boards));
  }
  return network;
}

std::string Stamp(std::int64_t seconds) {
  const std::int64_t days = seconds / 86400;
  const std::int64_t rest = seconds % 86400;
  // Civil date from days since 1970 (Howard Hinnant's algorithm).
  const std::int64_t z = days + 719468;
  const std::int64_t era = z / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yoe + era * 400 + (month <= 2);
  char text[16];
  std::snprintf(text, sizeof text, "%02d%02d%02d/%02d%02dZ", static_cast<int>(year % 100),
                static_cast<int>(month), static_cast<int>(day), static_cast<int>(rest / 3600),
                static_cast<int>(rest / 60 % 60));
  return text;
}

struct Message {
  std::string sender, title, bid;
  std::vector<std::string> routing;  // top first
};

class Corpus {
 public:
  Corpus(Network network, std::uint64_t seed) : network_(std::move(network)), random_(seed) {}

  // A new message, or now and then one sent before: again, or by another way.
  Message Next() {
    const int roll = static_cast<int>(random_() % 1000);
    if (!sent_.empty() && roll < kSentTwice) {
      ++duplicates_;
      return sent_[random_() % sent_.size()];
    }
    if (!sent_.empty() && roll < kSentTwice + kByAnotherWay) {
      const Message& before = sent_[random_() % sent_.size()];
      // Only a BID says it is the same message; one without is sent anew instead.
      if (!before.bid.empty()) {
        ++new_paths_;
        return Routed(before.sender, before.title, before.bid, Origin(before));
      }
    }
    const int origin = static_cast<int>(random_() % network_.boards.size());
    Board& board = network_.boards[origin];
    const std::string bid = static_cast<int>(random_() % 1000) < kWithoutBid
                                ? ""
                                : std::to_string(board.number + 1) + "_" + board.call;
    Message message = Routed("N" + std::to_string(random_() % 10) + "USR",
                             "Route check " + std::to_string(++titles_), bid, origin);
    ++new_messages_;
    ++new_paths_;
    Keep(message);
    return message;
  }

  std::int64_t new_messages() const { return new_messages_; }
  std::int64_t new_paths() const { return new_paths_; }
  std::int64_t duplicates() const { return duplicates_; }

 private:
  int Origin(const Message& message) const {
    const std::string& bottom = message.routing.back();
    for (std::size_t i = 0; i < network_.boards.size(); ++i) {
      const std::string& call = network_.boards[i].call;
      if (bottom.find(call + ".") != std::string::npos) return static_cast<int>(i);
    }
    return 0;
  }

  // The message's lines along a walk over the links from its origin, of 1 to 8 hops.
  Message Routed(std::string sender, std::string title, std::string bid, int origin) {
    const int hops = 1 + static_cast<int>(random_() % 3) + static_cast<int>(random_() % 3) +
                     static_cast<int>(random_() % 3);
    std::vector<int> walk{origin};
    while (static_cast<int>(walk.size()) < std::min(hops, kMaxHops)) {
      const std::vector<int>& next = network_.boards[walk.back()].links;
      walk.push_back(next[random_() % next.size()]);
    }
    Message message;
    message.sender = std::move(sender);
    message.title = std::move(title);
    message.bid = std::move(bid);
    now_ += static_cast<std::int64_t>(random_() % 120);
    std::int64_t when = now_;
    for (int index : walk) {
      Board& board = network_.boards[index];
      when += 30 + static_cast<std::int64_t>(random_() % 3600);
      const std::string stamp = Stamp(when + board.clock_offset_s);
      const std::string number = std::to_string(++board.number);
      std::string line;
      if (static_cast<int>(random_() % 1000) < kGarbled) {
        line = "R:" + stamp.substr(0, 6) + " garbled line";
      } else if (board.bpq) {
        line = "R:" + stamp + " " + number + "@" + board.call + "." + board.address + " BPQ6.0.24";
      } else {
        line = "R:" + stamp + " @:" + board.call + "." + board.address + " #:" + number + " [" +
               board.qth + "]";
        if (!message.bid.empty()) line += " $:" + message.bid;
      }
      message.routing.push_back(std::move(line));
    }
    std::reverse(message.routing.begin(), message.routing.end());
    return message;
  }

  // The messages that may come again are the last few thousand, as on a real board.
  void Keep(const Message& message) {
    constexpr std::size_t kKept = 4096;
    if (sent_.size() < kKept) {
      sent_.push_back(message);
    } else {
      sent_[static_cast<std::size_t>(random_() % kKept)] = message;
    }
  }

  Network network_;
  std::mt19937_64 random_;
  std::vector<Message> sent_;
  std::int64_t now_ = kStart;
  std::int64_t titles_ = 0;
  std::int64_t new_messages_ = 0, new_paths_ = 0, duplicates_ = 0;
};

void Append(std::string& out, const Message& message) {
  out += "SP ECHO @ SVCOUT < " + message.sender;
  if (!message.bid.empty()) out += " $" + message.bid;
  out += "\r\n" + message.title + "\r\n";
  for (const std::string& line : message.routing) out += line + "\r\n";
  out += "\r\nFrom: " + message.sender + "@N0BBS\r\nTo  : ECHO@SVCOUT\r\n\r\n";
  out += "Hello, just checking my route.\r\n/EX\r\n";
}

struct Options {
  std::uint64_t lines = 0;
  int boards = 300;
  std::int64_t links = -1;  // four a board unless given
  std::uint64_t seed = 1;
  std::string output, dir;
  std::uint64_t per_file = 1000;
};

Options ParseOptions(int argc, char** argv) {
  Options options;
  const std::vector<trackr::CommandOption> known = {
      {"lines", true,
       [&](const std::string& value) { options.lines = Number("--lines", value.c_str()); }},
      {"boards", true,
       [&](const std::string& value) {
         options.boards = static_cast<int>(Number("--boards", value.c_str()));
         if (options.boards < 2 || options.boards > 100000) {
           throw UsageError("--boards: from 2 to 100000");
         }
       }},
      {"links", true,
       [&](const std::string& value) {
         options.links = static_cast<std::int64_t>(Number("--links", value.c_str()));
       }},
      {"seed", true,
       [&](const std::string& value) { options.seed = Number("--seed", value.c_str()); }},
      {"output", true, [&](const std::string& value) { options.output = value; }},
      {"dir", true, [&](const std::string& value) { options.dir = value; }},
      {"per-file", true,
       [&](const std::string& value) {
         options.per_file = Number("--per-file", value.c_str());
         if (options.per_file == 0) throw UsageError("--per-file: at least 1");
       }},
      {"help", false,
       [](const std::string&) {
         std::cout << kUsage;
         std::exit(0);
       }},
  };
  const std::vector<std::string> operands =
      trackr::ReadOptions(argv[0], std::vector<std::string>(argv + 1, argv + argc), known);
  if (!operands.empty()) throw UsageError("unexpected operand " + operands[0]);
  if (options.lines == 0) throw UsageError("--lines N is needed");
  if (options.output.empty() == options.dir.empty()) {
    throw UsageError("one of --output FILE and --dir DIR is needed");
  }
  if (options.links < 0) options.links = 4 * static_cast<std::int64_t>(options.boards);
  return options;
}

class Output {
 public:
  explicit Output(const Options& options) : options_(options) {
    if (!options.dir.empty() && ::mkdir(options.dir.c_str(), 0755) != 0 && errno != EEXIST) {
      throw std::runtime_error("mkdir(" + options.dir + "): " + std::strerror(errno));
    }
  }

  void Add(const Message& message) {
    if (!options_.dir.empty() && in_file_ == options_.per_file) Close();
    if (!file_.is_open()) Open();
    Append(chunk_, message);
    ++in_file_;
    if (chunk_.size() >= kChunk) Flush();
  }

  void Close() {
    if (!file_.is_open()) return;
    Flush();
    file_.close();
    if (!file_) throw std::runtime_error("write(" + name_ + "): " + std::strerror(errno));
  }

 private:
  void Open() {
    if (options_.dir.empty()) {
      name_ = options_.output;
    } else {
      // As trackr-board names what it archives: BASE-<date>-<time>-<n>, one minute apart.
      const std::int64_t minute = kStart + static_cast<std::int64_t>(files_) * 60;
      const std::string stamp = Stamp(minute);  // "yymmdd/hhmmZ"
      name_ = options_.dir + "/ECHO.IN-20" + stamp.substr(0, 6) + "-" + stamp.substr(7, 4) + "00-1";
    }
    ++files_;
    in_file_ = 0;
    file_.open(name_, std::ios::binary | std::ios::trunc);
    if (!file_) throw std::runtime_error("open(" + name_ + "): " + std::strerror(errno));
  }

  void Flush() {
    file_.write(chunk_.data(), static_cast<std::streamsize>(chunk_.size()));
    chunk_.clear();
  }

  const Options& options_;
  std::ofstream file_;
  std::string name_;
  std::string chunk_;
  std::uint64_t in_file_ = 0;
  std::uint64_t files_ = 0;
};

int Main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  std::mt19937_64 random(options.seed);
  Network network = MakeNetwork(options.boards, options.links, random);
  const std::int64_t links = network.links;
  Corpus corpus(std::move(network), random());
  Output output(options);
  std::uint64_t lines = 0, messages = 0;
  while (lines < options.lines) {
    Message message = corpus.Next();
    lines += message.routing.size();
    ++messages;
    output.Add(message);
  }
  output.Close();
  std::cout << "lines " << lines << " messages " << messages << " new_messages "
            << corpus.new_messages() << " new_paths " << corpus.new_paths() << " duplicates "
            << corpus.duplicates() << " boards " << options.boards << " links " << links << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Its usage errors have always gone without "error:".
  return trackr::RunProgram(
      "make_paths_corpus", kUsage, [&] { return Main(argc, argv); }, "");
}
