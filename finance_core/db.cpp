#include "finance_core/db.h"

#include <QFile>
#include <QFileInfo>
#include <cmath>

#include "core/paths.h"
#include "finance_core/errors.h"
#include "finance_core/sql.h"

namespace varnok {

namespace {

// The ten tables and nine indexes, in creation order.
constexpr const char* kSchema[] = {
    R"(CREATE TABLE IF NOT EXISTS schema_version (
    version INTEGER NOT NULL
))",
    R"(CREATE TABLE IF NOT EXISTS accounts (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    account_type TEXT NOT NULL,
    currency TEXT NOT NULL,
    balance TEXT NOT NULL DEFAULT '0',
    notes TEXT NOT NULL DEFAULT '',
    is_active INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
))",
    R"(CREATE TABLE IF NOT EXISTS transactions (
    id TEXT PRIMARY KEY,
    direction TEXT NOT NULL,
    amount TEXT NOT NULL,
    currency TEXT NOT NULL,
    date TEXT NOT NULL,
    account_id TEXT NOT NULL,
    to_account_id TEXT NOT NULL DEFAULT '',
    counterparty TEXT NOT NULL DEFAULT '',
    description TEXT NOT NULL DEFAULT '',
    category TEXT NOT NULL DEFAULT '',
    tag TEXT NOT NULL DEFAULT '',
    status TEXT NOT NULL DEFAULT 'posted',
    source TEXT NOT NULL DEFAULT 'manual',
    import_batch_id TEXT NOT NULL DEFAULT '',
    external_id TEXT NOT NULL DEFAULT '',
    raw_hash TEXT NOT NULL DEFAULT '',
    notes TEXT NOT NULL DEFAULT '',
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
))",
    "CREATE INDEX IF NOT EXISTS idx_transactions_date ON transactions(date)",
    "CREATE INDEX IF NOT EXISTS idx_transactions_account ON transactions(account_id)",
    "CREATE INDEX IF NOT EXISTS idx_transactions_status ON transactions(status)",
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_transactions_ext ON transactions(external_id, source) "
    "WHERE external_id != ''",
    R"(CREATE TABLE IF NOT EXISTS plans (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    category TEXT NOT NULL,
    billing_type TEXT NOT NULL,
    amount TEXT NOT NULL,
    currency TEXT NOT NULL,
    start_date TEXT NOT NULL,
    end_date TEXT NOT NULL DEFAULT '',
    day_of_month INTEGER NOT NULL DEFAULT 1,
    notes TEXT NOT NULL DEFAULT '',
    tag TEXT NOT NULL DEFAULT '',
    tax_rate TEXT NOT NULL DEFAULT '0',
    installment_months INTEGER NOT NULL DEFAULT 1,
    interest_rate TEXT NOT NULL DEFAULT '0',
    settled_at TEXT NOT NULL DEFAULT '',
    is_active INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
))",
    R"(CREATE TABLE IF NOT EXISTS import_batches (
    id TEXT PRIMARY KEY,
    source TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'pending',
    row_count INTEGER NOT NULL DEFAULT 0,
    committed_count INTEGER NOT NULL DEFAULT 0,
    skipped_count INTEGER NOT NULL DEFAULT 0,
    notes TEXT NOT NULL DEFAULT '',
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    commit_id TEXT NOT NULL DEFAULT ''
))",
    R"(CREATE TABLE IF NOT EXISTS import_rows (
    id TEXT PRIMARY KEY,
    batch_id TEXT NOT NULL,
    external_source TEXT NOT NULL,
    external_id TEXT NOT NULL DEFAULT '',
    raw_hash TEXT NOT NULL DEFAULT '',
    amount TEXT NOT NULL DEFAULT '',
    currency TEXT NOT NULL DEFAULT '',
    direction TEXT NOT NULL DEFAULT '',
    date TEXT NOT NULL DEFAULT '',
    counterparty TEXT NOT NULL DEFAULT '',
    description TEXT NOT NULL DEFAULT '',
    category TEXT NOT NULL DEFAULT '',
    tag TEXT NOT NULL DEFAULT '',
    raw_text TEXT NOT NULL DEFAULT '',
    status TEXT NOT NULL DEFAULT 'pending',
    duplicate_of_id TEXT NOT NULL DEFAULT '',
    suggested_account_id TEXT NOT NULL DEFAULT '',
    notes TEXT NOT NULL DEFAULT '',
    ai_confidence TEXT NOT NULL DEFAULT '',
    ai_reason TEXT NOT NULL DEFAULT '',
    ai_question TEXT NOT NULL DEFAULT '',
    row_index INTEGER NOT NULL DEFAULT 0,
    FOREIGN KEY (batch_id) REFERENCES import_batches(id)
))",
    "CREATE INDEX IF NOT EXISTS idx_import_rows_batch ON import_rows(batch_id)",
    "CREATE INDEX IF NOT EXISTS idx_import_rows_hash ON import_rows(raw_hash)",
    R"(CREATE TABLE IF NOT EXISTS plan_matches (
    id TEXT PRIMARY KEY,
    plan_id TEXT NOT NULL,
    transaction_id TEXT NOT NULL,
    match_type TEXT NOT NULL DEFAULT 'auto',
    notes TEXT NOT NULL DEFAULT '',
    created_at TEXT NOT NULL,
    FOREIGN KEY (plan_id) REFERENCES plans(id),
    FOREIGN KEY (transaction_id) REFERENCES transactions(id)
))",
    R"(CREATE TABLE IF NOT EXISTS ledger_commits (
    id TEXT PRIMARY KEY,
    operation TEXT NOT NULL,
    description TEXT NOT NULL DEFAULT '',
    affected_rows INTEGER NOT NULL DEFAULT 0,
    status TEXT NOT NULL DEFAULT 'committed',
    idempotency_key TEXT NOT NULL DEFAULT '',
    created_at TEXT NOT NULL,
    undone_at TEXT NOT NULL DEFAULT '',
    undone_by_commit_id TEXT NOT NULL DEFAULT ''
))",
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_commits_idem ON ledger_commits(idempotency_key) "
    "WHERE idempotency_key != ''",
    R"(CREATE TABLE IF NOT EXISTS audit_events (
    id TEXT PRIMARY KEY,
    commit_id TEXT NOT NULL,
    entity_type TEXT NOT NULL,
    entity_id TEXT NOT NULL,
    action TEXT NOT NULL,
    before_json TEXT NOT NULL DEFAULT '',
    after_json TEXT NOT NULL DEFAULT '',
    created_at TEXT NOT NULL,
    FOREIGN KEY (commit_id) REFERENCES ledger_commits(id)
))",
    "CREATE INDEX IF NOT EXISTS idx_audit_commit ON audit_events(commit_id)",
    "CREATE INDEX IF NOT EXISTS idx_audit_entity ON audit_events(entity_id)",
    R"(CREATE TABLE IF NOT EXISTS backup_manifests (
    id TEXT PRIMARY KEY,
    backup_path TEXT NOT NULL,
    manifest_path TEXT NOT NULL,
    sha256 TEXT NOT NULL,
    schema_version INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL,
    notes TEXT NOT NULL DEFAULT ''
))",
};

