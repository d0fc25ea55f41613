#pragma once
// Thin RAII layer over prepared SQLite statements. Every value is bound, never spliced into SQL.
#include <QByteArray>
#include <QString>
#include <sqlite3.h>

namespace varnok {

class DatabaseError;

// The connection's current message as an error; throw_sqlite_error throws it.
DatabaseError sqlite_error(sqlite3* db, int rc);
[[noreturn]] void throw_sqlite_error(sqlite3* db, int rc);

// Runs statements that take no parameters and return no rows (schema, BEGIN/COMMIT/ROLLBACK).
void exec_sql(sqlite3* db, const char* sql);

class Statement {
 public:
  Statement(sqlite3* db, const char* sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Parameters are numbered from 1, in the order of the `?` marks.
  Statement& bind(int index, const QString& value);
  Statement& bind(int index, qint64 value);
  Statement& bind(int index, int value) { return bind(index, static_cast<qint64>(value)); }
  // Binds the values in order, starting at parameter 1.
  template <typename... Args>
  Statement& bind_all(const Args&... values) {
    int index = 1;
    (bind(index++, values), ...);
    return *this;
  }

  // Advances; true while a row is available. Throws DatabaseError on failure.
  bool step();
  // Runs to completion (writes); returns sqlite3_changes.
  int run();
  // Ends the statement's read so no read transaction stays open; bindings are kept.
  void reset();

  int column_type(int column) const;
  QString text(int column) const;
  qint64 int64(int column) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// Brackets a write: BEGIN now; ROLLBACK in the destructor unless commit() ran.
class WriteTransaction {
 public:
  explicit WriteTransaction(sqlite3* db);
  ~WriteTransaction();
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;
  void commit();

 private:
  sqlite3* db_;
  bool open_ = true;
};

}  // namespace varnok
