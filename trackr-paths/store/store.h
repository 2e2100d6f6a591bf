// The SQLite store of paths. What the report reads of it, and the ingest side that writes it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/sqlite.h"
#include "base/store_files.h"
#include "trackr-paths/store/message_reader.h"
#include "trackr-paths/text/routing.h"

namespace paths {

// Visits every path whose newest hop (else its ingest time) is at or after `since` (seconds,
// UTC; 0 for all), oldest first, and the unparsed lines recorded. Throws std::runtime_error
// naming the file when the store cannot be read.
void ForEachPath(const std::string& db, std::int64_t since,
                 const std::function<void(const Path&)>& visit);
std::vector<Unparsed> UnparsedLines(const std::string& db);

// The layout of the store's tables, kept in PRAGMA user_version.
constexpr int kStoreVersion = 1;
// How files are read into paths: a file read by another reading is read again. One more
// whenever the readers or the routing line parser change what they make of a file.
constexpr int kReaderVersion = 1;

using trackr::SqliteDatabase;
using trackr::SqliteStatement;

// The ingest's connection. Messages are kept by key, paths by key and the digest of their
// routing lines: the same message twice is one path, the same key by two paths is two paths
// of one message. What one file gives lands whole or not at all: each file is a savepoint in a
// transaction that is committed every few thousand paths and at Finish. Every failure raises
// std::runtime_error "OPERATION(DB): why".
class PathStore {
 public:
  // Opens the store, making it when missing (mode 0600), and its directory (mode 0700) with it;
  // a store of ours more open than 0600 (or its -wal or -shm) is tightened to it. A store of
  // a later layout than this program knows is refused, and so is a damaged one, before anything
  // is written to it.
  explicit PathStore(const std::string& db);
  // Whatever was not committed is rolled back.
  ~PathStore();
  PathStore(const PathStore&) = delete;
  PathStore& operator=(const PathStore&) = delete;

  void BeginFile();
  // Keeps what the file gave; commits when enough is pending.
  void EndFile();
  // Forgets what the file gave since BeginFile.
  void DropFile();
  // Commits everything pending.
  void Finish();

  // Whether the path is stored already: a duplicate, which needs no more reading.
  bool Known(const MessagePath& path);

  enum class Added { kNewMessage, kNewPath, kDuplicate };
  // Stores a path first seen at `seen` (seconds, UTC).
  Added Add(const MessagePath& path, std::int64_t seen);
  // Records a line that could not be read, once however often it is met again.
  void AddUnparsed(const Unparsed& unparsed);
  // A file that could not be read (line 0), or one read now whose earlier failure is forgotten.
  void SetUnreadable(const std::string& file, const std::string& why);
  void ClearUnreadable(const std::string& file);

  // A file as it stood when read: by its absolute path, size and modification time. One read
  // whole before, as it is now and by this reading, has nothing new to give.
  struct FileState {
    std::string path;
    std::int64_t size = 0;
    std::int64_t mtime_ns = 0;
  };
  bool ReadBefore(const FileState& file);
  void MarkRead(const FileState& file, std::int64_t now);

  // This board's paths stored since its last share (all of them before its first), oldest
  // first, for a bulletin; `through` is what RecordShare marks them shared by.
  std::vector<Path> PathsToShare(std::int64_t& through);
  // A share made at `made` (seconds, UTC), telling `told` of `of_paths` paths: the next
  // PathsToShare begins after `through`. Committed at once.
  void RecordShare(std::int64_t made, std::int64_t through, std::int64_t told,
                   std::int64_t of_paths);

  const std::string& path() const { return path_; }

 private:
  // Raises "check(DB): the store is damaged (...)" when SQLite's quick check finds a fault.
  void CheckIntact();
  [[noreturn]] void Fail(const std::string& operation) const;
  void Execute(const char* sql, const char* operation);
  SqliteStatement Prepare(const char* sql);
  void Step(SqliteStatement& statement, const char* operation);
  bool Found(SqliteStatement& statement, const char* operation);

  std::string path_;
  SqliteDatabase db_;
  SqliteStatement add_message_, add_path_, add_unparsed_, set_unreadable_, clear_unreadable_;
  SqliteStatement savepoint_, release_, roll_back_;
  SqliteStatement known_, read_before_, mark_read_;
  bool in_transaction_ = false;
  std::int64_t pending_ = 0;  // rows written since the last commit
};

using trackr::NewStoreUndo;

}  // namespace paths