// SQLite has no IF NOT EXISTS for ADD COLUMN, so a second run would fail on a duplicate column;
// the version check in migrate() keeps these to files below version 2. A NOT NULL column can be
// added only with a non-null default, and the empty string fills the existing rows. kSchema holds
// the same three columns, so the two lists have to agree.
constexpr const char* kVersion1To2[] = {
    "ALTER TABLE import_rows ADD COLUMN ai_confidence TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE import_rows ADD COLUMN ai_reason TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE import_rows ADD COLUMN ai_question TEXT NOT NULL DEFAULT ''",
};

// The stored version; 0 when the table is missing or empty.
qint64 read_version(sqlite3* db) {
  {
    // Preparing a SELECT on a missing table is an error in SQLite, so the table is looked up first
    // and its absence becomes version 0.
    Statement exists(db,
                     "SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?");
    exists.bind(1, QStringLiteral("schema_version"));
    if (!exists.step()) return 0;
  }
  Statement select(db, "SELECT version FROM schema_version LIMIT 1");
  if (!select.step()) return 0;
  // SQLite does not enforce column types, so the cell may hold text. Its own conversion would turn
  // text such as "abc" into 0, which migrate() takes for a new file; parsing here raises an error
  // instead.
  if (select.column_type(0) == SQLITE_TEXT) {
    bool ok = false;
    const qint64 version = select.text(0).trimmed().toLongLong(&ok);
    if (!ok) throw DatabaseError("schema_version holds no whole number", SQLITE_MISMATCH);
    return version;
  }
  return select.int64(0);
}

// Deleting first keeps the table at one row, which read_version() relies on with its LIMIT 1. The
// two statements are atomic only inside the caller's transaction.
void write_version(sqlite3* db, int version) {
  exec_sql(db, "DELETE FROM schema_version");
  Statement insert(db, "INSERT INTO schema_version (version) VALUES (?)");
  insert.bind(1, version).run();
}

// A file name as an SQLite URI path: everything but unreserved characters and "/" percent-encoded.
QByteArray uri_path(const QString& path) {
  // Without the encoding, a "?", "#" or "%" in a file name would be read as URI syntax: "a?b.db"
  // has to become "a%3Fb.db", or the name would end at "a".
  return QFileInfo(path).absoluteFilePath().toUtf8().toPercentEncoding("/");
}

}  // namespace

