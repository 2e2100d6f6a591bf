// The SQLite store of paths. What the report reads of it, and the ingest side that writes it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/sqlite.h"
#include "base/store_files.h"
#include "trackr-paths/store/fingerprints.h"
#include "trackr-paths/store/hops.h"
#include "trackr-paths/store/message_reader.h"
#include "trackr-paths/text/routing.h"

namespace paths {

// Visits every path whose newest hop (else its ingest time) is at or after `since` (seconds,
// UTC; 0 for all), oldest first, and the unparsed lines recorded. A hop gives the station, its
// address, the stamp, the zone and the anomalies of its routing line (see hops.h). Throws
// std::runtime_error naming the file when the store cannot be read, is damaged or is of
// another layout.
void ForEachPath(const std::string& db, std::int64_t since,
                 const std::function<void(const Path&)>& visit);
std::vector<Unparsed> UnparsedLines(const std::string& db);

// The layout of the store's tables, kept in PRAGMA user_version. Layout 1 (the routing lines
// kept as text) is converted when an ingest opens it.
constexpr int kStoreVersion = 2;
// How files are read into paths: a file read by another reading is read again. One more
// whenever the readers or the routing line parser change what they make of a file.
constexpr int kReaderVersion = 2;
// Rows written between commits (see PathStore).
constexpr std::int64_t kRowsPerCommit = 200000;

using trackr::SqliteDatabase;
using trackr::SqliteStatement;

// The ingest's connection. Paths are kept by the message's key and the digest of their routing
// lines: the same message twice is one path, the same key by two paths is two paths of
// one message. What the store holds is known from memory (a set of keys and one of paths,
// read from the store when first asked), so the tables need no index of their own for it and
// only grow at their end.
//
// What one file gives lands whole or not at all: the transaction is committed only between
// files, once `rows_per_commit` rows are pending and at Finish, so a process killed at any
// point leaves every file stored whole or not at all. Every failure raises std::runtime_error
// "OPERATION(DB): why".
class PathStore {
 public:
  // Opens the store, making it when missing (mode 0600), and its directory (mode 0700) with it;
  // a store of ours more open than 0600 (or its -wal or -shm) is tightened to it. One of layout
  // 1 is converted to this layout, its paths kept (converted() says how many). A store of a
  // later layout than this program knows is refused, and so is a damaged one, before anything
  // is written to it.
  explicit PathStore(const std::string& db, std::int64_t rows_per_commit = kRowsPerCommit);
  // Whatever was not committed is rolled back.
  ~PathStore();
  PathStore(const PathStore&) = delete;
  PathStore& operator=(const PathStore&) = delete;

  // The paths of a layout-1 store converted when it was opened; none when it was of this one.
  std::optional<std::int64_t> converted() const { return converted_; }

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
  // Stores a path first seen at `seen` (seconds, UTC), with its hops as parsed; `reported_by`
  // is the board that reported it, empty for what this board saw itself.
  Added Add(const MessagePath& path, std::int64_t seen, std::string_view reported_by = {});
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

  const std::string& path() const { return path_; }

 private:
  // The last id of each table that only grows: what a dropped file is cut back to.
  struct Marks {
    std::int64_t path = 0, station = 0, unparsed = 0;
    bool operator==(const Marks&) const = default;
  };

  // Raises "check(DB): the store is damaged (...)" when SQLite's quick check finds a fault.
  void CheckIntact();
  void Convert();
  void PrepareStatements();
  void ReadMarks();
  void LoadStations();
  void LoadKnown();
  void Look(const MessagePath& path);
  std::int64_t StationOf(const RouteLine& hop);
  [[noreturn]] void Fail(const std::string& operation) const;
  void Execute(const char* sql, const char* operation);
  SqliteStatement Prepare(const char* sql);
  void Step(SqliteStatement& statement, const char* operation);
  bool Found(SqliteStatement& statement, const char* operation);
  std::int64_t Single(const char* sql);

  std::string path_;
  std::int64_t rows_per_commit_;
  SqliteDatabase db_;
  SqliteStatement add_path_, add_paths_, add_station_, add_unparsed_, last_unparsed_;
  SqliteStatement set_unreadable_, clear_unreadable_, read_before_, mark_read_;
  SqliteStatement drop_paths_, drop_stations_, drop_unparsed_;
  bool in_transaction_ = false;
  std::int64_t pending_ = 0;  // rows written since the last commit
  std::optional<std::int64_t> converted_;

  Marks last_;        // as the connection sees the tables now
  Marks file_start_;  // at BeginFile

  // The stations by the hash of call and address ("CALL\0ADDRESS"), all of them, read at the
  // start.
  FingerprintTable<Hash128, std::int64_t> stations_;
  std::string station_key_;  // reused for each look-up
  // The messages by the hash of their key, and the paths by that of key and digest; read when
  // first needed (a run whose files are all unchanged needs neither). A message is known by
  // half its hash: one taken for another by chance makes a new message counted as a new path,
  // no more; a path taken for another would be lost.
  bool known_loaded_ = false;
  FingerprintTable<std::uint64_t, NoValue> messages_;
  FingerprintTable<Hash128, NoValue> paths_;
  // The last path looked for.
  struct Looked {
    bool valid = false;
    std::string key_text;
    PathDigest digest{};
    Hash128 key, fingerprint;
    bool new_message = false, known = false;
  } looked_;
  HopWriter hops_;

  // Paths counted in last_ but not written yet: the table's rows end at written_.
  static constexpr std::size_t kPathsPerInsert = 64;
  struct Waiting {
    std::string key, sender, title, reported_by, hops;
    PathDigest digest{};
    std::int64_t newest = 0, seen = 0;
  };
  void WriteWaiting();
  std::array<Waiting, kPathsPerInsert> waiting_;
  std::size_t waiting_count_ = 0;
  std::int64_t written_ = 0;
};

using trackr::NewStoreUndo;

}  // namespace paths
