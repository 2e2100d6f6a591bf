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
#include "trackr-paths/store/hash128.h"
#include "trackr-paths/text/route_line.h"

namespace paths {

namespace {

// A report or another ingest holding the store waits this long before failing.
constexpr int kBusyTimeoutMs = 10000;
// The page cache, in KiB (a negative cache_size): a batch's pages mostly stay in it until its
// commit, and the ingest stays well under 64 MiB beside its memory of paths.
constexpr const char* kCacheSize = "PRAGMA cache_size=-16384";

// The tables of paths. Ids are given by the ingest, in order: every table but files only grows
// at its end, and a dropped file is cut off by id. No index: the ingest knows what is stored
// from memory (PathStore), and the report reads every path of its time, sorted as it reads (an
// index on newest took a quarter of an ingest's time, paths come in no order of time, and
// reading by it was no faster than sorting).
constexpr const char* kPathTables =
    // A station as routing lines name it: its call and the address written after it.
    "CREATE TABLE stations("
    "  id INTEGER PRIMARY KEY,"
    "  call TEXT NOT NULL,"
    "  address TEXT NOT NULL);"
    // One way a message came. key: the message's, its BID, else "~" and a digest of sender,
    // title and routing lines; with the digest of the routing lines, what makes it one path,
    // wherever it was read (its paths share the message's sender and title). reported_by: the
    // board whose report told of it, empty where this board saw it. newest: the newest hop's
    // stamp, else the ingest time; what the since filter reads. hops: the routing lines that
    // parsed, encoded (hops.h).
    "CREATE TABLE paths("
    "  id INTEGER PRIMARY KEY,"
    "  key TEXT NOT NULL,"
    "  sender TEXT NOT NULL,"
    "  title TEXT NOT NULL,"
    "  digest BLOB NOT NULL,"
    "  reported_by TEXT NOT NULL DEFAULT '',"
    "  newest INTEGER NOT NULL,"
    "  seen INTEGER NOT NULL,"
    "  hops BLOB NOT NULL);"
    // line 0: the whole file could not be read, text says why.
    "CREATE TABLE unparsed("
    "  id INTEGER PRIMARY KEY,"
    "  file TEXT NOT NULL,"
    "  line INTEGER NOT NULL,"
    "  text TEXT NOT NULL,"
    "  UNIQUE(file, line, text));";

// The files read whole, as they were then; reader: the kReaderVersion that read them. The same
// in layout 1, and kept by its conversion.
constexpr const char* kFilesTable =
    "CREATE TABLE files("
    "  path TEXT PRIMARY KEY,"
    "  size INTEGER NOT NULL,"
    "  mtime_ns INTEGER NOT NULL,"
    "  reader INTEGER NOT NULL,"
    "  read_at INTEGER NOT NULL) WITHOUT ROWID;";

// Layout 1 kept each path's routing lines as text, and found paths by a unique index on (key,
// digest): its tables are renamed out of the way, read into the new ones and dropped.
constexpr int kLayoutWithText = 1;
constexpr const char* kSetLayout1Aside =
    "DROP INDEX paths_by_message;"
    "DROP INDEX paths_by_newest;"
    "ALTER TABLE messages RENAME TO layout1_messages;"
    "ALTER TABLE paths RENAME TO layout1_paths;"
    "ALTER TABLE unparsed RENAME TO layout1_unparsed;";
constexpr const char* kDropLayout1 =
    "INSERT INTO unparsed(file, line, text) "
    "  SELECT file, line, text FROM layout1_unparsed ORDER BY file, line, text;"
    "DROP TABLE layout1_paths;"
    "DROP TABLE layout1_messages;"
    "DROP TABLE layout1_unparsed;";

// Paths are written this many to a statement: SQLite's work for a statement is several times
// that for a row.
constexpr int kPathColumns = 8;
constexpr const char* kPathValues = "(?, ?, ?, ?, ?, ?, ?, ?)";

// A path's fingerprint: its key's and its digest.
Hash128 PathFingerprint(const Hash128& key, const PathDigest& digest) {
  std::array<std::uint8_t, 16> bytes[2] = {key.Bytes(), digest};
  return MurmurHash3(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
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
    if (version_ == kLayoutWithText) {
      throw std::runtime_error(
          "open(" + path_ + "): made by an older trackr-paths (layout 1, this one reads " +
          std::to_string(kStoreVersion) + "); trackr-paths ingest converts it, keeping its paths");
    }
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
  std::vector<Station> stations;
  SqliteStatement named = reader.Prepare("SELECT id, call, address FROM stations ORDER BY id");
  int status;
  while ((status = named.Step()) == SQLITE_ROW) {
    // Ids are given in order from 1 (there is no station 0): a gap is no store this wrote.
    if (stations.empty()) stations.emplace_back();
    const std::int64_t id = named.Int64Column(0);
    if (id != static_cast<std::int64_t>(stations.size())) {
      throw std::runtime_error("read(" + db + "): the store is damaged (station " +
                               std::to_string(id) + " out of order)");
    }
    stations.push_back({std::string(named.TextColumn(1)), std::string(named.TextColumn(2))});
  }
  if (status != SQLITE_DONE) reader.Fail("read");
  named.Finalize();

  SqliteStatement select = reader.Prepare(
      "SELECT key, sender, title, seen, newest, hops, id FROM paths "
      "WHERE newest >= ?1 ORDER BY newest, id");
  select.BindInt64(1, since > 0 ? since : INT64_MIN);
  Path path;
  while ((status = select.Step()) == SQLITE_ROW) {
    path.message_key = select.TextColumn(0);
    path.sender = select.TextColumn(1);
    path.title = select.TextColumn(2);
    path.seen = select.Int64Column(3);
    if (!DecodeHops(select.BlobColumn(5), select.Int64Column(4), stations, path.hops)) {
      throw std::runtime_error("read(" + db + "): the store is damaged (the hops of path " +
                               std::to_string(select.Int64Column(6)) + " cannot be read)");
    }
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

PathStore::PathStore(const std::string& db, std::int64_t rows_per_commit)
    : path_(db), rows_per_commit_(rows_per_commit), db_(db) {
  RefuseDirectory(db);
  trackr::MakeStoreDirectories(std::filesystem::path(db).parent_path());
  trackr::MakeStorePrivate(db, true);
  if (db_.Open(db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX) != SQLITE_OK) {
    Fail("open");
  }
  db_.SetBusyTimeout(kBusyTimeoutMs);
  Execute("PRAGMA page_size=16384", "open");
  Execute("PRAGMA journal_mode=WAL", "open");
  // In WAL mode NORMAL loses no more than the last commits on a power cut, never the store.
  Execute("PRAGMA synchronous=NORMAL", "open");
  Execute(kCacheSize, "open");
  Execute("PRAGMA journal_size_limit=16777216", "open");
  CheckIntact();

  // The layout is made, or converted, inside one transaction, so a store is either empty or
  // whole, of one layout or the other.
  Execute("BEGIN IMMEDIATE", "open");
  in_transaction_ = true;
  SqliteStatement version = Prepare("PRAGMA user_version");
  if (version.Step() != SQLITE_ROW) Fail("open");
  const int found = version.IntColumn(0);
  version.Finalize();
  if (found == 0) {
    Execute(kPathTables, "create tables");
    Execute(kFilesTable, "create tables");
  } else if (found == kLayoutWithText) {
    Execute(kSetLayout1Aside, "convert");
    Execute(kPathTables, "convert");
  } else if (found != kStoreVersion) {
    Execute("ROLLBACK", "open");
    in_transaction_ = false;
    throw std::runtime_error("open(" + path_ + "): made by another trackr-paths (layout " +
                             std::to_string(found) + ", this one writes " +
                             std::to_string(kStoreVersion) + ")");
  }
  PrepareStatements();
  ReadMarks();
  LoadStations();
  if (found == kLayoutWithText) Convert();
  if (found != kStoreVersion) {
    Execute(("PRAGMA user_version=" + std::to_string(kStoreVersion)).c_str(), "create tables");
  }
  Finish();
}

void PathStore::PrepareStatements() {
  std::string insert =
      "INSERT INTO paths(key, sender, title, digest, reported_by, newest, seen, hops) VALUES";
  add_path_ = Prepare((insert + kPathValues).c_str());
  for (std::size_t i = 0; i < kPathsPerInsert; ++i)
    insert += (i == 0 ? "" : ",") + std::string(kPathValues);
  add_paths_ = Prepare(insert.c_str());
  add_station_ = Prepare("INSERT INTO stations(id, call, address) VALUES(?1, ?2, ?3)");
  add_unparsed_ = Prepare("INSERT OR IGNORE INTO unparsed(file, line, text) VALUES(?1, ?2, ?3)");
  last_unparsed_ = Prepare("SELECT coalesce(max(id), 0) FROM unparsed");
  set_unreadable_ = Prepare("INSERT OR IGNORE INTO unparsed(file, line, text) VALUES(?1, 0, ?2)");
  clear_unreadable_ = Prepare("DELETE FROM unparsed WHERE file = ?1 AND line = 0");
  read_before_ = Prepare(
      "SELECT 1 FROM files WHERE path = ?1 AND size = ?2 AND mtime_ns = ?3 AND reader = ?4");
  mark_read_ = Prepare(
      "INSERT OR REPLACE INTO files(path, size, mtime_ns, reader, read_at) "
      "VALUES(?1, ?2, ?3, ?4, ?5)");
  drop_paths_ = Prepare("DELETE FROM paths WHERE id > ?1");
  drop_stations_ = Prepare("DELETE FROM stations WHERE id > ?1");
  drop_unparsed_ = Prepare("DELETE FROM unparsed WHERE id > ?1");
}

PathStore::~PathStore() {
  for (SqliteStatement* statement :
       {&add_path_, &add_paths_, &add_station_, &add_unparsed_, &last_unparsed_, &set_unreadable_,
        &clear_unreadable_, &read_before_, &mark_read_, &drop_paths_, &drop_stations_,
        &drop_unparsed_}) {
    statement->Finalize();
  }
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

// Each layout-1 path, oldest first, as an ingest would store it now: its routing lines parsed
// again, its digest made anew, its key as it was (made the same way). The lines that do not
// parse are in the unparsed table already.
void PathStore::Convert() {
  LoadKnown();
  SqliteStatement old = Prepare(
      "SELECT m.key, m.sender, m.title, p.seen, p.lines FROM layout1_paths p "
      "JOIN layout1_messages m USING(key) ORDER BY p.id");
  RawMessage message;
  MessagePath path;
  std::vector<Unparsed> unparsed;
  std::int64_t converted = 0;
  int status;
  while ((status = old.Step()) == SQLITE_ROW) {
    message.routing.clear();
    std::string_view lines = old.TextColumn(4);
    while (!lines.empty()) {
      const std::size_t cut = lines.find('\n');
      message.routing.push_back({0, std::string(lines.substr(0, cut))});
      lines = cut == std::string_view::npos ? std::string_view() : lines.substr(cut + 1);
    }
    path.key = old.TextColumn(0);
    path.sender = old.TextColumn(1);
    path.title = old.TextColumn(2);
    path.lines = old.TextColumn(4);
    path.digest = DigestOf(path.lines);
    ReadHops(message, "", path, unparsed);
    unparsed.clear();
    if (Add(path, old.Int64Column(3)) != Added::kDuplicate) ++converted;
  }
  if (status != SQLITE_DONE) Fail("convert");
  old.Finalize();
  Execute(kDropLayout1, "convert");
  converted_ = converted;
}

void PathStore::ReadMarks() {
  last_.path = Single("SELECT coalesce(max(id), 0) FROM paths");
  written_ = last_.path;
  last_.station = Single("SELECT coalesce(max(id), 0) FROM stations");
  last_.unparsed = Single("SELECT coalesce(max(id), 0) FROM unparsed");
}

void PathStore::LoadStations() {
  stations_.Clear();
  SqliteStatement select = Prepare("SELECT id, call, address FROM stations");
  int status;
  while ((status = select.Step()) == SQLITE_ROW) {
    station_key_ = select.TextColumn(1);
    station_key_ += '\0';
    station_key_ += select.TextColumn(2);
    stations_.Insert(MurmurHash3(station_key_), select.Int64Column(0));
  }
  if (status != SQLITE_DONE) Fail("read");
}

void PathStore::LoadKnown() {
  if (known_loaded_) return;
  WriteWaiting();
  looked_.valid = false;
  messages_.Clear();
  paths_.Clear();
  SqliteStatement paths = Prepare("SELECT key, digest FROM paths");
  PathDigest digest;
  int status;
  while ((status = paths.Step()) == SQLITE_ROW) {
    const std::string_view bytes = paths.BlobColumn(1);
    if (bytes.size() != digest.size()) Fail("read");
    std::memcpy(digest.data(), bytes.data(), digest.size());
    const Hash128 key = MurmurHash3(paths.TextColumn(0));
    if (messages_.Find(key.low) == nullptr) messages_.Insert(key.low, {});
    paths_.Insert(PathFingerprint(key, digest), {});
  }
  if (status != SQLITE_DONE) Fail("read");
  known_loaded_ = true;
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

std::int64_t PathStore::Single(const char* sql) {
  SqliteStatement statement = Prepare(sql);
  if (statement.Step() != SQLITE_ROW) Fail("read");
  return statement.Int64Column(0);
}

void PathStore::BeginFile() {
  if (!in_transaction_) {
    Execute("BEGIN IMMEDIATE", "begin");
    in_transaction_ = true;
  }
  if (last_unparsed_.Step() != SQLITE_ROW) Fail("read");
  last_.unparsed = last_unparsed_.Int64Column(0);
  last_unparsed_.Reset();
  file_start_ = last_;
}

void PathStore::EndFile() {
  if (pending_ >= rows_per_commit_) Finish();
}

void PathStore::DropFile() {
  // The file's paths that wait are forgotten, those written are cut off.
  const std::int64_t kept = std::max<std::int64_t>(file_start_.path - written_, 0);
  waiting_count_ = std::min(waiting_count_, static_cast<std::size_t>(kept));
  written_ = std::min(written_, file_start_.path);
  const std::pair<SqliteStatement*, std::int64_t> cuts[] = {
      {&drop_paths_, file_start_.path},
      {&drop_stations_, file_start_.station},
      {&drop_unparsed_, file_start_.unparsed}};
  for (const auto& [statement, mark] : cuts) {
    statement->BindInt64(1, mark);
    Step(*statement, "roll back");
  }
  // What memory knew of the file's rows goes with them: it is read from the store again.
  if (last_.station != file_start_.station) LoadStations();
  if (last_.path != file_start_.path) {
    known_loaded_ = false;
    messages_.Clear();
    paths_.Clear();
  }
  last_ = file_start_;
  looked_.valid = false;
}

void PathStore::Finish() {
  if (!in_transaction_) return;
  WriteWaiting();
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
  LoadKnown();
  Look(path);
  return looked_.known;
}

// What memory knows of the path, kept for the Add that mostly follows Known for the same path.
void PathStore::Look(const MessagePath& path) {
  if (looked_.valid && looked_.key_text == path.key && looked_.digest == path.digest) return;
  looked_.key_text = path.key;
  looked_.digest = path.digest;
  looked_.key = MurmurHash3(path.key);
  looked_.fingerprint = PathFingerprint(looked_.key, path.digest);
  paths_.Prefetch(looked_.fingerprint);
  looked_.new_message = messages_.Find(looked_.key.low) == nullptr;
  looked_.known = !looked_.new_message && paths_.Find(looked_.fingerprint) != nullptr;
  looked_.valid = true;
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

std::int64_t PathStore::StationOf(const RouteLine& hop) {
  station_key_ = hop.station;
  station_key_ += '\0';
  station_key_ += hop.address;
  const Hash128 key = MurmurHash3(station_key_);
  if (const std::int64_t* found = stations_.Find(key)) return *found;
  const std::int64_t id = ++last_.station;
  add_station_.BindInt64(1, id);
  add_station_.BindText(2, hop.station);
  add_station_.BindText(3, hop.address);
  Step(add_station_, "write");
  stations_.Insert(key, id);
  ++pending_;
  return id;
}

// The waiting paths into the table, in order: all of them in one statement when there are
// kPathsPerInsert, else one statement each. SQLite gives each the id after the table's last,
// which is the one Add counted.
void PathStore::WriteWaiting() {
  if (waiting_count_ == 0) return;
  const bool together = waiting_count_ == kPathsPerInsert;
  SqliteStatement& insert = together ? add_paths_ : add_path_;
  for (std::size_t i = 0; i < waiting_count_; ++i) {
    const Waiting& waiting = waiting_[i];
    const int at = together ? static_cast<int>(i) * kPathColumns : 0;
    insert.BindText(at + 1, waiting.key);
    insert.BindText(at + 2, waiting.sender);
    insert.BindText(at + 3, waiting.title);
    insert.BindBlob(at + 4, waiting.digest.data(), waiting.digest.size());
    insert.BindText(at + 5, waiting.reported_by);
    insert.BindInt64(at + 6, waiting.newest);
    insert.BindInt64(at + 7, waiting.seen);
    insert.BindBlob(at + 8, waiting.hops.data(), waiting.hops.size());
    if (!together) Step(insert, "write");
  }
  if (together) Step(insert, "write");
  written_ += static_cast<std::int64_t>(waiting_count_);
  waiting_count_ = 0;
  // A dropped file is cut off by the ids counted here: they must be the table's.
  if (db_.LastInsertRowid() != written_) {
    throw std::logic_error("write(" + path_ + "): path " + std::to_string(db_.LastInsertRowid()) +
                           " stored as " + std::to_string(written_));
  }
}

PathStore::Added PathStore::Add(const MessagePath& path, std::int64_t seen,
                                std::string_view reported_by) {
  LoadKnown();
  Look(path);
  if (looked_.known) return Added::kDuplicate;
  const std::int64_t newest = path.has_newest ? path.newest : seen;
  hops_.Begin(newest);
  for (auto hop = path.hops.rbegin(); hop != path.hops.rend(); ++hop) {
    hops_.Add(static_cast<std::uint64_t>(StationOf(*hop)), *hop);
  }
  ++last_.path;
  Waiting& waiting = waiting_[waiting_count_++];
  waiting.key = path.key;
  waiting.sender = path.sender;
  waiting.title = path.title;
  waiting.digest = path.digest;
  waiting.reported_by = reported_by;
  waiting.newest = newest;
  waiting.seen = seen;
  waiting.hops = hops_.bytes();
  if (waiting_count_ == kPathsPerInsert) WriteWaiting();
  ++pending_;
  const bool new_message = looked_.new_message;
  if (new_message) messages_.Insert(looked_.key.low, {});
  paths_.Insert(looked_.fingerprint, {});
  looked_.valid = false;
  return new_message ? Added::kNewMessage : Added::kNewPath;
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
