// What the boards' own stores have in common: one file a message, m_NNNNNN.mes, listed by the
// board's index where it has one, else by the directory, and read from its routing lines on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "trackr-paths/store/message_reader.h"

namespace paths {

// Without raising: a path that cannot be looked at is neither.
bool IsDirectory(const std::filesystem::path& path);
bool IsFile(const std::filesystem::path& path);

// The number of a message file's name, m_NNNNNN.mes, or -1 for any other name.
std::int64_t StoredMessageNumber(const std::string& name);

// The size of `file` when it is a regular file; nothing when it is not, or is not there.
std::optional<std::uint64_t> RegularFileSize(const std::string& file);

// A message file found by listing a directory.
struct ListedFile {
  std::string file;
  std::uint64_t size = 0;
  std::int64_t number = 0;  // by its name
};
// The message files of `dir`, in the listing's order; why the listing stopped, if it did, in
// `error`.
std::vector<ListedFile> ListMessageFiles(const std::string& dir, std::error_code& error);

// A store reader's entries (`file`, `size`, and a `record` with its `number` and fields) for the
// index's records, in their order, each whose file `file_of(number)` is there: a record without
// its file is a message the board has deleted meanwhile.
template <typename Entry, typename Record, typename FileOf>
void AddIndexedEntries(std::vector<Record>& records, FileOf file_of, std::vector<Entry>& entries) {
  for (Record& record : records) {
    Entry entry;
    entry.file = file_of(record.number);
    const std::optional<std::uint64_t> size = RegularFileSize(entry.file);
    if (!size) continue;
    entry.size = *size;
    entry.record = std::move(record);
    entries.push_back(std::move(entry));
  }
}

// The same for the message files of `dir`, which only their names number.
template <typename Entry>
void AddListedEntries(const std::string& dir, std::vector<Entry>& entries, std::error_code& error) {
  for (ListedFile& listed : ListMessageFiles(dir, error)) {
    Entry entry;
    entry.file = std::move(listed.file);
    entry.size = listed.size;
    entry.record.number = listed.number;
    entries.push_back(std::move(entry));
  }
}

// The message of one entry: the index's fields, then its routing lines and, where it may hold a
// paths bulletin, its body (ReadStoredMessageLines). Raises ReadError.
template <typename Entry>
void ReadStoredEntry(const Entry& entry, bool header, RawMessage& message) {
  message.sender = entry.record.sender;
  message.title = entry.record.title;
  message.bid = entry.record.bid;
  message.to = entry.record.to;
  ReadStoredMessageLines(entry.file, header, message);
}

}  // namespace paths
