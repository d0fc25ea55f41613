/*
 * Turns SQLite result codes into DatabaseError exceptions and ties statements and transactions to
 * object lifetimes. A Statement is compiled on construction, takes its bindings, and is then
 * either stepped row by row through the column readers or driven to its end by run.
 * WriteTransaction rolls back unless its commit succeeded, so an exception thrown between the two
 * undoes the writes.
 */
#include "finance_core/sql.h"

#include "core/text_util.h"
#include "finance_core/errors.h"

namespace varnok {

DatabaseError sqlite_error(sqlite3* db, int rc) {
  const char* message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  // The extended code is finer than rc: a unique violation gives 2067 where the primary code is
  // 19.
  const int code = db ? sqlite3_extended_errcode(db) : rc;
  return DatabaseError(message ? message : "unknown database error", code);
}

void throw_sqlite_error(sqlite3* db, int rc) { throw sqlite_error(db, rc); }

void exec_sql(sqlite3* db, const char* sql) {
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) throw_sqlite_error(db, rc);
}

Statement::Statement(sqlite3* db, const char* sql) : db_(db) {
  const int rc = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
  if (rc != SQLITE_OK) {
    // The destructor does not run for a constructor that throws, so cleanup happens here;
    // finalizing null does nothing.
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    throw_sqlite_error(db, rc);
  }
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::bind(int index, const QString& value) {
  const QByteArray utf8 = value.toUtf8();
  // SQLITE_TRANSIENT makes SQLite copy the bytes, which die with utf8 on return. A null QString is
  // bound as empty text, not as SQL NULL.
  const int rc = sqlite3_bind_text(stmt_, index, utf8.constData(), static_cast<int>(utf8.size()),
                                   SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) throw_sqlite_error(db_, rc);
  return *this;
}

Statement& Statement::bind(int index, qint64 value) {
  const int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK) throw_sqlite_error(db_, rc);
  return *this;
}

bool Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // The message is read before reset, which may replace it.
  DatabaseError error = sqlite_error(db_, rc);
  sqlite3_reset(stmt_);
  throw error;
}

int Statement::run() {
  while (step()) {
  }
  // Counts rows of the latest INSERT, UPDATE or DELETE on the connection, so after another kind of
  // statement it still reports the earlier count.
  const int changes = sqlite3_changes(db_);
  sqlite3_reset(stmt_);
  return changes;
}

void Statement::reset() { sqlite3_reset(stmt_); }

int Statement::column_type(int column) const { return sqlite3_column_type(stmt_, column); }

QString Statement::text(int column) const {
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  // Must follow sqlite3_column_text, which may convert the value to UTF-8; the size then counts
  // those bytes.
  const int size = sqlite3_column_bytes(stmt_, column);
  return data ? utf8_to_q(data, size) : QString();
}

qint64 Statement::int64(int column) const { return sqlite3_column_int64(stmt_, column); }

WriteTransaction::WriteTransaction(sqlite3* db) : db_(db) { exec_sql(db_, "BEGIN"); }

WriteTransaction::~WriteTransaction() {
  // Calls SQLite directly because exec_sql could throw from a destructor; a failed rollback is
  // ignored.
  if (open_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

void WriteTransaction::commit() {
  exec_sql(db_, "COMMIT");
  // Reached only when COMMIT succeeded; if it throws, open_ stays true and the destructor rolls
  // back.
  open_ = false;
}

}  // namespace varnok
