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
  SqliteStatement& statement;
  ~StatementReset() { statement.Reset(); }
};

}  // namespace

bool IsFirstName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

Store::Store(const std::string& path, OpenMode mode) : path_(path), db_(path) { Open(mode); }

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
    if (db_.Open(path_, flags) != SQLITE_OK) db_.Fail("open");
    db_.SetBusyTimeout(kBusyTimeoutMs);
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
  lookup_.Finalize();
  data_version_.Finalize();
  db_.Close();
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
    db_.SetBusyTimeout(0);
    int status =
        sqlite3_wal_checkpoint_v2(db_.get(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    db_.SetBusyTimeout(kBusyTimeoutMs);
    if (status != SQLITE_OK) return false;
    Close();
  }
  Open(OpenMode::kExisting);
  return true;
}

void Store::Execute(const char* sql, const std::string& operation) {
  if (db_.Execute(sql) != SQLITE_OK) db_.Fail(operation);
}

SqliteStatement Store::Prepare(const char* sql) {
  SqliteStatement statement = db_.Prepare(sql, SQLITE_PREPARE_PERSISTENT);
  if (!statement) db_.Fail("prepare");
  return statement;
}

std::optional<std::string> Store::FirstName(std::string_view call) {
  MustBeOpen();
  std::string upper = trackr::AsciiUpperCase(call);
  lookup_.Reset();
  lookup_.BindText(1, upper);
  int status = lookup_.Step();
  std::optional<std::string> name;
  if (status == SQLITE_ROW) name.emplace(lookup_.TextColumn(0));
  lookup_.Reset();
  lookup_.ClearBindings();
  if (status != SQLITE_ROW && status != SQLITE_DONE) db_.Fail("lookup");
  return name;
}

bool Store::ForEachEntry(
    const std::function<bool(std::string_view call, std::string_view name)>& visit) {
  MustBeOpen();
  // A call stored as a blob (by hand) is one the lookup's text never matches.
  SqliteStatement all =
      Prepare("SELECT call, first_name FROM callbook WHERE typeof(call) = 'text'");
  int status;
  while ((status = all.Step()) == SQLITE_ROW) {
    if (!visit(all.TextColumn(0), all.TextColumn(1))) return false;
  }
  if (status != SQLITE_DONE) db_.Fail("read");
  return true;
}

std::int64_t Store::DataVersion() {
  MustBeOpen();
  StatementReset reset{data_version_};
  if (data_version_.Step() != SQLITE_ROW) db_.Fail("data_version");
  return data_version_.Int64Column(0);
}

Store::Batch::Batch(Store& store) : store_(store) {
  // journal_mode cannot change inside a transaction, so it comes first.
  store_.Execute("PRAGMA journal_mode=WAL", "set journal mode");
  store_.Execute("PRAGMA synchronous=OFF", "set synchronous");
  store_.Execute("PRAGMA cache_size=-65536", "set cache size");
  insert_ = store_.Prepare("INSERT OR REPLACE INTO callbook(call, first_name) VALUES(?1, ?2)");
  store_.Execute("BEGIN IMMEDIATE", "begin");
  open_ = true;
}

Store::Batch::~Batch() {
  insert_.Finalize();
  if (open_) store_.db_.Execute("ROLLBACK");
  store_.db_.Execute("PRAGMA synchronous=NORMAL");
}

void Store::Batch::Put(std::string_view call, std::string_view first_name) {
  call_buffer_.assign(call);
  for (char& c : call_buffer_) c = trackr::AsciiUpper(c);
  insert_.BindText(1, call_buffer_);
  insert_.BindText(2, first_name);
  if (insert_.StepOnce() != SQLITE_DONE) store_.db_.Fail("insert");
}

void Store::Batch::Commit() {
  store_.Execute("COMMIT", "commit");
  open_ = false;
}

}  // namespace callbookd