std::optional<QString> ledger_file_problem(const QString& path) {
  const QFileInfo info(path);
  // exists() follows links, so a link that fails it points at nothing. A path with no entry at all
  // is fine, because opening can create the ledger there.
  if (!info.exists()) return info.isSymLink() ? std::optional<QString>(QStringLiteral("dangling link")) : std::nullopt;
  if (!info.isFile()) return QStringLiteral("not a regular file");
  QFile file(path);
  // Opening through Qt first gives the system's own reason, such as a permission error, before
  // SQLite is involved.
  if (!file.open(QIODevice::ReadOnly)) return file.errorString();
  if (file.size() == 0) return std::nullopt;  // SQLite makes a new database of an empty file
  file.close();
  // immutable=1: SQLite reads the main file only and takes no lock, so a damaged file, its
  // journal and its -wal/-shm stay exactly as they are.
  const QByteArray uri = "file:" + uri_path(path) + "?mode=ro&immutable=1";
  sqlite3* probe = nullptr;
  // SQLITE_OPEN_URI is what makes SQLite honour mode and immutable; without it the whole string
  // would be taken as a file name.
  int rc = sqlite3_open_v2(uri.constData(), &probe, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
  std::optional<QString> problem;
  try {
    if (rc != SQLITE_OK) throw sqlite_error(probe, rc);
    {
      // sqlite3_open_v2 does not read the file's content yet. This query forces the header and
      // schema to be read, so a file that is no database fails here. The block ends the statement
      // before the connection is closed.
      Statement schema(probe, "SELECT COUNT(*) FROM sqlite_master");
      schema.step();
    }
    const qint64 version = read_version(probe);
    // Lower versions pass, including 0 for a database without the version table, since migrate()
    // brings them up to date.
    if (version > FinanceDB::SCHEMA_VERSION) {
      problem = QStringLiteral("the ledger has schema version %1, newer than this program's %2")
                    .arg(QString::number(version), QString::number(FinanceDB::SCHEMA_VERSION));
    }
  } catch (const DatabaseError& e) {
    problem = e.message();
  }
  // Reached on success and after a DatabaseError alike. sqlite3_close refuses while a statement is
  // still open, so the statements above must have ended by now; a null handle is accepted.
  sqlite3_close(probe);
  return problem;
}

FinanceDB::FinanceDB(const QString& path) : path_(path) {
  const QString parent = QFileInfo(path).path();
  // SQLite creates a missing file but not a missing folder.
  if (!parent.isEmpty()) make_dirs(parent, 0700);

  const QByteArray native = QFile::encodeName(path);
  // Serialized mode: the handle is not tied to the thread that opened it.
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
  const int rc = sqlite3_open_v2(native.constData(), &conn_, flags, nullptr);
  // SQLite usually hands back a handle even when opening fails. The error is built from it before
  // it is closed, because the message belongs to the handle.
  if (rc != SQLITE_OK) {
    DatabaseError error = sqlite_error(conn_, rc);
    sqlite3_close(conn_);
    conn_ = nullptr;
    throw error;
  }
  try {
    sqlite3_busy_timeout(conn_, 5000);
    exec_sql(conn_, "PRAGMA journal_mode=WAL");
    exec_sql(conn_, "PRAGMA foreign_keys=ON");
    migrate();
  } catch (...) {
    close();
    throw;
  }
}

FinanceDB::~FinanceDB() { close(); }

LedgerChangeStamp FinanceDB::change_stamp() const {
  // After close() this fails as every other call on the closed connection does.
  if (!conn_) throw_sqlite_error(conn_, SQLITE_MISUSE);
  auto pragma = [this](const char* sql) {
    Statement s(conn_, sql);
    return s.step() ? s.int64(0) : 0;
  };
  return LedgerChangeStamp{.data_version = pragma("PRAGMA data_version"),
                           .schema_version = pragma("PRAGMA schema_version"),
                           .own_changes = static_cast<qint64>(sqlite3_total_changes64(conn_))};
}

// May be called again, as the destructor does after an explicit close, because the pointer is
// cleared. sqlite3_close_v2 accepts a connection with open statements and releases it once they
// are finalized.
void FinanceDB::close() {
  if (conn_) {
    sqlite3_close_v2(conn_);
    conn_ = nullptr;
  }
}

void FinanceDB::migrate() {
  const qint64 version = read_version(conn_);
  if (version >= SCHEMA_VERSION) return;
  // One transaction: a failure part-way leaves the file at the version it had.
  WriteTransaction txn(conn_);
  // A new file gets the current tables directly and must skip the ALTER statements, since its
  // import_rows already has those columns. Each later schema version needs its own step for files
  // that start below it.
  if (version == 0) {
    for (const char* sql : kSchema) exec_sql(conn_, sql);
  } else {
    for (const char* sql : kVersion1To2) exec_sql(conn_, sql);
  }
  // Written in the same transaction as the schema changes, so the stored version and the tables
  // cannot disagree after a failure.
  write_version(conn_, SCHEMA_VERSION);
  txn.commit();
}

}  // namespace varnok
