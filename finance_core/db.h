#pragma once
// The ledger's SQLite file: one connection, the schema and its migration.
#include <QString>
#include <sqlite3.h>

namespace varnok {

class FinanceDB {
 public:
  // The schema version that opening writes.
  static constexpr int SCHEMA_VERSION = 2;

  // Creates the parent folder, opens the file (WAL, foreign keys on) and brings the schema to
  // version 2; a file above version 2 is used unchanged. Throws DatabaseError (or
  // FileSystemError for the folder).
  explicit FinanceDB(const QString& path);
  ~FinanceDB();
  FinanceDB(const FinanceDB&) = delete;
  FinanceDB& operator=(const FinanceDB&) = delete;

  // The one connection; null after close().
  sqlite3* conn() const { return conn_; }
  // The path the file was opened with.
  const QString& path() const { return path_; }
  // Closes the connection; nothing may use it afterwards.
  void close();

 private:
  void migrate();

  QString path_;
  sqlite3* conn_ = nullptr;
};

}  // namespace varnok
