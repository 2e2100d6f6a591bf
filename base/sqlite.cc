/*
 * Wraps SQLite's C calls in two owning handles: a connection is opened, statements are prepared on
 * it, then bound, stepped, read and reset for the next round. SQLite's status codes go back to the
 * caller, and Fail alone raises SqliteError. A failure's code and text are read from the
 * connection, so they must be taken before another call on it replaces them.
 */
#include "base/sqlite.h"

#include <cstring>

namespace trackr {

void SqliteStatement::BindText(int index, std::string_view text) {
  // An empty view may carry no pointer at all, which SQLite would store as NULL.
  sqlite3_bind_text(get(), index, text.empty() ? "" : text.data(), static_cast<int>(text.size()),
                    SQLITE_STATIC);
}

void SqliteStatement::BindBlob(int index, const void* bytes, std::size_t size) {
  sqlite3_bind_blob(get(), index, bytes, static_cast<int>(size), SQLITE_STATIC);
}

void SqliteStatement::BindInt64(int index, std::int64_t value) {
  sqlite3_bind_int64(get(), index, value);
}

void SqliteStatement::ClearBindings() { sqlite3_clear_bindings(get()); }

int SqliteStatement::Step() { return sqlite3_step(get()); }

void SqliteStatement::Reset() { sqlite3_reset(get()); }

int SqliteStatement::StepOnce() {
  const int status = sqlite3_step(get());
  // Resetting now ends the statement's hold on its locks; the reset's own result would only repeat
  // a failed step's, so it is dropped.
  sqlite3_reset(get());
  return status;
}

std::string_view SqliteStatement::TextColumn(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(get(), column));
  if (text == nullptr) return {};
  // The length is asked for after the text, because sqlite3_column_text may convert the value and
  // the count must be that of the converted bytes. Text with a NUL inside keeps its full length.
  return {text, static_cast<std::size_t>(sqlite3_column_bytes(get(), column))};
}

std::string_view SqliteStatement::BlobColumn(int column) const {
  const void* bytes = sqlite3_column_blob(get(), column);
  if (bytes == nullptr) return {};
  return {static_cast<const char*>(bytes),
          static_cast<std::size_t>(sqlite3_column_bytes(get(), column))};
}

std::int64_t SqliteStatement::Int64Column(int column) const {
  return sqlite3_column_int64(get(), column);
}

int SqliteStatement::IntColumn(int column) const { return sqlite3_column_int(get(), column); }

int SqliteDatabase::Open(const std::string& name, int flags) {
  db_.reset();
  sqlite3* opened = nullptr;
  const int status = sqlite3_open_v2(name.c_str(), &opened, flags, nullptr);
  db_.reset(opened);
  return status;
}

int SqliteDatabase::Execute(const char* sql) {
  return sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr);
}

SqliteStatement SqliteDatabase::Prepare(const char* sql, unsigned flags) {
  sqlite3_stmt* statement = nullptr;
  // Only the first statement in sql is compiled, as no tail pointer is taken; Execute runs them
  // all.
  if (sqlite3_prepare_v3(db_.get(), sql, -1, flags, &statement, nullptr) != SQLITE_OK) {
    sqlite3_finalize(statement);
    return {};
  }
  return SqliteStatement(statement);
}

int SqliteDatabase::ExtendedCode() const {
  return db_ ? sqlite3_extended_errcode(db_.get()) : SQLITE_NOMEM;
}

const char* SqliteDatabase::Message() const {
  return db_ ? sqlite3_errmsg(db_.get()) : "out of memory";
}

std::string SqliteDatabase::Reason() const {
  if (!db_) return "out of memory";
  // The low byte of an extended code is its primary code: SQLITE_IOERR_READ is 266, and 266 & 0xFF
  // gives 10, SQLITE_IOERR.
  const int kind = sqlite3_extended_errcode(db_.get()) & 0xFF;
  const int system = sqlite3_system_errno(db_.get());
  const bool of_the_system = kind == SQLITE_CANTOPEN || kind == SQLITE_IOERR ||
                             kind == SQLITE_READONLY || kind == SQLITE_PERM;
  return of_the_system && system != 0 ? std::strerror(system) : sqlite3_errmsg(db_.get());
}

void SqliteDatabase::Fail(std::string_view operation) const { Fail(operation, Message()); }

void SqliteDatabase::Fail(std::string_view operation, std::string_view why) const {
  throw SqliteError(std::string(operation) + "(" + path_ + "): " + std::string(why));
}

}  // namespace trackr
