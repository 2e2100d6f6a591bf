/*
 * Generates mail-board export text from one pseudo-random stream: the constructor draws a fixed
 * cast of stations and senders, and AppendMessage then composes each message from them line by
 * line. Each choice spends draws from random_, so adding, removing or reordering a draw shifts the
 * bytes of what follows. Besides the generator, a message leaves behind the stations' advanced
 * message numbers, the message count that drives the time stamps, and the sender's used flag, from
 * which CallbookCsv picks its rows. AppendEnd belongs after the last message.
 */
#include "bench/corpus.h"

#include <cstdio>
#include <iterator>
#include <set>
#include <string_view>

namespace trackr::bench {

namespace {

// Counts the board itself, which sits at index 0; the others are 1 to 239.
constexpr std::size_t kStations = 240;
constexpr int kMaxRoutingLines = 8;
constexpr int kMaxBodyLines = 20;
constexpr char kCtrlZ = 0x1A;

// How a board's software writes its routing line.
enum Form { kFbbWithBid, kFbb, kNumbered, kJnos, kForms };

// Pick is uniform, so a repeated entry weighs double: K comes up 2 times in 42, AA once.
constexpr const char* kPrefixes[] = {
    "K",  "K",  "N",  "N",  "W",  "W",  "AA", "AB", "AC", "AD", "AE", "AF", "AG", "AI",
    "AJ", "KA", "KB", "KC", "KD", "KE", "KF", "KG", "KI", "KJ", "KK", "KM", "WA", "WB",
    "WD", "VE", "VA", "G",  "M",  "DL", "DK", "PA", "F",  "ON", "VK", "JA", "OH", "SM"};

constexpr const char* kHierarchies[] = {
    ".#NCA.CA.USA.NOAM", ".#SCA.CA.USA.NOAM", ".#NOCA.CA.USA.NOAM", ".#NJ.NJ.USA.NOAM",
    ".#NNJ.NJ.USA.NOAM", ".#SNJ.NJ.USA.NOAM", ".#EPA.PA.USA.NOAM",  ".#WPA.PA.USA.NOAM",
    ".#ENY.NY.USA.NOAM", ".#WNY.NY.USA.NOAM", ".#CT.CT.USA.NOAM",   ".#NEOH.OH.USA.NOAM",
    ".#DEN.CO.USA.NOAM", ".#STX.TX.USA.NOAM", ".#WWA.WA.USA.NOAM",  ".#SEMI.MI.USA.NOAM",
    ".#NFL.FL.USA.NOAM", ".#EMA.MA.USA.NOAM", ".ON.CAN.NOAM",       ".#BC.CAN.NOAM",
    ".#LDN.GBR.EURO",    ".#38.GBR.EURO",     ".#NRW.DEU.EURO",     ".#BAY.DEU.EURO",
    ".NLD.EURO",         ".#IDF.FRA.EURO",    ".#NSW.AUS.OC",       ".#VIC.AUS.OC"};

constexpr const char* kTowns[] = {
    "Placeville", "Springdale", "Cedarmoor",  "Fernbrook",  "Westmarsh", "Pinecrest",
    "Lakemont",   "Oakridge",   "Millbrook",  "Stonybrook", "Riverton",  "Ashford",
    "Brookfield", "Clearwater", "Dunmore",    "Eastwick",   "Foxhollow", "Glenhaven",
    "Highcliff",  "Ironbridge", "Juniper",    "Kingsmere",  "Larkfield", "Marshgate",
    "Northwood",  "Orchard",    "Pebblecove", "Quarryton",  "Redbank",   "Silverton"};

constexpr const char* kNumberedSoftware[] = {"BPQ6.0.22",   "BPQ6.0.23.1", "LinFBB7.00",
                                             "LinFBB7.04j", "BBS",         "MSYS1.18"};
constexpr const char* kJnosSoftware[] = {"JNOS2.0m", "JNOS2.0k.1", "TNOS2.30"};

constexpr const char* kFirstNames[] = {
    "JOHN",  "Mary",   "PAT",    "mary ann", "Robert", "LINDA", "Jim",   "SUSAN", "Bob",
    "KAREN", "Dave",   "NANCY",  "Mike",     "Betty",  "TOM",   "Helen", "BILL",  "Ruth",
    "Ed",    "JOAN",   "Frank",  "CAROL",    "Al",     "JEAN",  "Walt",  "Dot",   "HANK",
    "Sue",   "GARY",   "Ann",    "Ray",      "ELLEN",  "Stan",  "Joe",   "RITA",  "Hans",
    "Ute",   "Pieter", "Ingrid", "Jacques",  "Yuki",   "Ken",   "Wendy", "Bruce", "Sheila"};

constexpr const char* kTitles[] = {"Route check from %s",
                                   "test",
                                   "Test",
                                   "Path test via %s",
                                   "Checking the new link",
                                   "Does this reach %s?",
                                   "ECHO test",
                                   "Forwarding check",
                                   "Link test %s",
                                   "hello",
                                   "Where does my mail go?",
                                   "Net check-in",
                                   "Testing new TNC",
                                   "Routing question",
                                   "Weekly test",
                                   "PING",
                                   "Are you there?",
                                   "RE: test",
                                   "New node at %s",
                                   "Mail path from %s"};

// No word holds '@', '<' or '/', so a line built from these cannot look like a routing, send or
// end line.
constexpr const char* kWords[] = {
    "the",     "link",     "is",      "up",      "again",      "after",    "storm",  "we",
    "moved",   "antenna",  "to",      "new",     "mast",       "please",   "reply",  "with",
    "route",   "thanks",   "for",     "test",    "signal",     "good",     "here",   "on",
    "port",    "two",      "node",    "digi",    "forwarding", "works",    "now",    "check",
    "path",    "this",     "morning", "evening", "weekend",    "repeater", "packet", "station",
    "mailbox", "bulletin", "radio",   "hello",   "from",       "and",      "a",      "of",
    "my",      "your",     "it",      "was",     "slow",       "fast",     "9600",   "baud",
    "1200",    "hf",       "vhf",     "uhf",     "gateway",    "tnc",      "kiss",   "mode"};

// Latin-1 and code page 437 words, as DOS and Unix boards pass them through.
constexpr const char* kEightBitWords[] = {
    "Gr\374\337e", "caf\xe9",    "\201ber", "M\x81nchen", "K\xf6ln",   "se\xf1or",
    "na\xefve",    "\x84hnlich", "\xe5ker", "\xbd",       "\xa1Hola!", "\xe0 bient\xf4t"};

// What exports leave between messages: never a "<", so never a send line.
constexpr const char* kBetweenLines[] = {
    "", "   ", "\t", "*** end of export ***", "# exported by the board", "NNNN", "---"};

// Blank-indented or lower-case end lines end a message; a tab in front would not.
constexpr const char* kOddEndLines[] = {"/ex", "/Ex", "  /EX", " /ex", "/EX   ", "/EXIT"};

template <typename T, std::size_t N>
const T& Pick(SplitMix64& random, const T (&items)[N]) {
  return items[random.Below(N)];
}

// Replaces the first %s only; a pattern without one comes back unchanged. This is no printf
// format, so a second %s would stay in the text.
std::string Format(const char* pattern, const std::string& value) {
  std::string text(pattern);
  if (auto at = text.find("%s"); at != std::string::npos) text.replace(at, 2, value);
  return text;
}

// The second Percent is drawn only when the first fails: 70% of calls get three letters, 25.5% two
// and 4.5% one. Calls may repeat, so the constructor filters them.
std::string CallSign(SplitMix64& random) {
  std::string call = Pick(random, kPrefixes);
  call += static_cast<char>('0' + random.Below(10));
  // Mostly three letters after the digit, as most licences have.
  int letters = random.Percent(70) ? 3 : random.Percent(85) ? 2 : 1;
  for (int i = 0; i < letters; ++i) call += static_cast<char>('A' + random.Below(26));
  return call;
}

// yymmdd/hhmm of `minutes` since 1 January 1970, by the civil calendar.
std::string Stamp(std::int64_t minutes) {
  std::int64_t days = minutes / 1440;
  int minute_of_day = static_cast<int>(minutes % 1440);
  // Howard Hinnant's days-to-civil conversion.
  days += 719468;
  // The added 719468 makes day 0 the first of March of year 0, so a leap day falls at the end of
  // its year. Days must not be negative here, as the division truncates toward zero. For
  // kFirstArrival, 20454 + 719468 = 739922 gives era 5, day_of_era 9437, year_of_era 25 and
  // day_of_year 306.
  std::int64_t era = days / 146097;
  std::int64_t day_of_era = days - era * 146097;
  std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Months count from March as 0, so 10 and 11 are January and February of the next civil year.
  // Day_of_year 306 gives mp 10, day 1, month 1, and the year 25 + 2000 + 1 = 2026.
  std::int64_t mp = (5 * day_of_year + 2) / 153;
  int day = static_cast<int>(day_of_year - (153 * mp + 2) / 5 + 1);
  int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  char text[16];
  std::snprintf(text, sizeof text, "%02d%02d%02d/%02d%02d", static_cast<int>(year % 100), month,
                day, minute_of_day / 60, minute_of_day % 60);
  return text;
}

// 1 January 2026, 00:00, in minutes since 1970.
constexpr std::int64_t kFirstArrival = 20454LL * 1440;

void AddLine(std::string& out, std::string_view line) {
  out.append(line);
  out.append("\r\n");
}

}  // namespace

std::uint64_t SplitMix64::Next() {
  // The state moves by a constant alone, wrapping at 64 bits; the mixing below works on a copy and
  // is not fed back.
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// Senders must be at least 1, because AppendMessage draws an index below their number and a bound
// of zero would divide by zero.
Corpus::Corpus(const CorpusOptions& options) : options_(options), random_(options.seed) {
  std::set<std::string> taken = {kHostCall};
  stations_.push_back(
      {kHostCall, ".#NJ.NJ.USA.NOAM", "Elmhollow", "FBB7.00", kFbbWithBid, 8000, 12000});
  while (stations_.size() < kStations) {
    std::string call = CallSign(random_);
    // Stations and senders share this set, so no sender has a station's call. A duplicate costs
    // just the draws of its call sign and the loop tries again.
    if (!taken.insert(call).second) continue;
    int form = static_cast<int>(random_.Below(kForms));
    // The braces make the draws run left to right, which a plain function call would not promise.
    // Either software table takes one draw.
    stations_.push_back(
        {call, Pick(random_, kHierarchies), Pick(random_, kTowns),
         form == kJnos ? Pick(random_, kJnosSoftware) : Pick(random_, kNumberedSoftware), form,
         static_cast<int>(random_.Below(100000)), random_.Between(100, 60000)});
  }
  while (senders_.size() < static_cast<std::size_t>(options_.senders)) {
    std::string call = CallSign(random_);
    if (!taken.insert(call).second) continue;
    // One in twelve is a user of the board itself.
    std::size_t home = random_.Percent(8) ? 0 : 1 + random_.Below(kStations - 1);
    senders_.push_back({call, Pick(random_, kFirstNames), home});
  }
}

std::string Corpus::RoutingLine(Station& station, std::int64_t minutes, const std::string& bid) {
  // Advances the station's number, so a caller that needs the same number for a bulletin ID must
  // read it before this call.
  std::string number = std::to_string(station.number++);
  char zip[8];
  std::snprintf(zip, sizeof zip, "%05d", station.zip);
  std::string stamp = Stamp(minutes);
  switch (station.form) {
    // Only the first form writes the ID. Station 0, as a local sender's home, starts with
    // "R:260101/0000Z @:N0HOST.#NJ.NJ.USA.NOAM [Elmhollow] #:12000 $:12000_N0HOST Z:08000" if the
    // time is midnight.
    case kFbbWithBid:
      return "R:" + stamp + "Z @:" + station.call + station.hierarchy + " [" + station.town +
             "] #:" + number + " $:" + bid + " Z:" + zip;
    case kFbb:
      return "R:" + stamp + "Z @:" + station.call + station.hierarchy + " #:" + number + " [" +
             station.town + "] Z:" + zip;
    case kNumbered:
      return "R:" + stamp + "Z " + number + "@" + station.call + station.hierarchy + " " +
             station.software;
    // Takes kJnos, and with it any other value, so that each path returns a line.
    default:
      return "R:" + stamp + "z @:" + station.call + station.hierarchy + " [" + station.town + "] " +
             station.software + " #:" + number;
  }
}

std::string Corpus::Title() {
  // The town is drawn even for a title that has no place for it.
  std::string title = Format(Pick(random_, kTitles), Pick(random_, kTowns));
  if (options_.awkward && random_.Percent(5)) {
    title += ' ';
    title += Pick(random_, kEightBitWords);
  }
  return title;
}

std::string Corpus::BodyLine(bool eight_bit) {
  if (random_.Percent(5)) return "";
  // The length is a target, not a limit: words are added until it is reached. With a target of 78,
  // a line of 77 bytes can still take a blank, "forwarding" and the full stop, making 89.
  std::size_t length = random_.Below(100) < 3 && options_.awkward ? random_.Between(200, 400)
                                                                  : random_.Between(20, 78);
  std::string line;
  while (line.size() < length) {
    if (!line.empty()) line += ' ';
    const char* word =
        eight_bit && random_.Percent(20) ? Pick(random_, kEightBitWords) : Pick(random_, kWords);
    line += word;
  }
  // The target is at least 20, so the line has a first byte here. An 8-bit first byte is outside a
  // to z and stays as it is.
  line[0] = static_cast<char>(line[0] >= 'a' && line[0] <= 'z' ? line[0] - 32 : line[0]);
  line += '.';
  return line;
}

void Corpus::AppendBetween(std::string& out) {
  int lines = random_.Between(1, 3);
  for (int i = 0; i < lines; ++i) AddLine(out, Pick(random_, kBetweenLines));
}

// Newest first: the board's own line, the stations in between, the sender's home station last.
void Corpus::AppendRoutes(std::string& out, const Sender& sender) {
  Station& home = stations_[sender.home];
  // Two messages share each minute, less up to five minutes, so stamps can step back from one
  // message to the next; the first may read 251231/2355.
  std::int64_t minutes = kFirstArrival + messages_ / 2 - random_.Between(0, 5);
  if (sender.home == 0) {
    AddLine(out, RoutingLine(home, minutes, std::to_string(home.number) + "_" + home.call));
    return;
  }
  // Two to eight lines, three or four the most common.
  int lines = random_.Percent(60) ? random_.Between(3, 4) : random_.Between(2, kMaxRoutingLines);
  // Read before any line is written. The home station's line comes last and must show this same
  // number, which holds because no relay below is the home station.
  std::string bid = std::to_string(home.number) + "_" + home.call;
  AddLine(out, RoutingLine(stations_[0], minutes, bid));
  for (int i = 1; i < lines - 1; ++i) {
    minutes -= random_.Between(1, 240);
    std::size_t relay = 1 + random_.Below(kStations - 1);
    // Moves on to the next station, wrapping from 239 to 1 and so missing the board at 0. Using
    // the home station as a relay would advance its number past the one in the ID.
    if (relay == sender.home) relay = relay % (kStations - 1) + 1;
    AddLine(out, RoutingLine(stations_[relay], minutes, bid));
  }
  minutes -= random_.Between(1, 240);
  AddLine(out, RoutingLine(home, minutes, bid));
}

void Corpus::AppendEndLine(std::string& out) {
  AddLine(out, options_.awkward && random_.Percent(30) ? Pick(random_, kOddEndLines) : "/EX");
}

void Corpus::AppendMessage(std::string& out) {
  const bool awkward = options_.awkward;
  if (awkward && random_.Percent(15)) AppendBetween(out);

  // A few users send most of the mail: half the messages come from a tenth of the calls.
  std::size_t index = random_.Below(senders_.size());
  // With 3000 senders this folds the index into 0 to 300. The 1 added keeps the divisor above zero
  // when there are fewer than ten.
  if (random_.Percent(50)) index %= senders_.size() / 10 + 1;
  Sender& sender = senders_[index];
  sender.used = true;
  // A copy, so lower case reaches the send line alone; the sign-off, the mail address and the
  // callbook keep the capitals.
  std::string call = sender.call;
  if (awkward && random_.Percent(10)) {
    for (char& c : call) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  }
  const Station& home = stations_[sender.home];
  if (random_.Percent(35)) {
    // The number is read before AppendRoutes advances it, so this ID equals the one in the routing
    // lines when they follow.
    AddLine(out, "SP ECHO @ " + std::string(kHostCall) + " < " + call + " $" +
                     std::to_string(home.number) + "_" + home.call);
  } else {
    AddLine(out, "SP ECHO < " + call);
  }
  AddLine(out, Title());
  AddLine(out, awkward && random_.Percent(10) ? "\t" : "");

  // A local user's message may carry no routing line at all.
  bool routed = sender.home != 0 || random_.Percent(50);
  if (awkward && random_.Percent(25)) routed = false;
  if (routed) {
    AppendRoutes(out, sender);
    if (awkward && random_.Percent(15)) {
      // As in examples/board: straight after the routing lines, so they run on the block.
      AddLine(out, random_.Percent(50) ? "FOR: the ECHO service at N0HOST" : "DEAR: ECHO,");
    } else if (random_.Percent(85)) {
      AddLine(out, "");
    }
  }

  bool eight_bit = awkward && random_.Percent(15);
  int lines = random_.Between(1, kMaxBodyLines);
  // The value -1 matches no line index, so the message then has no such line.
  int tab_line = awkward && random_.Percent(10) ? random_.Between(0, lines - 1) : -1;
  int mail_line = awkward && random_.Percent(5) ? random_.Between(0, lines - 1) : -1;
  for (int i = 0; i < lines; ++i) {
    if (i == 0 && random_.Percent(30)) {
      AddLine(out, random_.Percent(50) ? "Hello ECHO," : "Dear: ECHO,");
    } else if (i == tab_line) {
      AddLine(out, "\t\t");
    } else if (i == mail_line) {
      AddLine(out, "Mail me at " + sender.call + "@example.org if the path is odd.");
    } else if (i == lines - 1 && random_.Percent(50)) {
      AddLine(out, "73 de " + sender.call);
    } else {
      AddLine(out, BodyLine(eight_bit));
    }
  }
  AppendEndLine(out);
  // Counted last, so AppendRoutes sees the number of messages before this one, 0 for the first.
  ++messages_;
}

void Corpus::AppendEnd(std::string& out) const {
  // Spends no draw and adds no line end. A reader that stops at Ctrl-Z would miss messages
  // appended after it.
  if (options_.awkward) out += kCtrlZ;
}

std::string Corpus::CallbookCsv() const {
  std::string csv = "call,first_name\r\n";
  for (const Sender& sender : senders_) {
    // Rows follow the order in which the senders were made, not that of their messages. Names and
    // calls hold no comma or quote, so the fields go in unquoted.
    if (sender.used) csv += sender.call + "," + sender.first_name + "\r\n";
  }
  return csv;
}

}  // namespace trackr::bench
