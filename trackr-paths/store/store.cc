#include "trackr-paths/store/store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "base/store_files.h"
#include "base/unique_fd.h"
#include "trackr-paths/text/route_line.h"

namespace paths {

namespace {

// A report or another ingest holding the store waits this long before failing.
constexpr int kBusyTimeoutMs = 10000;
// Rows written between commits: each commit may empty the write-ahead log into the store,
// which syncs it, so they are few; a power cut loses no more than the last of them.
constexpr std::int64_t kRowsPerCommit = 200000;
// The page cache, in KiB (a negative cache_size): the indexes of a million lines fit, and the
// ingest stays well under 64 MiB.
constexpr const char* kCacheSize = "PRAGMA cache_size=-24576";

constexpr const char* kSchema =
    "CREATE TABLE messages("
    "  key TEXT PRIMARY KEY,"
    "  sender TEXT NOT NULL,"
    "  title TEXT NOT NULL,"
    "  first_seen INTEGER NOT NULL) WITHOUT ROWID;"
    // newest: the newest hop's stamp, else the ingest time; what the since filter reads.
    // lines: the routing lines as written, top first, one a line.
    "CREATE TABLE paths("
    "  id INTEGER PRIMARY KEY,"
    "  key TEXT NOT NULL,"
    "  digest BLOB NOT NULL,"
    "  newest INTEGER NOT NULL,"
    "  seen INTEGER NOT NULL,"
    "  lines TEXT NOT NULL);"
    "CREATE UNIQUE INDEX paths_by_message ON paths(key, digest);"
    "CREATE INDEX paths_by_newest ON paths(newest);"
    // line 0: the whole file could not be read, text says why.
    "CREATE TABLE unparsed("
    "  file TEXT NOT NULL,"
    "  line INTEGER NOT NULL,"
    "  text TEXT NOT NULL,"
    "  PRIMARY KEY(file, line, text)) WITHOUT ROWID;"
    // The files read whole, as they were then; reader: the kReaderVersion that read them.
    "CREATE TABLE files("
    "  path TEXT PRIMARY KEY,"
    "  size INTEGER NOT NULL,"
    "  mtime_ns INTEGER NOT NULL,"
    "  reader INTEGER NOT NULL,"
    "  read_at INTEGER NOT NULL) WITHOUT ROWID;";
// Each share of this board's paths: through, the last path it took in (by id); told, the paths
// its bulletin told of the of_paths it had. A table older stores gain: readers that know it not
// pass it by.
constexpr const char* kShares =
    "CREATE TABLE IF NOT EXISTS shares("
    "  made INTEGER NOT NULL,"
    "  through INTEGER NOT NULL,"
    "  told INTEGER NOT NULL,"
    "  of_paths INTEGER NOT NULL);";

// The hops of a path's routing lines as stored (top first), origin first; lines that do not
// parse are the unparsed table's.
void ReadStoredHops(std::string_view lines, std::vector<RouteLine>& hops) {
  hops.clear();
  while (!lines.empty()) {
    std::size_t cut = lines.rfind('\n');
    std::string_view line = cut == std::string_view::npos ? lines : lines.substr(cut + 1);
    lines = cut == std::string_view::npos ? std::string_view() : lines.substr(0, cut);
    if (std::optional<RouteLine> hop = ParseRouteLine(line)) hops.push_back(std::move(*hop));
  }
}

// Why the ingest cannot write the store, asked of the system: SQLite's last system error is that
// of its fallback (a read-only open after the writable one failed), not the cause. The
// directory is asked first, as the store's -wal and -shm are made there. Nothing when both
// may be written.
std::optional<std::string> WriteBlocked(const std::string& path) {
  std::filesystem::path dir = std::filesystem::path(path).parent_path();
  if (dir.empty()) dir = ".";
  if (::access(dir.c_str(), W_OK) != 0) return std::strerror(errno);
  if (::access(path.c_str(), W_OK) != 0 && errno != ENOENT) return std::strerror(errno);
  return std::nullopt;
}

// A directory given as the store: SQLite opens it and fails later, saying only "disk I/O error".
void RefuseDirectory(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    throw std::runtime_error("open(" + path + "): " + std::strerror(EISDIR));
  }
}

// The store's file as it stands: what a read without locks checks it against afterwards.
struct FileStamp {
  bool found = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t mtime_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

FileStamp StampOf(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return {};
  return {true, info.st_dev, info.st_ino, info.st_size,
          static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

// "file:" and the absolute path, with the bytes a URI path cannot hold as they are escaped.
std::string ImmutableUri(const std::string& path) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (unsigned char c : std::filesystem::absolute(path).string()) {
    if (c == '%' || c == '?' || c == '#' || c <= ' ' || c >= 0x7F) {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 0xF];
    } else {
      uri += static_cast<char>(c);
    }
  }
  return uri + "?immutable=1";
}

// A read-only connection for the report's side.
//
// The store is in WAL mode, and SQLite reads a WAL store through its -wal and -shm files, which
// it makes beside the store when they are missing. Where the report may not write (a directory
// of another user's, a read-only mount) and they are missing, it cannot make them and refuses
// even to read (SQLITE_READONLY_DIRECTORY, or SQLITE_CANTOPEN on a read-only file system).
// They are missing only when no connection has the store open: each keeps the -wal until the
// last one closes, and one that dies leaves it. So with no -wal, every commit is in the store's
// own file, and the report opens it "immutable", with no -wal, -shm or locks. Without locks, an
// ingest that starts meanwhile (it may write where the report may not) could copy pages into
// the file under the report's reads, so the file must be as it was when the reading ends, or the
// report fails. With a -wal and no -shm the log may hold commits the file lacks: no fallback.
// Whenever SQLite can read the store with its -shm, it does so, with its locks.
class Reader {
 public:
  explicit Reader(const std::string& path) : path_(path), db_(path) {
    RefuseDirectory(path);
    int status = Open(path, SQLITE_OPEN_READONLY);
    if (status == SQLITE_OK) status = ReadVersion();
    const int kind = status & 0xFF;
    if ((kind == SQLITE_READONLY || kind == SQLITE_CANTOPEN) && !StampOf(path + "-wal").found) {
      stamp_ = StampOf(path);
      status = Open(ImmutableUri(path), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
      if (status == SQLITE_OK) status = ReadVersion();
    }
    if (status != SQLITE_OK) Fail(opened_ ? "read" : "open");
    if (version_ != kStoreVersion) {
      throw std::runtime_error("open(" + path_ + "): not a store of this trackr-paths (layout " +
                               std::to_string(version_) + ", this one reads " +
                               std::to_string(kStoreVersion) + ")");
    }
  }

  SqliteStatement Prepare(const char* sql) {
    SqliteStatement statement = db_.Prepare(sql);
    if (!statement) Fail("read");
    return statement;
  }

  // After the last read: a store read without locks must not have changed under it.
  void CheckUnchanged() const {
    if (stamp_ && StampOf(path_) != *stamp_) {
      throw std::runtime_error("read(" + path_ +
                               "): the store changed while it was read (an ingest ran); make "
                               "the report again");
    }
  }

  [[noreturn]] void Fail(const char* operation) const { db_.Fail(operation, db_.Reason()); }

 private:
  int Open(const std::string& name, int flags) {
    const int status = db_.Open(name, flags);
    opened_ = status == SQLITE_OK;
    if (opened_) db_.SetBusyTimeout(kBusyTimeoutMs);
    return status;
  }

  // The first read, where SQLite meets the store's -wal and -shm; the status of its failure.
  int ReadVersion() {
    SqliteStatement version = db_.Prepare("PRAGMA user_version");
    if (!version || version.Step() != SQLITE_ROW) return db_.ExtendedCode();
    version_ = version.IntColumn(0);
    return SQLITE_OK;
  }

  std::string path_;
  SqliteDatabase db_;
  bool opened_ = false;
  int version_ = 0;
  std::optional<FileStamp> stamp_;  // set when the store is read without locks
};

}  // namespace

void ForEachPath(const std::string& db, std::int64_t since,
                 const std::function<void(const Path&)>& visit) {
  Reader reader(db);
  SqliteStatement select = reader.Prepare(
      "SELECT p.key, m.sender, m.title, p.seen, p.lines FROM paths p JOIN messages m USING(key) "
      "WHERE p.newest >= ?1 ORDER BY p.newest, p.id");
  select.BindInt64(1, since > 0 ? since : INT64_MIN);
  Path path;
  int status;
  while ((status = select.Step()) == SQLITE_ROW) {
    path.message_key = select.TextColumn(0);
    path.sender = select.TextColumn(1);
    path.title = select.TextColumn(2);
    path.seen = select.Int64Column(3);
    ReadStoredHops(select.TextColumn(4), path.hops);
    visit(path);
  }
  if (status != SQLITE_DONE) reader.Fail("read");
  reader.CheckUnchanged();
}

std::vector<Unparsed> UnparsedLines(const std::string& db) {
  Reader reader(db);
  SqliteStatement select =
      reader.Prepare("SELECT file, line, text FROM unparsed ORDER BY file, line, text");
  std::vector<Unparsed> lines;
  int status;
  while ((status = select.Step()) == SQLITE_ROW) {
    lines.push_back({std::string(select.TextColumn(0)), select.Int64Column(1),
                     std::string(select.TextColumn(2))});
  }
  if (status != SQLITE_DONE) reader.Fail("read");
  reader.CheckUnchanged();
  return lines;
}

PathStore::PathStore(const std::string& db) : path_(db), db_(db) {
  RefuseDirectory(db);
  trackr::MakeStoreDirectories(std::filesystem::path(db).parent_path());
  trackr::MakeStorePrivate(db, true);
  if (db_.Open(db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX) != SQLITE_OK) {
    Fail("open");
  }
  db_.SetBusyTimeout(kBusyTimeoutMs);
  Execute("PRAGMA journal_mode=WAL", "open");
  // In WAL mode NORMAL loses no more than the last commits on a power cut, never the store.
  Execute("PRAGMA synchronous=NORMAL", "open");
  Execute(kCacheSize, "open");
  Execute("PRAGMA journal_size_limit=16777216", "open");
  CheckIntact();

  // The layout is made inside one transaction, so a store is either empty or whole.
  Execute("BEGIN IMMEDIATE", "open");
  SqliteStatement version = Prepare("PRAGMA user_version");
  if (version.Step() != SQLITE_ROW) Fail("open");
  const int found = version.IntColumn(0);
  version.Finalize();
  if (found == 0) {
    Execute(kSchema, "create tables");
    Execute(("PRAGMA user_version=" + std::to_string(kStoreVersion)).c_str(), "create tables");
  } else if (found != kStoreVersion) {
    Execute("ROLLBACK", "open");
    throw std::runtime_error("open(" + path_ + "): made by another trackr-paths (layout " +
                             std::to_string(found) + ", this one writes " +
                             std::to_string(kStoreVersion) + ")");
  }
  Execute(kShares, "create tables");
  Execute("COMMIT", "create tables");

  add_message_ = Prepare(
      "INSERT OR IGNORE INTO messages(key, sender, title, first_seen) VALUES(?1, ?2, ?3, ?4)");
  add_path_ = Prepare(
      "INSERT OR IGNORE INTO paths(key, digest, newest, seen, lines) VALUES(?1, ?2, ?3, ?4, ?5)");
  add_unparsed_ = Prepare("INSERT OR IGNORE INTO unparsed(file, line, text) VALUES(?1, ?2, ?3)");
  set_unreadable_ = Prepare("INSERT OR IGNORE INTO unparsed(file, line, text) VALUES(?1, 0, ?2)");
  clear_unreadable_ = Prepare("DELETE FROM unparsed WHERE file = ?1 AND line = 0");
  // One file is many messages in a directory of small ones, and each is a savepoint.
  savepoint_ = Prepare("SAVEPOINT file");
  release_ = Prepare("RELEASE file");
  roll_back_ = Prepare("ROLLBACK TO file");
  known_ = Prepare("SELECT 1 FROM paths WHERE key = ?1 AND digest = ?2");
  read_before_ = Prepare(
      "SELECT 1 FROM files WHERE path = ?1 AND size = ?2 AND mtime_ns = ?3 AND reader = ?4");
  mark_read_ = Prepare(
      "INSERT OR REPLACE INTO files(path, size, mtime_ns, reader, read_at) "
      "VALUES(?1, ?2, ?3, ?4, ?5)");
}

PathStore::~PathStore() {
  add_message_.Finalize();
  add_path_.Finalize();
  add_unparsed_.Finalize();
  set_unreadable_.Finalize();
  clear_unreadable_.Finalize();
  savepoint_.Finalize();
  release_.Finalize();
  roll_back_.Finalize();
  known_.Finalize();
  read_before_.Finalize();
  mark_read_.Finalize();
  if (in_transaction_) db_.Execute("ROLLBACK");
}

// SQLite only meets damage on the pages a statement reads, and an ingest reads few of them:
// new rows went into a damaged store, and the ingest said it had kept them. quick_check reads
// every page of every table and index, without the slower matching of indexes to rows that
// integrity_check does: on a store of 478 MB (1.2 million paths) it takes 0.8 s when the
// store is in the page cache and 6 s when it is not, in constant memory.
void PathStore::CheckIntact() {
  SqliteStatement check = Prepare("PRAGMA quick_check(1)");
  if (check.Step() != SQLITE_ROW) Fail("check");
  std::string found(check.TextColumn(0));
  if (found == "ok") return;
  // Its first row says where: "*** in database main ***\nPage 207: ...".
  if (found.starts_with("*** ")) found.erase(0, found.find('\n') + 1);
  std::replace(found.begin(), found.end(), '\n', ' ');
  throw std::runtime_error("check(" + path_ + "): the store is damaged (" + found +
                           "); nothing was written");
}

void PathStore::Fail(const std::string& operation) const {
  std::optional<std::string> blocked;
  const int kind = db_.ExtendedCode() & 0xFF;
  if (kind == SQLITE_CANTOPEN || kind == SQLITE_READONLY || kind == SQLITE_IOERR) {
    blocked = WriteBlocked(path_);
  }
  db_.Fail(operation, blocked.value_or(db_.Reason()));
}

void PathStore::Execute(const char* sql, const char* operation) {
  if (db_.Execute(sql) != SQLITE_OK) Fail(operation);
}

SqliteStatement PathStore::Prepare(const char* sql) {
  SqliteStatement statement = db_.Prepare(sql, SQLITE_PREPARE_PERSISTENT);
  if (!statement) Fail("prepare");
  return statement;
}

void PathStore::Step(SqliteStatement& statement, const char* operation) {
  if (statement.StepOnce() != SQLITE_DONE) Fail(operation);
}

void PathStore::BeginFile() {
  if (!in_transaction_) {
    Execute("BEGIN IMMEDIATE", "begin");
    in_transaction_ = true;
  }
  Step(savepoint_, "begin");
}

void PathStore::EndFile() {
  Step(release_, "write");
  if (pending_ >= kRowsPerCommit) Finish();
}

void PathStore::DropFile() {
  Step(roll_back_, "roll back");
  Step(release_, "roll back");
}

void PathStore::Finish() {
  if (!in_transaction_) return;
  if (db_.Execute("COMMIT") != SQLITE_OK) {
    // A failed COMMIT may leave the transaction open; it must not be taken for committed.
    std::string why = db_.Message();
    db_.Execute("ROLLBACK");
    in_transaction_ = false;
    db_.Fail("commit", why);
  }
  in_transaction_ = false;
  pending_ = 0;
}

// A query that gives a row or none.
bool PathStore::Found(SqliteStatement& statement, const char* operation) {
  const int status = statement.StepOnce();
  if (status != SQLITE_ROW && status != SQLITE_DONE) Fail(operation);
  return status == SQLITE_ROW;
}

bool PathStore::Known(const MessagePath& path) {
  known_.BindText(1, path.key);
  known_.BindBlob(2, path.digest.data(), path.digest.size());
  return Found(known_, "read");
}

bool PathStore::ReadBefore(const FileState& file) {
  SqliteStatement& statement = read_before_;
  statement.BindText(1, file.path);
  statement.BindInt64(2, file.size);
  statement.BindInt64(3, file.mtime_ns);
  statement.BindInt64(4, kReaderVersion);
  return Found(statement, "read");
}

void PathStore::MarkRead(const FileState& file, std::int64_t now) {
  SqliteStatement& statement = mark_read_;
  statement.BindText(1, file.path);
  statement.BindInt64(2, file.size);
  statement.BindInt64(3, file.mtime_ns);
  statement.BindInt64(4, kReaderVersion);
  statement.BindInt64(5, now);
  Step(statement, "write");
  ++pending_;
}

PathStore::Added PathStore::Add(const MessagePath& path, std::int64_t seen) {
  SqliteStatement& message = add_message_;
  message.BindText(1, path.key);
  message.BindText(2, path.sender);
  message.BindText(3, path.title);
  message.BindInt64(4, seen);
  Step(message, "write");
  const bool new_message = db_.Changes() > 0;

  SqliteStatement& insert = add_path_;
  insert.BindText(1, path.key);
  insert.BindBlob(2, path.digest.data(), path.digest.size());
  insert.BindInt64(3, path.has_newest ? path.newest : seen);
  insert.BindInt64(4, seen);
  insert.BindText(5, path.lines);
  Step(insert, "write");
  const bool new_path = db_.Changes() > 0;
  pending_ += int{new_message} + int{new_path};
  if (new_message) return Added::kNewMessage;
  return new_path ? Added::kNewPath : Added::kDuplicate;
}

std::vector<Path> PathStore::PathsToShare(std::int64_t& through) {
  Finish();
  // One transaction, so that the mark and the paths agree whatever an ingest does meanwhile.
  Execute("BEGIN", "read");
  in_transaction_ = true;
  SqliteStatement last = Prepare("SELECT coalesce(max(through), 0) FROM shares");
  if (last.Step() != SQLITE_ROW) Fail("read");
  const std::int64_t after = last.Int64Column(0);
  last.Finalize();
  SqliteStatement top = Prepare("SELECT coalesce(max(id), 0) FROM paths");
  if (top.Step() != SQLITE_ROW) Fail("read");
  through = std::max(after, top.Int64Column(0));
  top.Finalize();
  SqliteStatement select =
      Prepare("SELECT key, seen, lines FROM paths WHERE id > ?1 AND id <= ?2 ORDER BY newest, id");
  select.BindInt64(1, after);
  select.BindInt64(2, through);
  std::vector<Path> paths;
  int status;
  while ((status = select.Step()) == SQLITE_ROW) {
    Path& path = paths.emplace_back();
    path.message_key = select.TextColumn(0);
    path.seen = select.Int64Column(1);
    ReadStoredHops(select.TextColumn(2), path.hops);
  }
  if (status != SQLITE_DONE) Fail("read");
  select.Finalize();
  Finish();
  return paths;
}

void PathStore::RecordShare(std::int64_t made, std::int64_t through, std::int64_t told,
                            std::int64_t of_paths) {
  SqliteStatement insert =
      Prepare("INSERT INTO shares(made, through, told, of_paths) VALUES(?1, ?2, ?3, ?4)");
  insert.BindInt64(1, made);
  insert.BindInt64(2, through);
  insert.BindInt64(3, told);
  insert.BindInt64(4, of_paths);
  Execute("BEGIN IMMEDIATE", "write");
  in_transaction_ = true;
  Step(insert, "write");
  insert.Finalize();
  Finish();
}

void PathStore::AddUnparsed(const Unparsed& unparsed) {
  SqliteStatement& insert = add_unparsed_;
  insert.BindText(1, unparsed.file);
  insert.BindInt64(2, unparsed.line);
  insert.BindText(3, unparsed.text);
  Step(insert, "write");
  ++pending_;
}

void PathStore::SetUnreadable(const std::string& file, const std::string& why) {
  ClearUnreadable(file);
  set_unreadable_.BindText(1, file);
  set_unreadable_.BindText(2, why);
  Step(set_unreadable_, "write");
  ++pending_;
}

void PathStore::ClearUnreadable(const std::string& file) {
  clear_unreadable_.BindText(1, file);
  Step(clear_unreadable_, "write");
}

}  // namespace paths
