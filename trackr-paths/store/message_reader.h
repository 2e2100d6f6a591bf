// Messages as boards hand them over, read one at a time in constant memory: a board export or
// Trackr input file, and what a message gives the store (its key, its routing lines, their
// digest). The boards' own message stores are read into the same RawMessage: Debian fbb's by
// fbb_store.h, LinBPQ's by bpq_store.h.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/end_line.h"
#include "trackr-paths/store/file_lines.h"
#include "trackr-paths/text/bulletin.h"
#include "trackr-paths/text/routing.h"

namespace paths {

struct NumberedLine {
  std::int64_t number = 0;  // in its file, from 1
  std::string text;
};

// One message as read, before its routing lines are parsed.
struct RawMessage {
  std::int64_t line = 0;  // its send line; 0 where there is none (a file of a board's store)
  std::string sender;     // upper case, without "@BOARD"
  std::string title;
  std::string bid;                    // from the send line or a store's index; may be empty
  std::string to;                     // the same; "" where neither says
  std::vector<NumberedLine> routing;  // the R: lines at its top, the newest (top) first
  BulletinLines bulletin;             // a paths bulletin in its body, where it may hold one
};

// Whether a message to `to` ("" where nothing says) may hold a paths bulletin: every one is
// addressed to PATHS, at whatever area.
bool MayHoldBulletin(std::string_view to);

// The lines of one message of a board's store, its file `file`: the routing lines that open it
// (after its header, where `header` says it has one: a header ends at its first empty line),
// and the body where it may be a paths bulletin's. The index's fields in `message` stay.
void ReadStoredMessageLines(const std::string& file, bool header, RawMessage& message);

// Something of a file that could not be read as a message, by line.
struct ReadProblem {
  std::int64_t line = 0;
  std::string why;
};

// A board export or Trackr input: send line, title, the routing lines, the rest up to an end
// line (IsEndLine); CR LF, LF alone tolerated, a Ctrl-Z ends the data.
class ExportReader {
 public:
  // Raises ReadError.
  explicit ExportReader(const std::string& path) : lines_(path) {}

  // The next whole message; false at the end of the data. Lines outside a message and a last
  // message cut off before its "/EX" are added to `problems`. Raises ReadError.
  bool Next(RawMessage& message, std::vector<ReadProblem>& problems);

  std::uint64_t consumed() const { return lines_.consumed(); }

 private:
  FileLines lines_;
};

// The send line's parts, or false when `line` is no send line ("SP TO @ AT < FROM $BID": its
// first word S, SP, SB or ST in any case, a "<" and a call after it). TO is upper case, without
// "@AT".
bool ReadSendLine(std::string_view line, std::string& sender, std::string& bid);
bool ReadSendLine(std::string_view line, std::string& sender, std::string& bid, std::string& to);

// The line that ends a message is Trackr's (base/end_line.h): both split an export alike.
using trackr::IsEndLine;

// A routing line as kept: without the blanks and control bytes at its end.
std::string_view Trimmed(std::string_view line);

using PathDigest = std::array<std::uint8_t, 16>;

// What the store keeps of one message's path.
struct MessagePath {
  std::string key;  // the BID, else "~" and 24 hexadecimal digits of a digest
  std::string sender;
  std::string title;
  std::string lines;            // the routing lines as written (trimmed), top first, "\n" between
  PathDigest digest{};          // of `lines`: with the key, what makes a path the same path
  std::vector<RouteLine> hops;  // the routing lines that parse, top first
  std::int64_t newest = 0;      // the newest hop's stamp: the first from the top that has one
  bool has_newest = false;
};

// The digest of a path's routing lines, as MessagePath keeps them.
PathDigest DigestOf(std::string_view lines);

// What identifies a message's path, read without parsing its routing lines: the key is the
// first "$:" BID of its routing lines from the top, else the message's own BID, else a digest of
// sender, title and routing lines; the digest is of the routing lines. Hops and newest are left
// for ReadHops. The second form reuses `path`'s room.
MessagePath KeyOf(const RawMessage& message);
void KeyOf(const RawMessage& message, MessagePath& path);

// Parses the routing lines into `path` (hops, newest); each one that does not parse is added to
// `unparsed`, named by `file`.
void ReadHops(const RawMessage& message, const std::string& file, MessagePath& path,
              std::vector<Unparsed>& unparsed);

// KeyOf and ReadHops.
MessagePath PathOf(const RawMessage& message, const std::string& file,
                   std::vector<Unparsed>& unparsed);

}  // namespace paths
