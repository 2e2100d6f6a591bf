#include "callbookd/store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "base/ascii.h"
#include "base/store_files.h"
#include "base/unique_fd.h"

namespace callbookd {

namespace {

// Lookups wait this long for an import's commit or checkpoint instead of failing at once.
constexpr int kBusyTimeoutMs = 5000;

// Resets a kept statement however its use ends, so that it holds no read transaction open.
struct StatementReset {
  sqlite3_stmt* statement;
  ~StatementReset() { sqlite3_reset(statement); }
};

std::string_view TextColumn(sqlite3_stmt* statement, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  if (text == nullptr) return {};
  return {text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column))};
}

}  // namespace

bool IsFirstName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

Store::Store(const std::string& path, OpenMode mode) : path_(path) { Open(mode); }

void Store::Open(OpenMode mode) {
  // The file is known by what the path names before SQLite opens it: one renamed in between
  // then looks like a replacement and is opened again, which is harmless; taken after, it could
  // hide the replacement for good.
  struct stat info;
  bool named = ::stat(path_.c_str(), &info) == 0;
  const int stat_error = errno;
  try {
    if (!named && mode == OpenMode::kExisting) {
      throw std::runtime_error("open(" + path_ + "): " + std::strerror(stat_error));
    }
    if (mode == OpenMode::kCreate)
      trackr::MakeStoreDirectories(std::filesystem::path(path_).parent_path());
    trackr::MakeStorePrivate(path_, mode == OpenMode::kCreate);
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    if (mode == OpenMode::kCreate) flags |= SQLITE_OPEN_CREATE;
    sqlite3* opened = nullptr;
    int status = sqlite3_open_v2(path_.c_str(), &opened, flags, nullptr);
    db_.reset(opened);  // owned even when the open failed: SQLite may hand back a handle then
    if (status != SQLITE_OK) {
      throw std::runtime_error("open(" + path_ +
                               "): " + (db_ ? sqlite3_errmsg(db_.get()) : "out of memory"));
    }
    sqlite3_busy_timeout(db_.get(), kBusyTimeoutMs);
    // WITHOUT ROWID keeps one b-tree keyed by call: smaller, and faster to bulk load.
    Execute(
        "CREATE TABLE IF NOT EXISTS callbook("
        "call TEXT PRIMARY KEY, first_name TEXT NOT NULL) WITHOUT ROWID",
        "create table");
    lookup_ = Prepare("SELECT first_name FROM callbook WHERE call = ?1");
    data_version_ = Prepare("PRAGMA data_version");
  } catch (const std::exception& error) {
    Close();
    open_error_ = error.what();
    throw;
  }
  // A database the import has just made was named by nothing before.
  if (named || ::stat(path_.c_str(), &info) == 0) {
    device_ = info.st_dev;
    inode_ = info.st_ino;
  }
}

void Store::Close() {
  // Statements first: SQLite does not close a database that still has some.
  lookup_.reset();
  data_version_.reset();
  db_.reset();
}

void Store::MustBeOpen() const {
  if (!db_) throw std::runtime_error(open_error_);
}

bool Store::Replaced() const {
  struct stat info;
  if (::stat(path_.c_str(), &info) != 0) return false;
  // Closed, the old file's inode may have been given to the very file that is there now.
  return !db_ || info.st_dev != device_ || info.st_ino != inode_;
}

bool Store::Reopen() {
  if (db_) {
    // The write-ahead log is named after the path, not the file: left with pages in it, it
    // would be read as the new file's own, over the new file's pages. So it is emptied into the
    // old file first; without waiting, as a client may be waiting too.
    sqlite3_busy_timeout(db_.get(), 0);
    int status =
        sqlite3_wal_checkpoint_v2(db_.get(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    sqlite3_busy_timeout(db_.get(), kBusyTimeoutMs);
    if (status != SQLITE_OK) return false;
    Close();
  }
  Open(OpenMode::kExisting);
  return true;
}

void Store::Fail(const std::string& operation) const {
  throw std::runtime_error(operation + "(" + path_ + "): " + sqlite3_errmsg(db_.get()));
}

void Store::Execute(const char* sql, const std::string& operation) {
  if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail(operation);
}

SqliteStatement Store::Prepare(const char* sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v3(db_.get(), sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) !=
      SQLITE_OK) {
    Fail("prepare");
  }
  return SqliteStatement(statement);
}

std::optional<std::string> Store::FirstName(std::string_view call) {
  MustBeOpen();
  std::string upper = trackr::AsciiUpperCase(call);
  sqlite3_stmt* lookup = lookup_.get();
  sqlite3_reset(lookup);
  sqlite3_bind_text(lookup, 1, upper.data(), static_cast<int>(upper.size()), SQLITE_STATIC);
  int status = sqlite3_step(lookup);
  std::optional<std::string> name;
  if (status == SQLITE_ROW) name.emplace(TextColumn(lookup, 0));
  sqlite3_reset(lookup);
  sqlite3_clear_bindings(lookup);
  if (status != SQLITE_ROW && status != SQLITE_DONE) Fail("lookup");
  return name;
}

bool Store::ForEachEntry(
    const std::function<bool(std::string_view call, std::string_view name)>& visit) {
  MustBeOpen();
  // A call stored as a blob (by hand) is one the lookup's text never matches.
  SqliteStatement all =
      Prepare("SELECT call, first_name FROM callbook WHERE typeof(call) = 'text'");
  int status;
  while ((status = sqlite3_step(all.get())) == SQLITE_ROW) {
    if (!visit(TextColumn(all.get(), 0), TextColumn(all.get(), 1))) return false;
  }
  if (status != SQLITE_DONE) Fail("read");
  return true;
}

std::int64_t Store::DataVersion() {
  MustBeOpen();
  sqlite3_stmt* statement = data_version_.get();
  StatementReset reset{statement};
  if (sqlite3_step(statement) != SQLITE_ROW) Fail("data_version");
  return sqlite3_column_int64(statement, 0);
}

Store::Batch::Batch(Store& store) : store_(store) {
  // journal_mode cannot change inside a transaction, so it comes first.
  store_.Execute("PRAGMA journal_mode=WAL", "set journal mode");
  store_.Execute("PRAGMA synchronous=OFF", "set synchronous");
  store_.Execute("PRAGMA cache_size=-65536", "set cache size");
  insert_ = store_.Prepare("INSERT OR REPLACE INTO callbook(call, first_name) VALUES(?1, ?2)");
  if (sqlite3_exec(store_.db_.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
    store_.Fail("begin");
  }
  open_ = true;
}

Store::Batch::~Batch() {
  insert_.reset();
  if (open_) sqlite3_exec(store_.db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_exec(store_.db_.get(), "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
}

void Store::Batch::Put(std::string_view call, std::string_view first_name) {
  call_buffer_.assign(call);
  for (char& c : call_buffer_) c = trackr::AsciiUpper(c);
  sqlite3_bind_text(insert_.get(), 1, call_buffer_.data(), static_cast<int>(call_buffer_.size()),
                    SQLITE_STATIC);
  // An empty view may carry no pointer at all, which SQLite would store as NULL.
  sqlite3_bind_text(insert_.get(), 2, first_name.empty() ? "" : first_name.data(),
                    static_cast<int>(first_name.size()), SQLITE_STATIC);
  int status = sqlite3_step(insert_.get());
  sqlite3_reset(insert_.get());
  if (status != SQLITE_DONE) store_.Fail("insert");
}

void Store::Batch::Commit() {
  if (sqlite3_exec(store_.db_.get(), "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    store_.Fail("commit");
  }
  open_ = false;
}

}  // namespace callbookd
