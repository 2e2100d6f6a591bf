/*
 * Packs paths into a compact text bulletin bounded by a byte limit, and reads such a bulletin
 * back. MakeBulletin picks which paths to tell by building and writing trial bulletins;
 * WriteBulletin spells one out as a version line, a header, a board table, route lines and an end
 * line with a digest. On the way back BulletinLines collects the lines from a message body, and
 * ReadBulletin checks version, digest and width before Reading parses them. Writer and reader
 * share the number code and the rule for stamp differences, so a change to either side needs its
 * match in the other.
 */
#include "trackr-paths/text/bulletin.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "trackr-paths/text/sha256.h"
#include "trackr-paths/text/stamp.h"

namespace paths {

namespace {

constexpr std::string_view kMark = "Trackr paths ";
// A character's place here is its value, so kFinals must stay this string's length. It has no
// lower-case letters: those only lead a number, and the first character from here ends it.
constexpr std::string_view kFinalDigits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::uint64_t kFinals = 36;
constexpr std::uint64_t kLetters = 26;
// Enough letters for any minute of the calendar, and few enough that no number overflows.
constexpr std::size_t kLettersMost = 11;
constexpr std::size_t kCallMost = 12;
constexpr std::size_t kAddressMost = 40;
constexpr std::size_t kDigestChars = 16;
constexpr std::int64_t kLastMinute = kLastCalendarSecond / 60;

// Cuts the CR of a CR LF and trailing blanks, so they count neither for the digest nor for the
// width. The cast keeps bytes above 0x7F, negative where char is signed, from being cut too.
std::string_view TrimmedEnd(std::string_view line) {
  while (!line.empty() && static_cast<unsigned char>(line.back()) <= ' ') line.remove_suffix(1);
  return line;
}

bool IsPlain(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

// An address travels as written when it is one word of plain ASCII of a sensible length.
bool IsSharedAddress(std::string_view address) {
  // An empty address passes, as a board may have none.
  return address.size() <= kAddressMost &&
         std::all_of(address.begin(), address.end(), [](char c) { return c > 0x20 && c <= 0x7E; });
}

// Numbers can be written side by side without a separator, because each ends at its one digit or
// capital: 35 is "Z", 36 is "a0", 971 is "zZ" and 972 is "aa0".
void AppendNumber(std::string& out, std::uint64_t value) {
  // The part above the last digit in bijective base 26, so that each number has one spelling.
  std::uint64_t high = value / kFinals;
  // The largest 64-bit value needs 13 letters, two more than ReadNumber accepts.
  char letters[kLettersMost + 2];
  std::size_t count = 0;
  while (high > 0) {
    // Bijective digits run from 1 to 26 with no zero, hence the step down before each division.
    // The letters come out lowest first and are written in reverse.
    --high;
    letters[count++] = static_cast<char>('a' + high % kLetters);
    high /= kLetters;
  }
  while (count > 0) out += letters[--count];
  out += kFinalDigits[value % kFinals];
}

std::size_t NumberWidth(std::uint64_t value) {
  std::string text;
  AppendNumber(text, value);
  return text.size();
}

// Moves `at` just past the number, so calls can follow one another through a word. "ab5" is (1 *
// 26 + 2) * 36 + 5 = 1013. After a failure `at` may stand anywhere in the word and `value` is
// untouched.
bool ReadNumber(std::string_view word, std::size_t& at, std::uint64_t& value) {
  std::uint64_t high = 0;
  std::size_t letters = 0;
  for (; at < word.size() && word[at] >= 'a' && word[at] <= 'z'; ++at) {
    if (++letters > kLettersMost) return false;
    high = high * kLetters + static_cast<std::uint64_t>(word[at] - 'a' + 1);
  }
  // Letters without a final digit or capital are an unfinished number.
  if (at == word.size()) return false;
  const std::size_t digit = kFinalDigits.find(word[at]);
  if (digit == std::string_view::npos) return false;
  ++at;
  value = high * kFinals + digit;
  return true;
}

// Folds the sign into the lowest bit so that small differences either way stay short: 0, -1, 1, -2
// become 0, 1, 2, 3. Adding 1 before negating keeps the lowest 64-bit value from overflowing.
std::uint64_t Zigzag(std::int64_t value) {
  return value >= 0 ? static_cast<std::uint64_t>(value) * 2
                    : static_cast<std::uint64_t>(-(value + 1)) * 2 + 1;
}

std::int64_t Unzigzag(std::uint64_t value) {
  return value % 2 == 0 ? static_cast<std::int64_t>(value / 2)
                        : -static_cast<std::int64_t>(value / 2) - 1;
}

// A path's numbers after its route: the key hash, then each hop's stamp in minutes from the
// stamp before it, the first from `reference`. Gives the path's first stamp, for the next path.
std::optional<std::int64_t> AppendToken(std::string& out, std::uint32_t key_hash,
                                        std::span<const std::optional<std::int64_t>> minutes,
                                        std::int64_t reference) {
  // With reference 1000, hops at 990 and 995 and key hash 5 this appends "5KB": -10 folds to 19
  // and is written as 20, "K"; then 5 folds to 10 and is written as 11, "B".
  AppendNumber(out, key_hash);
  std::optional<std::int64_t> first;
  for (const std::optional<std::int64_t>& minute : minutes) {
    // Zero is kept for a hop without a stamp, which is why real differences are written one
    // higher. Such a hop leaves the reference alone, so the next difference counts from the last
    // stamp known.
    if (!minute) {
      AppendNumber(out, 0);
      continue;
    }
    AppendNumber(out, Zigzag(*minute - reference) + 1);
    reference = *minute;
    if (!first) first = *minute;
  }
  return first;
}

// The newline after each line makes the line breaks count: "ab", "c" and "a", "bc" give different
// digests.
std::string Digest(std::span<const std::string> lines) {
  Sha256 sha;
  for (const std::string& line : lines) {
    sha.Add(line);
    sha.Add("\n");
  }
  return Hex(sha.Finish(), kDigestChars / 2);
}

// Runs of spaces give no empty words, so a doubled space does not shift the words that are read by
// their place.
std::vector<std::string> Words(std::string_view line) {
  std::vector<std::string> words;
  for (std::size_t at = 0; at < line.size();) {
    const std::size_t end = std::min(line.find(' ', at), line.size());
    if (end > at) words.emplace_back(line.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

// Refuses an empty word, leading zeros, trailing characters and overflow. A minus sign gets
// through for a signed type; a negative count of paths told then fails in Reading::Read, as it
// cannot equal the number read.
template <typename Number>
std::optional<Number> Whole(std::string_view text) {
  Number value{};
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Exactly eight words, which Reading::Header picks out by position.
std::string Header(const Bulletin& bulletin) {
  return "from " + bulletin.reporter + " at " + IsoStamp(bulletin.made) + " paths " +
         std::to_string(bulletin.paths.size()) + " of " + std::to_string(bulletin.of_paths);
}

std::string BoardWord(const SharedBoard& board) {
  return board.address.empty() ? board.call : board.call + "." + board.address;
}

// The table's lines, "b" and the words, as many to a line as fit.
std::vector<std::string> BoardLines(std::span<const SharedBoard> boards) {
  std::vector<std::string> lines;
  std::string line;
  for (const SharedBoard& board : boards) {
    const std::string word = BoardWord(board);
    if (!line.empty() && line.size() + 1 + word.size() > kBulletinWidth) {
      lines.push_back(std::move(line));
      // A moved-from string has no promised content, so it is emptied before the next line is
      // begun.
      line.clear();
    }
    line += (line.empty() ? "b " : " ") + word;
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

// Their bytes in a board message, CR LF and all.
std::size_t BoardLinesBytes(std::span<const SharedBoard> boards) {
  std::size_t bytes = 0;
  for (const std::string& line : BoardLines(boards)) bytes += line.size() + 2;
  return bytes;
}

void Check(bool kept, const char* rule) {
  if (!kept) throw std::invalid_argument(std::string("not a bulletin to write: ") + rule);
}

// Runs before any line is written, so a bulletin that breaks a rule raises std::invalid_argument
// and yields no text.
void CheckBulletin(const Bulletin& bulletin) {
  Check(IsSharedCall(bulletin.reporter), "the reporter's call");
  Check(bulletin.made >= 0 && bulletin.made <= kLastCalendarSecond, "the time it was made");
  Check(bulletin.of_paths >= static_cast<std::int64_t>(bulletin.paths.size()), "the path count");
  std::vector<std::string_view> calls;
  for (const SharedBoard& board : bulletin.boards) {
    Check(IsSharedCall(board.call) && IsSharedAddress(board.address), "a board's word");
    calls.push_back(board.call);
  }
  // Sorting brings equal calls together for adjacent_find. The views point into bulletin.boards,
  // which does not change meanwhile.
  std::sort(calls.begin(), calls.end());
  Check(std::adjacent_find(calls.begin(), calls.end()) == calls.end(), "a board named twice");
  for (const SharedPath& path : bulletin.paths) {
    Check(path.key_hash < kKeyHashes && path.hops.size() >= 2, "a path's key hash or hops");
    for (const SharedHop& hop : path.hops) {
      Check(hop.board < bulletin.boards.size(), "a hop's board");
      // The text holds whole minutes only, so a stamp with seconds would not come back as it was
      // given.
      Check(!hop.stamp ||
                (*hop.stamp >= 0 && *hop.stamp <= kLastCalendarSecond && *hop.stamp % 60 == 0),
            "a hop's stamp");
    }
  }
}

std::vector<std::optional<std::int64_t>> MinutesOf(const SharedPath& path) {
  std::vector<std::optional<std::int64_t>> minutes;
  for (const SharedHop& hop : path.hops) {
    minutes.push_back(hop.stamp ? std::optional(*hop.stamp / 60) : std::nullopt);
  }
  return minutes;
}

// One path that MakeBulletin may tell.
struct Candidate {
  // These numbers index MakeBulletin's `calls`, in the order calls were first met. They are not
  // places in a bulletin's table, which `build` assigns anew for each trial.
  std::vector<std::uint32_t> route;  // calls, by number
  std::uint32_t key_hash = 0;
  // One entry for each call of `route`, in the same order.
  std::vector<std::optional<std::int64_t>> minutes;
};

}  // namespace

// Capitals only, and neither dot nor space: the dot parts call from address in a board's word, and
// the space parts the words.
bool IsSharedCall(std::string_view call) {
  if (call.empty() || call.size() > kCallMost) return false;
  auto alphanumeric = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  return alphanumeric(call[0]) && std::all_of(call.begin(), call.end(), [&](char c) {
           return alphanumeric(c) || c == '-' || c == '/';
         });
}

// Cuts the stamp to its minute, 125 to 120, so a path from the store compares equal to the same
// path told by a bulletin. The range is tested first, since division would round a negative stamp
// towards zero.
std::optional<std::int64_t> SharedStamp(const RouteLine& hop) {
  if (!hop.stamp || hop.zone == Zone::kLocal) return std::nullopt;
  if (*hop.stamp < 0 || *hop.stamp > kLastCalendarSecond) return std::nullopt;
  return *hop.stamp / 60 * 60;
}

// Different keys may share a hash, so it is a hint to the message and no proof of it. It is
// written into bulletins, so the way it is computed must stay the same wherever they are
// exchanged.
std::uint32_t KeyHash(std::string_view key) {
  Sha256 sha;
  sha.Add(key);
  const Sha256::Digest digest = sha.Finish();
  // Built by shifts, highest byte first, so that the result does not depend on the machine's byte
  // order.
  const std::uint32_t first = static_cast<std::uint32_t>(digest[0]) << 24 |
                              static_cast<std::uint32_t>(digest[1]) << 16 |
                              static_cast<std::uint32_t>(digest[2]) << 8 | digest[3];
  return first % kKeyHashes;
}

namespace {

// Hashes the key hash, then a line for each hop with its call and minute. Addresses stay out, as a
// bulletin may have dropped them for want of room.
class IdentityBuilder {
 public:
  explicit IdentityBuilder(std::uint32_t key_hash) { sha_.Add(std::to_string(key_hash) + "\n"); }
  void Hop(std::string_view call, std::optional<std::int64_t> stamp) {
    sha_.Add(call);
    // The dash keeps a hop without a stamp apart from one at minute 0.
    sha_.Add(stamp ? " " + std::to_string(*stamp / 60) + "\n" : " -\n");
  }
  PathIdentity Finish() {
    const Sha256::Digest digest = sha_.Finish();
    PathIdentity identity;
    std::copy_n(digest.begin(), identity.size(), identity.begin());
    return identity;
  }

 private:
  Sha256 sha_;
};

}  // namespace

// Reduces the path to what a bulletin would tell, the key's hash and the shared stamps, before
// hashing. Both overloads must feed the builder alike, or a path would not match its own bulletin
// entry.
PathIdentity IdentityOf(const Path& path) {
  IdentityBuilder builder(KeyHash(path.message_key));
  for (const RouteLine& hop : path.hops) builder.Hop(hop.station, SharedStamp(hop));
  return builder.Finish();
}

PathIdentity IdentityOf(const Bulletin& bulletin, const SharedPath& path) {
  IdentityBuilder builder(path.key_hash);
  // A hop outside the table raises std::out_of_range here; Reading has already refused such a hop
  // in a bulletin it read.
  for (const SharedHop& hop : path.hops) builder.Hop(bulletin.boards.at(hop.board).call, hop.stamp);
  return builder.Finish();
}

std::string WriteBulletin(const Bulletin& bulletin) {
  CheckBulletin(bulletin);
  std::vector<std::string> lines{std::string(kMark) + std::to_string(kBulletinVersion),
                                 Header(bulletin)};
  for (std::string& line : BoardLines(bulletin.boards)) lines.push_back(std::move(line));

  // Each route line starts its differences afresh from the minute the bulletin was made, so a line
  // can be read without the ones before it.
  const std::int64_t base = bulletin.made / 60;
  // The route the current line stands for, or null when a new line must be begun. It points into
  // bulletin.paths, which stays unchanged throughout.
  const std::vector<SharedHop>* route_of_line = nullptr;
  std::int64_t reference = base;
  // Stamps are not compared: paths over the same boards share a line whatever their times.
  auto same_route = [](const std::vector<SharedHop>& a, const std::vector<SharedHop>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const SharedHop& x, const SharedHop& y) { return x.board == y.board; });
  };
  std::string line;
  for (const SharedPath& path : bulletin.paths) {
    const std::vector<std::optional<std::int64_t>> minutes = MinutesOf(path);
    std::string token = " ";
    std::optional<std::int64_t> first;
    if (route_of_line != nullptr && same_route(*route_of_line, path.hops)) {
      first = AppendToken(token, path.key_hash, minutes, reference);
      // The token just made is dropped when it does not fit, since its first difference counts
      // from the path before it. The block below makes it again from `base` for the new line.
      if (line.size() + token.size() > kBulletinWidth) route_of_line = nullptr;
    } else {
      route_of_line = nullptr;
    }
    if (route_of_line == nullptr) {
      if (!line.empty()) lines.push_back(std::move(line));
      line = "r ";
      // Places stand together without spaces: a route over places 0, 36 and 1 is "0a01".
      for (const SharedHop& hop : path.hops) AppendNumber(line, hop.board);
      token = " ";
      first = AppendToken(token, path.key_hash, minutes, base);
      reference = base;
      route_of_line = &path.hops;
      Check(line.size() + token.size() <= kBulletinWidth, "a path too long for a line");
    }
    line += token;
    // A path without stamps leaves the reference where it was. The reader does the same, or all
    // later stamps of the line would shift.
    if (first) reference = *first;
  }
  if (!line.empty()) lines.push_back(std::move(line));
  // The digest is taken before the end line joins `lines`, so it covers everything above that
  // line, the version included.
  lines.push_back("end " + Digest(lines));

  std::string body;
  for (const std::string& each : lines) body += each + "\n";
  return body;
}

// Each newline counts twice, because it travels as CR LF.
std::size_t MessageBytes(std::string_view body) {
  return body.size() + static_cast<std::size_t>(std::count(body.begin(), body.end(), '\n'));
}

// Expects `paths` oldest first: a later one counts as newer, both when paths are chosen and when a
// board's address is.
Bulletin MakeBulletin(std::span<const Path> paths, std::string_view reporter, std::int64_t made,
                      std::size_t bytes) {
  Bulletin bulletin;
  bulletin.reporter = std::string(reporter);
  bulletin.made = made;

  // Every path a bulletin can tell, its calls as numbers, and the newest address of each board.
  std::vector<Candidate> candidates;
  std::map<std::string, std::uint32_t> call_ids;
  std::vector<std::string> calls;
  std::vector<std::string> addresses;
  RouteLine here;
  here.station = std::string(reporter);
  // Declared outside the loop because `reached` may point to it. Each use sets the key and hops
  // anew.
  Path extended;
  for (const Path& given : paths) {
    // A board's own store keeps a message with the routing lines it came with, not the one it
    // adds when it sends it on: it came on from the newest of them to the board, when is not
    // written.
    const Path* reached = &given;
    if (!given.hops.empty() &&
        std::none_of(given.hops.begin(), given.hops.end(),
                     [&](const RouteLine& hop) { return hop.station == reporter; })) {
      extended.message_key = given.message_key;
      extended.hops = given.hops;
      // The added hop has no stamp, so it is written as 0.
      extended.hops.push_back(here);
      reached = &extended;
    }
    const Path& path = *reached;
    if (path.hops.size() < 2) continue;
    // Counted before the calls and the width are judged, so the total includes paths that no
    // bulletin could tell.
    ++bulletin.of_paths;
    if (!std::all_of(path.hops.begin(), path.hops.end(),
                     [](const RouteLine& hop) { return IsSharedCall(hop.station); })) {
      continue;
    }
    Candidate candidate;
    candidate.key_hash = KeyHash(path.message_key);
    for (const RouteLine& hop : path.hops) {
      // A call first met gets the index its entry in `calls` and `addresses` is about to have,
      // which keeps the three in step.
      auto [at, added] =
          call_ids.try_emplace(hop.station, static_cast<std::uint32_t>(calls.size()));
      if (added) {
        calls.push_back(hop.station);
        addresses.emplace_back();
      }
      // A missing or unfit address never replaces a good one found earlier.
      if (!hop.address.empty() && IsSharedAddress(hop.address)) addresses[at->second] = hop.address;
      candidate.route.push_back(at->second);
      const std::optional<std::int64_t> stamp = SharedStamp(hop);
      candidate.minutes.push_back(stamp ? std::optional(*stamp / 60) : std::nullopt);
    }
    candidates.push_back(std::move(candidate));
  }
  // A path must fit a line of its own with the widest places the table can give.
  const std::size_t place_width = NumberWidth(calls.empty() ? 0 : calls.size() - 1);
  std::erase_if(candidates, [&](const Candidate& candidate) {
    std::string token;
    AppendToken(token, candidate.key_hash, candidate.minutes, made / 60);
    // Two for "r ", one for the space before the token. The token is measured from `made`, as for
    // the first path on a line, so WriteBulletin's own width check holds for whatever remains.
    return 2 + place_width * candidate.route.size() + 1 + token.size() > kBulletinWidth;
  });

  // Each route's paths, newest last, and the routes by their newest path, newest first.
  std::map<std::vector<std::uint32_t>, std::vector<std::size_t>> by_route;
  for (std::size_t i = 0; i < candidates.size(); ++i) by_route[candidates[i].route].push_back(i);
  std::vector<const std::vector<std::size_t>*> routes;
  // Pointers to the map's values stay good, as by_route is not changed after this.
  for (const auto& [route, members] : by_route) routes.push_back(&members);
  std::sort(routes.begin(), routes.end(),
            [](const auto* a, const auto* b) { return a->back() > b->back(); });
  std::vector<std::size_t> priority;
  // Takes the newest path of every route before the second newest of any, so a busy route cannot
  // crowd out the others. Routes with members 0, 2, 5 and 1, 4 give the order 5, 4, 2, 1, 0.
  for (std::size_t round = 0; priority.size() < candidates.size(); ++round) {
    for (const std::vector<std::size_t>* members : routes) {
      if (round < members->size()) priority.push_back((*members)[members->size() - 1 - round]);
    }
  }

  // The first `count` of them as a bulletin, without addresses.
  auto build = [&](std::size_t count) {
    Bulletin told = bulletin;
    // Counted over the chosen paths alone: boards they do not use stay out of the table, and those
    // used most get the lowest places, of which the first 36 take a single character.
    std::vector<std::int64_t> uses(calls.size(), 0);
    for (std::size_t i = 0; i < count; ++i) {
      for (std::uint32_t call : candidates[priority[i]].route) ++uses[call];
    }
    std::vector<std::uint32_t> order;
    for (std::uint32_t call = 0; call < calls.size(); ++call) {
      if (uses[call] > 0) order.push_back(call);
    }
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
      // Ties go by call, so the same choice gives the same table each time.
      return uses[a] != uses[b] ? uses[a] > uses[b] : calls[a] < calls[b];
    });
    std::vector<std::uint32_t> place(calls.size(), 0);
    for (std::uint32_t call : order) {
      place[call] = static_cast<std::uint32_t>(told.boards.size());
      told.boards.push_back({calls[call], ""});
    }
    struct Told {
      std::vector<std::uint32_t> places;
      std::int64_t first = -1;  // the first stamp, -1 for none
      const Candidate* candidate;
    };
    std::vector<Told> chosen;
    for (std::size_t i = 0; i < count; ++i) {
      const Candidate& candidate = candidates[priority[i]];
      Told each{{}, -1, &candidate};
      for (std::uint32_t call : candidate.route) each.places.push_back(place[call]);
      for (const std::optional<std::int64_t>& minute : candidate.minutes) {
        if (minute) {
          each.first = *minute;
          break;
        }
      }
      chosen.push_back(std::move(each));
    }
    // Puts paths of one route next to each other, so that WriteBulletin can join them on a line,
    // and orders them by first stamp to keep the differences small. The key hash and minutes
    // settle ties.
    std::sort(chosen.begin(), chosen.end(), [](const Told& a, const Told& b) {
      return std::tie(a.places, a.first, a.candidate->key_hash, a.candidate->minutes) <
             std::tie(b.places, b.first, b.candidate->key_hash, b.candidate->minutes);
    });
    for (const Told& each : chosen) {
      SharedPath path;
      path.key_hash = each.candidate->key_hash;
      for (std::size_t hop = 0; hop < each.places.size(); ++hop) {
        const std::optional<std::int64_t>& minute = each.candidate->minutes[hop];
        path.hops.push_back(
            {each.places[hop], minute ? std::optional(*minute * 60) : std::nullopt});
      }
      told.paths.push_back(std::move(path));
    }
    return told;
  };
  auto fits = [&](std::size_t count) { return MessageBytes(WriteBulletin(build(count))) <= bytes; };
  // The size grows with the count, all but for the few characters a table reordered saves.
  std::size_t low = 0, high = priority.size();
  // `high` is known not to fit and `low` to fit, except that a `low` of 0 is never tried: when not
  // even one path fits, the bulletin tells none, whatever its size.
  if (!fits(high)) {
    while (high - low > 1) {
      const std::size_t middle = low + (high - low) / 2;
      (fits(middle) ? low : high) = middle;
    }
    high = low;
  }
  // Addresses take what room the paths leave, the boards named most first. Only the table's
  // lines change meanwhile.
  Bulletin told = build(high);
  // Everything outside the table keeps its size while addresses are added, so each trial below
  // needs only the table's lines measured again.
  const std::size_t others = MessageBytes(WriteBulletin(told)) - BoardLinesBytes(told.boards);
  for (SharedBoard& board : told.boards) {
    board.address = addresses[call_ids[board.call]];
    // An address that does not fit is taken back and the loop goes on, as a shorter one may still
    // find room.
    if (others + BoardLinesBytes(told.boards) > bytes) board.address.clear();
  }
  return told;
}

// Accepts any version number, so that a bulletin of another version is still collected and
// ReadBulletin can say which it is.
bool IsBulletinStart(std::string_view line) {
  line = TrimmedEnd(line);
  if (!line.starts_with(kMark)) return false;
  const std::string_view version = line.substr(kMark.size());
  return !version.empty() && version.size() <= 9 &&
         std::all_of(version.begin(), version.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Needed before another bulletin can be collected, because Take ignores every line once one has
// ended.
void BulletinLines::Clear() {
  lines_.clear();
  first_line_ = 0;
  ended_ = false;
}

// Skips lines until a version line appears, then keeps each one up to and including the end line,
// whose digest ReadBulletin needs.
void BulletinLines::Take(std::string_view line, std::int64_t number) {
  if (ended_) return;
  line = TrimmedEnd(line);
  if (lines_.empty()) {
    if (!IsBulletinStart(line)) return;
    first_line_ = number;
  }
  if (lines_.size() == kBulletinLinesMost) {
    ended_ = true;  // read as one cut off: no bulletin is this long
    return;
  }
  lines_.emplace_back(line);
  if (lines_.size() > 1 && line.starts_with("end ")) ended_ = true;
}

namespace {

// The reading of one body, line by line after the digest is found right.
class Reading {
 public:
  // Keeps a view only, so the lines must outlive the reading. They must number at least three,
  // with the version line first and the end line last, as ReadBulletin has made sure.
  explicit Reading(std::span<const std::string> lines) : lines_(lines) {}

  BulletinRead Read() {
    Bulletin bulletin;
    if (!Header(bulletin)) return Refused();
    std::size_t at = 2;
    std::map<std::string, bool> named;
    // The test on `at + 1` leaves out the end line, here and in the loop below.
    for (; at + 1 < lines_.size() && lines_[at].starts_with("b "); ++at) {
      number_ = at + 1;
      const std::vector<std::string> words = Words(lines_[at]);
      for (std::size_t i = 1; i < words.size(); ++i) {
        // Only the first dot parts call from address, so an address may have dots of its own.
        const std::size_t dot = words[i].find('.');
        SharedBoard board{words[i].substr(0, dot),
                          dot == std::string::npos ? "" : words[i].substr(dot + 1)};
        if (!IsSharedCall(board.call)) return Refused("not a call: " + board.call);
        // A dot with nothing after it is refused: a board without an address is written without
        // the dot.
        if (dot != std::string::npos && (board.address.empty() || !IsSharedAddress(board.address)))
          return Refused("not an address: " + board.address);
        // Marks the call as named and learns in one step whether it already was.
        if (std::exchange(named[board.call], true)) return Refused(board.call + " named twice");
        bulletin.boards.push_back(std::move(board));
      }
    }
    for (; at + 1 < lines_.size(); ++at) {
      number_ = at + 1;
      // A board line after the first route line is refused here too, so the table is complete
      // before any route refers to it.
      if (!lines_[at].starts_with("r ")) return Refused("neither boards nor paths");
      if (!Paths(lines_[at], bulletin)) return Refused();
    }
    // A wrong count is reported against the header, where the count stands.
    number_ = 2;
    if (static_cast<std::int64_t>(bulletin.paths.size()) != told_) {
      return Refused("it tells " + std::to_string(bulletin.paths.size()) + " paths, not " +
                     std::to_string(told_));
    }
    return {std::move(bulletin), ""};
  }

 private:
  // Without a reason of its own it gives the one Fail left in why_.
  BulletinRead Refused(std::string why = "") {
    return {std::nullopt, "line " + std::to_string(number_) + ": " + (why.empty() ? why_ : why)};
  }

  bool Fail(std::string why) {
    why_ = std::move(why);
    return false;
  }

  bool Header(Bulletin& bulletin) {
    number_ = 2;
    const std::vector<std::string> words = Words(lines_[1]);
    if (words.size() != 8 || words[0] != "from" || words[2] != "at" || words[4] != "paths" ||
        words[6] != "of") {
      return Fail("not the line that says whose paths these are");
    }
    if (!IsSharedCall(words[1])) return Fail("not a call: " + words[1]);
    bulletin.reporter = words[1];
    const std::optional<std::int64_t> made = ReadIsoStamp(words[3]);
    if (!made || *made < 0) return Fail("not a time: " + words[3]);
    bulletin.made = *made;
    const std::optional<std::int64_t> told = Whole<std::int64_t>(words[5]);
    const std::optional<std::int64_t> of = Whole<std::int64_t>(words[7]);
    if (!told || !of || *of < *told)
      return Fail("not a count of paths: " + words[5] + " of " + words[7]);
    told_ = *told;
    bulletin.of_paths = *of;
    return true;
  }

  bool Paths(const std::string& line, Bulletin& bulletin) {
    const std::vector<std::string> words = Words(line);
    if (words.size() < 3) return Fail("a route without paths");
    std::vector<std::uint32_t> route;
    for (std::size_t at = 0; at < words[1].size();) {
      std::uint64_t place = 0;
      if (!ReadNumber(words[1], at, place)) return Fail("not a route: " + words[1]);
      if (place >= bulletin.boards.size()) return Fail("a route through no board of the table");
      route.push_back(static_cast<std::uint32_t>(place));
    }
    if (route.size() < 2) return Fail("a route of one board");
    // Follows WriteBulletin: each line starts from the time the bulletin was made.
    std::int64_t reference = bulletin.made / 60;
    for (std::size_t i = 2; i < words.size(); ++i) {
      const std::string& token = words[i];
      std::size_t at = 0;
      std::uint64_t key_hash = 0;
      if (!ReadNumber(token, at, key_hash) || key_hash >= kKeyHashes) {
        return Fail("not a path: " + token);
      }
      SharedPath path;
      path.key_hash = static_cast<std::uint32_t>(key_hash);
      std::int64_t previous = reference;
      std::optional<std::int64_t> first;
      for (std::uint32_t board : route) {
        std::uint64_t value = 0;
        // The route says how many numbers must follow the key hash. Too few fail here, and
        // anything left over fails after the loop.
        if (!ReadNumber(token, at, value)) return Fail("not a path: " + token);
        SharedHop hop{board, std::nullopt};
        if (value > 0) {
          // Undoes the step up by one and the folding: "K" is 20, so 19 unfolds to -10.
          // ReadNumber's limit on letters keeps this sum well within 64 bits.
          const std::int64_t minute = previous + Unzigzag(value - 1);
          if (minute < 0 || minute > kLastMinute) return Fail("a stamp outside the calendar");
          hop.stamp = minute * 60;
          previous = minute;
          if (!first) first = minute;
        }
        path.hops.push_back(hop);
      }
      if (at != token.size()) return Fail("not a path: " + token);
      // The next path counts from this one's first stamp, not its last, as in AppendToken.
      if (first) reference = *first;
      bulletin.paths.push_back(std::move(path));
    }
    return true;
  }

  std::span<const std::string> lines_;
  std::size_t number_ = 0;
  std::string why_;
  std::int64_t told_ = 0;
};

}  // namespace

BulletinRead ReadBulletin(std::span<const std::string> lines) {
  auto refused = [](std::string why) { return BulletinRead{std::nullopt, std::move(why)}; };
  std::vector<std::string> trimmed;
  // Works on trimmed copies, so line ends changed on the way do not upset the digest.
  for (const std::string& line : lines) trimmed.emplace_back(TrimmedEnd(line));
  if (trimmed.empty() || !IsBulletinStart(trimmed[0])) return refused("no version line");
  if (trimmed.size() > kBulletinLinesMost) return refused("longer than any bulletin");
  const std::string version = trimmed[0].substr(kMark.size());
  // Compared as text and before the digest, since another version may lay out or check its lines
  // differently.
  if (version != std::to_string(kBulletinVersion)) {
    return refused("version " + version + ": this trackr-paths reads version " +
                   std::to_string(kBulletinVersion));
  }
  // Three lines are the least there can be, version, header and end; Reading takes the second
  // without looking.
  if (trimmed.size() < 3 || !trimmed.back().starts_with("end ")) {
    return refused("cut off before its end line");
  }
  const std::span<const std::string> told(trimmed.data(), trimmed.size() - 1);
  if (trimmed.back().substr(4) != Digest(told)) {
    return refused("damaged: its digest does not match its lines");
  }
  // Comes after the digest, so a line garbled on the way is reported as damage and not as an odd
  // character.
  for (std::size_t i = 0; i < trimmed.size(); ++i) {
    if (trimmed[i].size() > kBulletinWidth || !IsPlain(trimmed[i])) {
      return refused("line " + std::to_string(i + 1) + ": longer than " +
                     std::to_string(kBulletinWidth) + " characters, or not plain ASCII");
    }
  }
  return Reading(trimmed).Read();
}

}  // namespace paths
