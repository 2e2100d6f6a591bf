#include "trackr-paths/store/fbb_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "base/ascii.h"
#include "base/retry.h"
#include "base/unique_fd.h"
#include "trackr-paths/store/stored_files.h"

namespace paths {

namespace {

namespace fs = std::filesystem;

// Where the fields of a record are. Measured on Debian's fbb 7.0.11 for amd64, whose longs are
// eight bytes: 222-byte records. The package's documentation (fmtdirme.htm) gives the layout
// with four-byte longs: 194 bytes.
struct RecordLayout {
  std::size_t size;
  std::size_t number, number_size;
  std::size_t sender, title, bid;
};
constexpr RecordLayout kLayouts[] = {
    {222, 2, 8, 74, 101, 88},
    {194, 2, 4, 62, 89, 76},
};
// The "to" field (desti) follows the sender in both.
constexpr std::size_t kSenderSize = 7, kToSize = 7, kTitleSize = 61, kBidSize = 13;
// The records looked at to tell the layouts apart.
constexpr std::size_t kRecordsChecked = 64;

// The index beside a mail directory: lower case as Linux fbb writes it, upper case as DOS did.
std::string IndexIn(const fs::path& dir) {
  for (const char* name : {"dirmes.sys", "DIRMES.SYS"}) {
    if (IsFile(dir / name)) return (dir / name).string();
  }
  return {};
}

bool HoldsMailDirectories(const fs::path& dir) {
  for (int digit = 0; digit < 10; ++digit) {
    if (IsDirectory(dir / ("mail" + std::to_string(digit)))) return true;
  }
  return false;
}

// A C string field: up to its NUL, without trailing blanks.
std::string Field(const unsigned char* record, std::size_t at, std::size_t size) {
  const char* text = reinterpret_cast<const char*>(record + at);
  std::size_t length = strnlen(text, size);
  while (length > 0 && text[length - 1] == ' ') --length;
  return std::string(text, length);
}

std::int64_t Number(const unsigned char* record, const RecordLayout& layout) {
  std::uint64_t value = 0;
  for (std::size_t i = layout.number_size; i-- > 0;) value = value << 8 | record[layout.number + i];
  if (layout.number_size == 4) return static_cast<std::int32_t>(value);
  return static_cast<std::int64_t>(value);
}

// A record as fbb writes it: a message type of 0 (unused) or a capital letter, and a number
// from 0 up (the first record holds the last number given).
bool Plausible(const unsigned char* record, const RecordLayout& layout) {
  const unsigned char type = record[0];
  if (type != 0 && (type < 'A' || type > 'Z')) return false;
  std::int64_t number = Number(record, layout);
  return number >= 0 && number < 100000000;
}

std::string MessageFile(const std::string& mail, std::int64_t number) {
  char name[32];
  std::snprintf(name, sizeof name, "/mail%d/m_%06lld.mes", static_cast<int>(number % 10),
                static_cast<long long>(number));
  return mail + name;
}

}  // namespace

std::optional<FbbStoreLayout> FindFbbStore(const std::string& dir) {
  const fs::path root(dir);
  if (HoldsMailDirectories(root / "var" / "mail")) {
    return FbbStoreLayout{(root / "var" / "mail").string(), IndexIn(root / "var")};
  }
  if (HoldsMailDirectories(root / "mail")) {
    return FbbStoreLayout{(root / "mail").string(), IndexIn(root)};
  }
  if (HoldsMailDirectories(root)) {
    fs::path mail = fs::absolute(root).lexically_normal();
    if (!mail.has_filename()) mail = mail.parent_path();
    return FbbStoreLayout{dir, IndexIn(mail.parent_path())};
  }
  return std::nullopt;
}

bool ReadFbbIndex(const std::string& path, std::vector<FbbRecord>& records) {
  trackr::UniqueFd fd(
      trackr::RetryOnEintr([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }));
  if (!fd.valid()) throw ReadFailure("open");
  struct stat info;
  if (::fstat(fd.get(), &info) != 0) throw ReadFailure("stat");
  const auto size = static_cast<std::size_t>(info.st_size);

  // The layout is told by the records themselves: the size must hold whole ones, and the first
  // ones must look like fbb's.
  std::vector<unsigned char> start(std::min<std::size_t>(size, kRecordsChecked * 222));
  ssize_t got_start =
      trackr::RetryOnEintr([&] { return ::pread(fd.get(), start.data(), start.size(), 0); });
  if (got_start < 0) throw ReadFailure("read");
  if (static_cast<std::size_t>(got_start) != start.size()) throw ReadError("read: shortened");
  const RecordLayout* layout = nullptr;
  for (const RecordLayout& candidate : kLayouts) {
    if (size == 0 || size % candidate.size != 0) continue;
    bool plausible = true;
    for (std::size_t at = 0; at + candidate.size <= start.size(); at += candidate.size) {
      plausible = plausible && Plausible(start.data() + at, candidate);
    }
    if (plausible) {
      layout = &candidate;
      break;
    }
  }
  if (layout == nullptr) return false;

  records.clear();
  std::vector<unsigned char> block(layout->size * 256);
  std::size_t offset = 0;
  bool first = true;
  while (offset < size) {
    const std::size_t want = std::min(block.size(), size - offset);
    ssize_t got = trackr::RetryOnEintr(
        [&] { return ::pread(fd.get(), block.data(), want, static_cast<off_t>(offset)); });
    if (got < 0) throw ReadFailure("read");
    if (got == 0) break;  // shortened while read: what is there is taken
    const std::size_t whole = static_cast<std::size_t>(got) / layout->size * layout->size;
    if (whole == 0) break;
    for (std::size_t at = 0; at < whole; at += layout->size) {
      const unsigned char* record = block.data() + at;
      // The first record only holds the last number given; a type of 0 marks one unused.
      if (std::exchange(first, false) || record[0] == 0) continue;
      FbbRecord read;
      read.number = Number(record, *layout);
      if (read.number <= 0) continue;
      read.sender = Field(record, layout->sender, kSenderSize);
      read.to = trackr::AsciiUpperCase(Field(record, layout->sender + kSenderSize, kToSize));
      read.title = Field(record, layout->title, kTitleSize);
      read.bid = Field(record, layout->bid, kBidSize);
      records.push_back(std::move(read));
    }
    offset += whole;
  }
  return true;
}

FbbStoreReader::FbbStoreReader(const FbbStoreLayout& layout, std::vector<Unparsed>& problems) {
  bool indexed = false;
  if (!layout.index.empty()) {
    std::vector<FbbRecord> records;
    try {
      indexed = ReadFbbIndex(layout.index, records);
      if (!indexed) problems.push_back({layout.index, 0, "not an fbb index this reads"});
    } catch (const std::exception& error) {
      problems.push_back({layout.index, 0, error.what()});
    }
    AddIndexedEntries(
        records, [&](std::int64_t number) { return MessageFile(layout.mail, number); }, entries_);
  }
  if (indexed) return;
  for (int digit = 0; digit < 10; ++digit) {
    // A mail directory that is missing or cannot be listed holds no message to read.
    std::error_code error;
    AddListedEntries((fs::path(layout.mail) / ("mail" + std::to_string(digit))).string(), entries_,
                     error);
  }
  std::sort(entries_.begin(), entries_.end(),
            [](const Entry& a, const Entry& b) { return a.record.number < b.record.number; });
}

void FbbStoreReader::Read(const Entry& entry, RawMessage& message) {
  ReadStoredEntry(entry, /*header=*/false, message);
}

}  // namespace paths
