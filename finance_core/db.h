#pragma once
// The ledger's SQLite file: one connection, the schema and its migration.
#include <QString>
#include <QtGlobal>
#include <optional>
#include <sqlite3.h>

namespace varnok {

// A value that differs from an earlier one whenever the file may have changed since: a commit by
// another connection, a schema change by anyone, or a row written through this connection.
struct LedgerChangeStamp {
  qint64 data_version = 0;
  qint64 schema_version = 0;
  qint64 own_changes = 0;
  bool operator==(const LedgerChangeStamp&) const = default;
};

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
  // Cheap (two pragmas); throws DatabaseError, also after close().
  LedgerChangeStamp change_stamp() const;
  // The path the file was opened with.
  const QString& path() const { return path_; }
  // Closes the connection; nothing may use it afterwards.
  void close();

 private:
  void migrate();

  QString path_;
  sqlite3* conn_ = nullptr;
};

// Why the ledger file at `path` must not be opened for writing, or nothing when it is absent,
// empty, or reads as a ledger this program can keep: the file cannot be read, is no SQLite
// database (SQLite's own message, such as "file is not a database"), or carries a schema version
// above SCHEMA_VERSION. The check reads the main file alone and never writes anything, not even
// a journal or a lock.
std::optional<QString> ledger_file_problem(const QString& path);

}  // namespace varnok
