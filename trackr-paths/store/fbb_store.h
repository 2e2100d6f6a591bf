// Debian fbb's own message store, read-only: one file a message, <mail>/mailN/m_NNNNNN.mes (N
// the number's last digit), whose top lines are the routing lines the message came with (the
// board adds its own only when it sends the message on), and the index dirmes.sys beside the
// mail directory, one record a message, which gives the sender, title and BID.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "trackr-paths/store/message_reader.h"

namespace paths {

struct FbbStoreLayout {
  std::string mail;   // the directory of mail0 ... mail9
  std::string index;  // dirmes.sys; empty when there is none
};

// The store `dir` is part of, given as the board's tree (holding var/), its var directory
// (holding dirmes.sys and mail/) or its mail directory (holding mail0 ... mail9); nothing when
// it is none of them.
std::optional<FbbStoreLayout> FindFbbStore(const std::string& dir);

// The fields of one index record that a path needs.
struct FbbRecord {
  std::int64_t number = 0;
  std::string sender, title, bid;
  std::string to;  // the "to" field (desti), upper case
};

// Reads an index: its records in the file's order, or false when the file is no index this
// knows (neither the 64-bit build's 222-byte records nor the documented 194-byte ones). Raises
// ReadError.
bool ReadFbbIndex(const std::string& path, std::vector<FbbRecord>& records);

class FbbStoreReader {
 public:
  // Lists the messages: those of the index that have a file, else every m_*.mes file, by
  // number. An index that cannot be read is added to `problems` (line 0) and the files are
  // read without it.
  FbbStoreReader(const FbbStoreLayout& layout, std::vector<Unparsed>& problems);

  struct Entry {
    std::string file;
    std::uint64_t size = 0;
    FbbRecord record;  // number only when there is no index
  };
  const std::vector<Entry>& entries() const { return entries_; }

  // The message of one entry: its routing lines from its file, and its body where it may hold a
  // paths bulletin (MayHoldBulletin). Raises ReadError.
  static void Read(const Entry& entry, RawMessage& message);

 private:
  std::vector<Entry> entries_;
};

}  // namespace paths
