#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "callbookd/store.h"

namespace callbookd {

enum class SourceKind {
  kCsv,          // first line "call,first_name", then one call and name a line
  kUlsEntities,  // FCC ULS EN.dat: call sign in field 5, first name in field 9
  kUlsHeaders,   // FCC ULS HD.dat: licence status in field 6, "A" for active
};

struct BadLine {
  std::uint64_t number = 0;  // from 1
  std::string why;           // "no call sign"
};

struct SourceReport {
  std::string path;
  SourceKind kind = SourceKind::kCsv;
  std::uint64_t loaded = 0;              // call signs stored; for HD.dat, active licences read
  std::uint64_t bad = 0;                 // malformed lines skipped
  std::vector<BadLine> first_bad_lines;  // the first few
  std::uint64_t inactive = 0;            // EN.dat records skipped for want of an active licence
  bool filtered = false;                 // an HD.dat was given, so EN.dat records needed a licence
};

struct ImportReport {
  std::vector<SourceReport> sources;  // in the order given
  std::uint64_t loaded = 0;           // call signs stored, all sources together
  std::uint64_t bad = 0;
};

// Loads the sources into the store in one transaction: all land, or an exception leaves the
// store as it was. Each source is recognised by its first line; HD.dat files are read before
// the rest wherever they stand. With `progress` set, a "\r"-updated line count goes there
// every 100000 lines.
ImportReport Import(Store& store, const std::vector<std::string>& sources, std::ostream* progress);

// How many bad lines a report names by number, per source.
inline constexpr std::size_t kBadLinesNamed = 5;

// One line per source, each followed by a line for each of its first bad lines ("  line 7: no
// call sign") and how many more there were, then the total, each ended by "\n".
std::string FormatReport(const ImportReport& report);

}  // namespace callbookd
