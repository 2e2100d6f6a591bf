// SQLite's handles, each owned by one object that closes it however the code that made it ends,
// and failures that name the operation, the file and SQLite's reason. What callbookd's store and
// trackr-paths' store share; each keeps its own tables and its own rules for what a failure says.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace trackr {

// A failure of a database: what() is "OPERATION(FILE): why".
class SqliteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A prepared statement, finalized with its owner. Bound text and blobs are not copied: they
// must outlive the steps that read them.
class SqliteStatement {
 public:
  SqliteStatement() = default;
  explicit SqliteStatement(sqlite3_stmt* statement) : statement_(statement) {}

  sqlite3_stmt* get() const { return statement_.get(); }
  explicit operator bool() const { return statement_ != nullptr; }
  void Finalize() { statement_.reset(); }

  // An empty text is bound as "", never as NULL.
  void BindText(int index, std::string_view text);
  void BindBlob(int index, const void* bytes, std::size_t size);
  void BindInt64(int index, std::int64_t value);
  void ClearBindings();

  // sqlite3_step's status: SQLITE_ROW, SQLITE_DONE or a failure's code.
  int Step();
  void Reset();
  // One step, then a reset, for a statement that gives one row or none (its columns are gone
  // then): the step's status.
  int StepOnce();

  // The column of the current row; a NULL is "". The text lasts until the next step or reset.
  std::string_view TextColumn(int column) const;
  // The same for a blob; empty for a NULL or an empty blob.
  std::string_view BlobColumn(int column) const;
  std::int64_t Int64Column(int column) const;
  int IntColumn(int column) const;

 private:
  struct Finalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
  };
  std::unique_ptr<sqlite3_stmt, Finalizer> statement_;
};

// A connection to the database at `path`, the file its failures name. Its statements must be
// finalized before it closes: SQLite keeps a connection open while it has some.
class SqliteDatabase {
 public:
  explicit SqliteDatabase(std::string path) : path_(std::move(path)) {}

  // Opens `name` (the path, or a "file:" URI for it) with sqlite3_open_v2's `flags`, closing
  // what was open: SQLite's status. The handle is kept even when the open failed, as SQLite may
  // hand one back then that says why.
  int Open(const std::string& name, int flags);
  void Close() { db_.reset(); }

  sqlite3* get() const { return db_.get(); }
  explicit operator bool() const { return db_ != nullptr; }
  const std::string& path() const { return path_; }

  void SetBusyTimeout(int milliseconds) { sqlite3_busy_timeout(db_.get(), milliseconds); }
  // sqlite3_exec's status for `sql`, which may hold several statements.
  int Execute(const char* sql);
  // The statement, or an empty one when SQLite refuses it; `flags` as sqlite3_prepare_v3's
  // (SQLITE_PREPARE_PERSISTENT for one kept and used many times).
  SqliteStatement Prepare(const char* sql, unsigned flags = 0);
  // The rowid of the last row an INSERT of this connection made.
  std::int64_t LastInsertRowid() const { return sqlite3_last_insert_rowid(db_.get()); }
  // Rows the last INSERT, UPDATE or DELETE changed.
  std::int64_t Changes() const { return sqlite3_changes64(db_.get()); }
  // The last failure's extended code; SQLITE_NOMEM without a handle.
  int ExtendedCode() const;

  // The last failure as SQLite says it ("out of memory" without a handle).
  const char* Message() const;
  // The same in the system's words where a system call failed: SQLite's own text then is
  // "unable to open database file" or "disk I/O error" whatever the cause.
  std::string Reason() const;

  // Throw SqliteError "OPERATION(PATH): why", why being Message() unless given.
  [[noreturn]] void Fail(std::string_view operation) const;
  [[noreturn]] void Fail(std::string_view operation, std::string_view why) const;

 private:
  struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
  };
  std::string path_;
  std::unique_ptr<sqlite3, Closer> db_;
};

}  // namespace trackr
