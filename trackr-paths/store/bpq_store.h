// LinBPQ's own message store, read-only: in the board's directory, Mail/m_NNNNNN.mes, one file a
// message, whose top lines are the routing lines it came with (the board writes its own only
// when it sends the message on), and the index DIRMES.SYS beside Mail/, one fixed record a
// message, which gives the sender, title and BID.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "trackr-paths/store/message_reader.h"

namespace paths {

struct BpqStoreLayout {
  std::string mail;   // the Mail directory
  std::string index;  // DIRMES.SYS; empty when there is none
};

// The store `dir` is part of, given as the board's directory (holding Mail/ and DIRMES.SYS, or
// Mail/ with message files in it) or as its Mail directory; nothing when it is neither.
std::optional<BpqStoreLayout> FindBpqStore(const std::string& dir);

// The fields of one index record that a path needs.
struct BpqRecord {
  std::int64_t number = 0;
  std::string sender, title, bid;
  std::string to;   // the "to" field, upper case
  bool b2 = false;  // the file is a B2 message: a header, an empty line, then the message
};

// Reads an index: its records in the file's order, or false when the file is no index this
// knows (one of the older layouts, or records that are not LinBPQ's). Records unused or without
// a number are left out; so is a part of a record at the end, where the board is writing the
// index anew. Raises ReadError.
bool ReadBpqIndex(const std::string& path, std::vector<BpqRecord>& records);

class BpqStoreReader {
 public:
  // Lists the messages: those of the index that have a file, else, where there is no index,
  // every m_*.mes file, by number. An index that cannot be read is added to `problems` (line 0)
  // and no message is listed: read without it, they would be known by other keys than the
  // index gives them.
  BpqStoreReader(const BpqStoreLayout& layout, std::vector<Unparsed>& problems);

  struct Entry {
    std::string file;
    std::uint64_t size = 0;
    BpqRecord record;  // number only when there is no index
  };
  const std::vector<Entry>& entries() const { return entries_; }

  // The message of one entry: its routing lines from its file, and its body where it may hold a
  // paths bulletin (MayHoldBulletin). Raises ReadError.
  static void Read(const Entry& entry, RawMessage& message);

 private:
  std::vector<Entry> entries_;
};

}  // namespace paths
