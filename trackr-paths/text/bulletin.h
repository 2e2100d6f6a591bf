// A paths bulletin: the paths one board's mail took, told to the other boards as the body of a
// bulletin (SB PATHS @ AREA) that the network forwards like any other message. Plain ASCII in
// lines of at most 79 characters that each start with a letter, so that no board takes one for
// a command or a routing line; a version line first and a digest of the lines last, so that a
// body damaged on the way is refused whole. Each board is named once, in a table; a path is its
// route (table places) and a key hash and stamps, each stamp as minutes from the one before:
//
//   Trackr paths 1
//   from N0AAA at 2026-12-24T06:05:00Z paths 3 of 3
//   b N0AAA.#CT.CT.USA.NOAM N0CCC.#NJ.NJ.USA.NOAM N0BBB.#EPA.PA.USA.NOAM
//   r 10 jkIan6F ltJxX0
//   r 210 ylDaeEFH
//   end 74da2cbd28509419
//
// A number is a last digit 0-9 or A-Z (0 to 35) after letters a-z for the part above it (in base
// 26 with a-z as 1 to 26), so that numbers need no separators. A path is its key hash, then a
// number a hop: 0 for no stamp, else one more than its minutes from the stamp before, zigzag-coded
// (0, -1, 1, -2... as 0, 1, 2, 3...); a path's first stamp counts from the first stamp of the path
// before it on its line, the first of a line from the `at` minute. The end line holds the first
// 16 hexadecimal digits of the SHA-256 of the lines before it, each ended with LF.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "trackr-paths/text/routing.h"

namespace paths {

inline constexpr int kBulletinVersion = 1;
// A bulletin goes to PATHS, at whatever area the sysop names (SB PATHS @ AREA).
inline constexpr std::string_view kBulletinTo = "PATHS";
// A body is at most this many bytes, counted with a board message's CR LF line ends: the paths
// that do not fit are left out, and the header says how many were told of how many.
inline constexpr std::size_t kBulletinBytes = 8192;
inline constexpr std::size_t kBulletinWidth = 79;
// A message's key is told by a hash in [0, kKeyHashes): three characters at most. It only has to
// tell apart messages that took the same route in the same minutes.
inline constexpr std::uint32_t kKeyHashes = 26 * 26 * 36;
// What a reader takes of a body at most; a bulletin's body ends well within it.
inline constexpr std::size_t kBulletinLinesMost = 1024;

struct SharedBoard {
  std::string call;     // upper case
  std::string address;  // its hierarchical address; "" when not told
  bool operator==(const SharedBoard&) const = default;
};

struct SharedHop {
  std::uint32_t board = 0;            // its place in Bulletin::boards
  std::optional<std::int64_t> stamp;  // seconds UTC, a whole minute; none when not timed
  bool operator==(const SharedHop&) const = default;
};

struct SharedPath {
  std::uint32_t key_hash = 0;
  std::vector<SharedHop> hops;  // the origin first; two at least
  bool operator==(const SharedPath&) const = default;
};

struct Bulletin {
  std::string reporter;       // the board whose paths these are
  std::int64_t made = 0;      // seconds UTC
  std::int64_t of_paths = 0;  // the paths it had to tell, of which `paths` are told
  std::vector<SharedBoard> boards;
  std::vector<SharedPath> paths;
  bool operator==(const Bulletin&) const = default;
};

// A call a bulletin may name: 1 to 12 of A-Z, 0-9, "-" and "/", a letter or digit first.
bool IsSharedCall(std::string_view call);
inline constexpr const char* kSharedCallRule =
    "1 to 12 of A-Z, 0-9, - and /, a letter or digit first";

// A hop's stamp as a bulletin tells it: to the minute, and none for a hop stamped in local time
// (hours off by an unknown amount) or not at all.
std::optional<std::int64_t> SharedStamp(const RouteLine& hop);

std::uint32_t KeyHash(std::string_view key);

// What makes two paths one wherever they were seen, here or by the board of a bulletin: the
// message's key hash, and each hop's call and shared stamp.
using PathIdentity = std::array<std::uint8_t, 16>;
PathIdentity IdentityOf(const Path& path);
PathIdentity IdentityOf(const Bulletin& bulletin, const SharedPath& path);

// The bulletin of `paths` (oldest first, as the store gives them) from `reporter` at `made`. A
// path that does not pass the reporter is one its store kept as it came (a board adds its own
// routing line only when it sends a message on): it is told as having come on to the reporter,
// that hop not timed. Then every path of two hops or more that a bulletin can tell (IsSharedCall,
// and a line of its own wide enough for it), as many as fit in `bytes`. When not all fit, each
// route is told once before any is told twice, the newest paths first. Boards are placed by how
// often they are named, and their addresses (the newest of each) take the room the paths leave;
// the paths are grouped by route and ordered by time.
Bulletin MakeBulletin(std::span<const Path> paths, std::string_view reporter, std::int64_t made,
                      std::size_t bytes = kBulletinBytes);

// The body of `bulletin`, lines ended with LF, its paths in their order (consecutive paths of one
// route share a line). Throws std::invalid_argument for a bulletin that breaks the rules above:
// MakeBulletin never makes one.
std::string WriteBulletin(const Bulletin& bulletin);

// The bytes of a body with CR LF line ends.
std::size_t MessageBytes(std::string_view body);

// Whether `line` (trailing blanks and CR aside) is a bulletin's version line, of any version.
bool IsBulletinStart(std::string_view line);

// A bulletin's lines out of a message body, taken one by one: from a version line to the end
// line after it, trailing blanks and CR cut. Lines before the version line and after the end line
// are not kept, and no more than kBulletinLinesMost.
class BulletinLines {
 public:
  void Clear();
  void Take(std::string_view line, std::int64_t number);
  bool found() const { return !lines_.empty(); }
  std::int64_t first_line() const { return first_line_; }  // the version line's, in its file
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
  std::int64_t first_line_ = 0;
  bool ended_ = false;
};

// The bulletin of `lines`, its version line first, or why it is refused: another version, cut
// off before its end line, a digest that does not match (damaged on the way), or lines that do
// not keep the rules (each named by its place, the version line 1).
struct BulletinRead {
  std::optional<Bulletin> bulletin;
  std::string why;
};
BulletinRead ReadBulletin(std::span<const std::string> lines);

}  // namespace paths
