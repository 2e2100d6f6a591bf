#include "trackr-paths/store/bpq_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/ascii.h"
#include "base/retry.h"
#include "base/unique_fd.h"
#include "trackr-paths/store/stored_files.h"

namespace paths {

namespace {

namespace fs = std::filesystem;

constexpr char kMailDirectory[] = "Mail";
constexpr char kIndexName[] = "DIRMES.SYS";

// Where the fields of a record are. The board declares its record packed, of fixed-size fields
// only (its dates as 64-bit numbers whatever the platform's time_t), and writes it in the host's
// order: 308 bytes, little-endian on the boards it runs on. Measured on LinBPQ 6.0.25.
constexpr std::size_t kRecordSize = 308;
constexpr std::size_t kType = 0, kStatus = 1, kNumber = 2;
constexpr std::size_t kSender = 62, kTo = 69, kBid = 76, kTitle = 89, kFlags = 154;
constexpr std::size_t kSenderSize = 7, kToSize = 7, kBidSize = 13, kTitleSize = 61;
constexpr unsigned char kB2Message = 0x01;
// The first record holds the file's format in its status: 2 is this layout, which the board
// writes on every save; the older ones hold platform-sized dates.
constexpr unsigned char kCurrentFormat = 2;
constexpr std::int64_t kNumberLimit = 100000000;

bool HoldsMessageFiles(const fs::path& dir) {
  std::error_code error;
  for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    std::error_code type_error;
    if (StoredMessageNumber(it->path().filename().string()) >= 0 &&
        it->is_regular_file(type_error)) {
      return true;
    }
  }
  return false;
}

// `root` as the board's directory, its Mail directory named `mail`.
std::optional<BpqStoreLayout> BoardDirectory(const fs::path& root, const std::string& mail) {
  if (!IsDirectory(root / kMailDirectory)) return std::nullopt;
  if (IsFile(root / kIndexName)) return BpqStoreLayout{mail, (root / kIndexName).string()};
  if (HoldsMessageFiles(root / kMailDirectory)) return BpqStoreLayout{mail, ""};
  return std::nullopt;
}

// A C string field: up to its NUL.
std::string_view Field(const unsigned char* record, std::size_t at, std::size_t size) {
  const char* text = reinterpret_cast<const char*>(record + at);
  return std::string_view(text, strnlen(text, size));
}

std::int64_t Number(const unsigned char* record) {
  std::uint32_t value = 0;
  for (std::size_t i = 4; i-- > 0;) value = value << 8 | record[kNumber + i];
  return static_cast<std::int32_t>(value);
}

// A record as the board writes it: a message type of 0 (unused) or a capital letter, and a
// number from 0 up.
bool Plausible(const unsigned char* record) {
  const unsigned char type = record[kType];
  if (type != 0 && (type < 'A' || type > 'Z')) return false;
  const std::int64_t number = Number(record);
  return number >= 0 && number < kNumberLimit;
}

std::string MessageFile(const std::string& mail, std::int64_t number) {
  char name[32];
  std::snprintf(name, sizeof name, "/m_%06lld.mes", static_cast<long long>(number));
  return mail + name;
}

}  // namespace

std::optional<BpqStoreLayout> FindBpqStore(const std::string& dir) {
  const fs::path root(dir);
  if (auto layout = BoardDirectory(root, (root / kMailDirectory).string())) return layout;
  fs::path mail = fs::absolute(root).lexically_normal();
  if (!mail.has_filename()) mail = mail.parent_path();
  if (mail.filename() != kMailDirectory) return std::nullopt;
  return BoardDirectory(mail.parent_path(), dir);
}

bool ReadBpqIndex(const std::string& path, std::vector<BpqRecord>& records) {
  trackr::UniqueFd fd(
      trackr::RetryOnEintr([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }));
  if (!fd.valid()) throw ReadFailure("open");
  records.clear();
  std::vector<unsigned char> block(kRecordSize * 256);
  off_t offset = 0;
  bool first = true;
  for (;;) {
    // Whole records only: the board writes the index anew from its start on every change, so a
    // part of a record at the end is one still being written.
    std::size_t have = 0;
    while (have < block.size()) {
      ssize_t got = trackr::RetryOnEintr([&] {
        return ::pread(fd.get(), block.data() + have, block.size() - have,
                       offset + static_cast<off_t>(have));
      });
      if (got < 0) throw ReadFailure("read");
      if (got == 0) break;
      have += static_cast<std::size_t>(got);
    }
    const std::size_t whole = have / kRecordSize * kRecordSize;
    for (std::size_t at = 0; at < whole; at += kRecordSize) {
      const unsigned char* record = block.data() + at;
      if (std::exchange(first, false)) {
        if (record[kType] != 0 || record[kStatus] != kCurrentFormat) return false;
        continue;
      }
      if (!Plausible(record)) {
        records.clear();
        return false;
      }
      // The board itself passes over a record of type 0 or number 0.
      const std::int64_t number = Number(record);
      if (record[kType] == 0 || number == 0) continue;
      BpqRecord read;
      read.number = number;
      // The board cuts a sender at an "@" when it loads its index.
      std::string_view sender = Field(record, kSender, kSenderSize);
      read.sender = trackr::AsciiUpperCase(sender.substr(0, sender.find('@')));
      read.to = trackr::AsciiUpperCase(Field(record, kTo, kToSize));
      read.title = Trimmed(Field(record, kTitle, kTitleSize));
      // Upper case, as an export's send line is read: the same message, the same key.
      read.bid = trackr::AsciiUpperCase(Field(record, kBid, kBidSize));
      read.b2 = (record[kFlags] & kB2Message) != 0;
      records.push_back(std::move(read));
    }
    if (have < block.size()) return true;
    offset += static_cast<off_t>(whole);
  }
}

BpqStoreReader::BpqStoreReader(const BpqStoreLayout& layout, std::vector<Unparsed>& problems) {
  if (!layout.index.empty()) {
    std::vector<BpqRecord> records;
    try {
      if (!ReadBpqIndex(layout.index, records)) {
        problems.push_back({layout.index, 0, "not a LinBPQ index this reads"});
        return;
      }
    } catch (const std::exception& error) {
      problems.push_back({layout.index, 0, error.what()});
      return;
    }
    AddIndexedEntries(
        records, [&](std::int64_t number) { return MessageFile(layout.mail, number); }, entries_);
    return;
  }
  std::error_code error;
  AddListedEntries(layout.mail, entries_, error);
  if (error) problems.push_back({layout.mail, 0, "list: " + error.message()});
  std::sort(entries_.begin(), entries_.end(),
            [](const Entry& a, const Entry& b) { return a.record.number < b.record.number; });
}

void BpqStoreReader::Read(const Entry& entry, RawMessage& message) {
  // A B2 message's header ends at its first empty line; the routing lines open what follows,
  // where the board's export starts.
  ReadStoredEntry(entry, entry.record.b2, message);
}

}  // namespace paths
