#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/sqlite.h"
#include "base/store_files.h"
#include "callbookd/name_source.h"

namespace callbookd {

using trackr::SqliteDatabase;
using trackr::SqliteStatement;

// The callbook database: one SQLite table of call signs (kept upper case) and first names.
// Failures raise std::runtime_error naming the operation and the database path. A database of
// ours more open than 0600 (or its -wal or -shm) is tightened to it when opened.
class Store : public NameSource {
 public:
  enum class OpenMode {
    kCreate,    // the import: a missing database is made, 0600, in directories made 0700
    kExisting,  // the service: a missing database is a mistake worth reporting
  };

  explicit Store(const std::string& path, OpenMode mode = OpenMode::kCreate);
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // One query of the database for each lookup.
  std::optional<std::string> FirstName(std::string_view call) override;

  // Every call sign and first name as stored, in no particular order, until `visit` returns
  // false; false then. Reads one snapshot of the database.
  bool ForEachEntry(const std::function<bool(std::string_view call, std::string_view name)>& visit);

  // A number that changes whenever another connection (an import) has changed the database
  // since it was last read, and only then (PRAGMA data_version).
  std::int64_t DataVersion();

  const std::string& path() const { return path_; }

  // Whether the path names another file than the one open, as after `mv new.db callbook.db`.
  // A path that names nothing is no replacement: the open database goes on answering.
  bool Replaced() const;
  // Closes the database and opens the file the path names now; false, with the open one kept,
  // while another connection's reading keeps its write-ahead log from being emptied. Raises
  // when the new file cannot be opened: the store is closed then, its reads raise the same, and
  // it is Replaced() whenever the path names a file, until a Reopen succeeds.
  bool Reopen();

  // One all-or-nothing bulk write: every Put lands with Commit, or none does when the batch is
  // destroyed uncommitted. Synchronous writes are off for its duration; the database is put in
  // WAL mode so the service can go on reading while an import runs.
  class Batch {
   public:
    explicit Batch(Store& store);
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

    // Stores the call upper case; an existing entry for it is replaced.
    void Put(std::string_view call, std::string_view first_name);
    void Commit();

   private:
    Store& store_;
    SqliteStatement insert_;
    std::string call_buffer_;  // reused, so a million Puts cost no allocations
    bool open_ = false;
  };

 private:
  void Open(OpenMode mode);
  void Close();
  // Raises what the last open raised, on a store that is closed.
  void MustBeOpen() const;
  void Execute(const char* sql, const std::string& operation);
  SqliteStatement Prepare(const char* sql);

  std::string path_;
  SqliteDatabase db_;
  SqliteStatement lookup_;
  SqliteStatement data_version_;
  std::string open_error_;
  // The file open, by device and inode, for Replaced().
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

// A name the service may hand out: not empty, and no control byte (00h-1Fh, 7Fh), which would
// end up in the board's replies. Bytes 80h-FFh are letters of other alphabets.
bool IsFirstName(std::string_view name);

using trackr::NewStoreUndo;

}  // namespace callbookd
