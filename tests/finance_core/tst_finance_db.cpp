/*
 * Checks what opening a ledger file does to it: a new file gets the schema, an older one is
 * upgraded, a newer one is left alone and a foreign one is refused. Older files are prepared over
 * a raw SQLite connection, which is closed before FinanceDB opens the same path. Further tests
 * cover the constraints the schema enforces, the stamp that tells whether the ledger changed, and
 * the backup folder the service creates.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <sqlite3.h>

#include "core/paths.h"
#include "finance_core/db.h"
#include "finance_core/errors.h"
#include "finance_core/service.h"
#include "finance_core/sql.h"

using namespace varnok;

namespace {

// Names beginning with sqlite_ are left out because SQLite makes those objects itself, such as the
// automatic indexes behind primary keys. Ordering by rowid gives the order of creation.
QStringList names_of(sqlite3* db, const char* type) {
  Statement s(db, "SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE 'sqlite_%' "
                  "ORDER BY rowid");
  s.bind(1, QString::fromLatin1(type));
  QStringList out;
  while (s.step()) out << s.text(0);
  return out;
}

QStringList columns_of(sqlite3* db, const QString& table) {
  Statement s(db, "SELECT name FROM pragma_table_info(?) ORDER BY cid");
  s.bind(1, table);
  QStringList out;
  while (s.step()) out << s.text(0);
  return out;
}

// Returns every row instead of the first, so a second version row left by an upgrade would fail
// the comparisons.
QList<qint64> versions(sqlite3* db) {
  Statement s(db, "SELECT version FROM schema_version");
  QList<qint64> out;
  while (s.step()) out << s.int64(0);
  return out;
}

// One line per schema object, sorted by name. Comparing two of these texts shows any object that
// was added, dropped or defined differently.
QString schema_text(sqlite3* db) {
  Statement s(db, "SELECT type, name, sql FROM sqlite_master ORDER BY name");
  QString out;
  while (s.step()) out += s.text(0) + '|' + s.text(1) + '|' + s.text(2) + '\n';
  return out;
}

// A raw connection for preparing old files, outside FinanceDB.
struct RawDb {
  sqlite3* db = nullptr;
  // The path is encoded as the platform's file functions expect it. The tests put this object in
  // an inner block so that its connection is closed before FinanceDB opens the file.
  explicit RawDb(const QString& path) { sqlite3_open(QFile::encodeName(path).constData(), &db); }
  ~RawDb() { sqlite3_close(db); }
};

// Listed in order of creation, as names_of returns them, so moving a table in the schema means
// moving it here.
const QStringList kTables = {"schema_version", "accounts",     "transactions",
                             "plans",          "import_batches", "import_rows",
                             "plan_matches",   "ledger_commits", "audit_events",
                             "backup_manifests"};
const QStringList kIndexes = {"idx_transactions_date",   "idx_transactions_account",
                              "idx_transactions_status", "idx_transactions_ext",
                              "idx_import_rows_batch",   "idx_import_rows_hash",
                              "idx_commits_idem",        "idx_audit_commit",
                              "idx_audit_entity"};

}  // namespace

class TestFinanceDb : public QObject {
  Q_OBJECT
 private slots:
  void new_file_gets_schema() {
    QTemporaryDir dir;
    // Neither folder exists yet, so opening has to create the whole path.
    const QString path = dir.filePath("nested/deeper/finance.db");
    FinanceDB db(path);
    QVERIFY(QFileInfo::exists(path));
    QCOMPARE(db.path(), path);
    QCOMPARE(names_of(db.conn(), "table"), kTables);
    QCOMPARE(names_of(db.conn(), "index"), kIndexes);
    QCOMPARE(versions(db.conn()), QList<qint64>{2});
    // Write-ahead logging is a property stored in the file, but foreign key enforcement is off by
    // default in SQLite and has to be switched on for each connection.
    Statement mode(db.conn(), "PRAGMA journal_mode");
    QVERIFY(mode.step());
    QCOMPARE(mode.text(0), QStringLiteral("wal"));
    Statement fk(db.conn(), "PRAGMA foreign_keys");
    QVERIFY(fk.step());
    QCOMPARE(fk.int64(0), 1);
    // In a new file row_index comes last, while in an upgraded one the three ai columns follow it,
    // as version_one_gains_columns_at_end shows. Code that reads import_rows by position would
    // therefore get different columns from the two.
    QCOMPARE(columns_of(db.conn(), "import_rows").last(), QStringLiteral("row_index"));
  }

  void reopening_changes_nothing() {
    QTemporaryDir dir;
    const QString path = dir.filePath("finance.db");
    QString before;
    {
      FinanceDB db(path);
      // Taken inside the block, so the first connection is closed before the second one opens the
      // file.
      before = schema_text(db.conn());
    }
    FinanceDB again(path);
    QCOMPARE(schema_text(again.conn()), before);
    QCOMPARE(versions(again.conn()), QList<qint64>{2});
  }

  void version_one_gains_columns_at_end() {
    QTemporaryDir dir;
    const QString path = dir.filePath("finance.db");
    {
      RawDb raw(path);
      // A version 1 file reduced to the two import tables. The other tables are absent on purpose,
      // to show that the upgrade adds columns and no tables.
      exec_sql(raw.db, "CREATE TABLE schema_version (version INTEGER NOT NULL)");
      exec_sql(raw.db, "INSERT INTO schema_version (version) VALUES (1)");
      exec_sql(raw.db, "CREATE TABLE import_batches (id TEXT PRIMARY KEY, source TEXT NOT NULL)");
      exec_sql(raw.db,
               "CREATE TABLE import_rows (id TEXT PRIMARY KEY, batch_id TEXT NOT NULL, "
               "row_index INTEGER NOT NULL DEFAULT 0)");
      exec_sql(raw.db, "INSERT INTO import_batches (id, source) VALUES ('b', 'x')");
      // A row from before the upgrade, used to check that the three added columns read as empty
      // text for existing data.
      exec_sql(raw.db, "INSERT INTO import_rows (id, batch_id) VALUES ('r', 'b')");
    }
    FinanceDB db(path);
    QCOMPARE(columns_of(db.conn(), "import_rows"),
             (QStringList{"id", "batch_id", "row_index", "ai_confidence", "ai_reason",
                          "ai_question"}));
    Statement row(db.conn(),
                  "SELECT ai_confidence, ai_reason, ai_question FROM import_rows WHERE id = 'r'");
    QVERIFY(row.step());
    for (int i = 0; i < 3; ++i) QCOMPARE(row.text(i), QString(""));
    row.reset();
    QCOMPARE(versions(db.conn()), QList<qint64>{2});
    // No missing table is created on this path.
    QCOMPARE(names_of(db.conn(), "table"),
             (QStringList{"schema_version", "import_batches", "import_rows"}));
  }

  // A version above 2 is taken as it is: the schema text stays equal and the number is not set
  // back.
  void version_three_is_untouched() {
    QTemporaryDir dir;
    const QString path = dir.filePath("finance.db");
    {
      RawDb raw(path);
      exec_sql(raw.db, "CREATE TABLE schema_version (version INTEGER NOT NULL)");
      exec_sql(raw.db, "INSERT INTO schema_version (version) VALUES (3)");
      exec_sql(raw.db, "CREATE TABLE future (x TEXT)");
    }
    QString before;
    {
      RawDb raw(path);
      // Read over a raw connection, so the comparison starts from the file before FinanceDB has
      // opened it.
      before = schema_text(raw.db);
    }
    FinanceDB db(path);
    QCOMPARE(schema_text(db.conn()), before);
    QCOMPARE(versions(db.conn()), QList<qint64>{3});
  }

  // A version table without a row leads to the same path as a new file. The accounts table that is
  // already there keeps its two columns, so creation passes over existing tables while it adds the
  // others.
  void empty_version_table_counts_as_new() {
    QTemporaryDir dir;
    const QString path = dir.filePath("finance.db");
    {
      RawDb raw(path);
      exec_sql(raw.db, "CREATE TABLE schema_version (version INTEGER NOT NULL)");
      exec_sql(raw.db, "CREATE TABLE accounts (id TEXT PRIMARY KEY, odd TEXT)");
    }
    FinanceDB db(path);
    QCOMPARE(names_of(db.conn(), "table").size(), 10);
    QCOMPARE(names_of(db.conn(), "index"), kIndexes);
    QCOMPARE(columns_of(db.conn(), "accounts"), (QStringList{"id", "odd"}));
    QCOMPARE(versions(db.conn()), QList<qint64>{2});
  }

  void not_a_database_fails() {
    QTemporaryDir dir;
    const QString path = dir.filePath("finance.db");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // SQLite opens a file without reading it and reports a bad header on first use, so the error
    // has to come from the first statement FinanceDB runs.
    f.write(QByteArray(4096, 'x'));
    f.close();
    try {
      FinanceDB db(path);
      QFAIL("opened a file that is no database");
    } catch (const DatabaseError& e) {
      QVERIFY(e.message().contains("not a database"));
    }
    // The refused file stays, and no journal or other side file is left beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"finance.db"});
  }

  // Each row is a list of statements in which all but the last must succeed; last_refused tells
  // whether the last one hits a constraint. Uniqueness applies to the external id together with
  // the source, and to the idempotency key, and in both cases empty text may repeat.
  void constraints_data() {
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<bool>("last_refused");
    // The placeholders are the id, the source and the external id. No account 'a' is ever
    // inserted, so the accepted rows also show that a transaction may name an account that does
    // not exist.
    const QString txn =
        "INSERT INTO transactions (id, direction, amount, currency, date, account_id, source, "
        "external_id, created_at, updated_at) VALUES ('%1', 'income', '1', 'CNY', '2024-01-01', "
        "'a', '%2', '%3', 't', 't')";
    QTest::newRow("same external id and source")
        << QStringList{txn.arg("t1", "wise_csv", "e1"), txn.arg("t2", "wise_csv", "e1")} << true;
    QTest::newRow("same external id, other source")
        << QStringList{txn.arg("t1", "wise_csv", "e1"), txn.arg("t2", "stripe_csv", "e1")}
        << false;
    QTest::newRow("empty external ids")
        << QStringList{txn.arg("t1", "wise_csv", ""), txn.arg("t2", "wise_csv", "")} << false;
    const QString commit =
        "INSERT INTO ledger_commits (id, operation, idempotency_key, created_at) "
        "VALUES ('%1', 'op', '%2', 't')";
    QTest::newRow("same key") << QStringList{commit.arg("c1", "k"), commit.arg("c2", "k")}
                              << true;
    QTest::newRow("empty keys") << QStringList{commit.arg("c1", ""), commit.arg("c2", "")}
                                << false;
    QTest::newRow("row without batch")
        << QStringList{"INSERT INTO import_rows (id, batch_id, external_source) "
                       "VALUES ('r', 'nope', 'x')"}
        << true;
    QTest::newRow("event without commit")
        << QStringList{"INSERT INTO audit_events (id, commit_id, entity_type, entity_id, action, "
                       "created_at) VALUES ('e', 'nope', 'plan', 'p', 'create', 't')"}
        << true;
    // Deleting a batch does not take its rows along; while one row refers to it the delete is
    // refused.
    QTest::newRow("batch with rows")
        << QStringList{"INSERT INTO import_batches (id, source, created_at, updated_at) "
                       "VALUES ('b', 'x', 't', 't')",
                       "INSERT INTO import_rows (id, batch_id, external_source) "
                       "VALUES ('r', 'b', 'x')",
                       "DELETE FROM import_batches WHERE id = 'b'"}
        << true;
    // The schema does not limit the source to known names. That check belongs to the service,
    // which refuses unknown sources with its own message.
    QTest::newRow("any coded text") << QStringList{txn.arg("t1", "whatever", "")} << false;
  }
  void constraints() {
    QFETCH(QStringList, statements);
    QFETCH(bool, last_refused);
    QTemporaryDir dir;
    FinanceDB db(dir.filePath("finance.db"));
    // Runs everything except the last statement. An error here is not caught, so a broken
    // preparation fails the test instead of counting as a refusal.
    for (int i = 0; i + 1 < statements.size(); ++i) exec_sql(db.conn(), qPrintable(statements[i]));
    bool refused = false;
    try {
      exec_sql(db.conn(), qPrintable(statements.last()));
    } catch (const DatabaseError& e) {
      refused = true;
      // This wording is common to SQLite's unique and foreign key errors, and it keeps a syntax
      // error from passing as a refusal.
      QVERIFY(e.message().contains("constraint failed"));
    }
    QCOMPARE(refused, last_refused);
  }

  void change_stamp_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("changes");
    QTest::newRow("a read") << "read" << false;
    QTest::newRow("own write") << "own write" << true;
    QTest::newRow("own schema change") << "own schema" << true;
    QTest::newRow("other connection commits") << "other write" << true;
    QTest::newRow("other connection rolls back") << "other rollback" << false;
  }

  void change_stamp() {
    QFETCH(QString, action);
    QFETCH(bool, changes);
    QTemporaryDir dir;
    FinanceDB db(dir.filePath("finance.db"));
    RawDb other(dir.filePath("finance.db"));
    const LedgerChangeStamp before = db.change_stamp();
    // Asking for the stamp must not change it, or every comparison would report a change.
    QCOMPARE(db.change_stamp(), before);
    if (action == u"read") {
      // The temporary Statement is destroyed at the end of this line, so no read is left open when
      // the stamp is taken again.
      Statement(db.conn(), "SELECT COUNT(*) FROM plans").step();
    } else if (action == u"own write") {
      exec_sql(db.conn(), "UPDATE schema_version SET version = version + 1");
    } else if (action == u"own schema") {
      exec_sql(db.conn(), "CREATE TABLE scratch (x)");
    } else if (action == u"other write") {
      // A real change: SQLite commits nothing for a row rewritten with the same bytes.
      exec_sql(other.db, "UPDATE schema_version SET version = version + 1");
    } else {
      // Takes the write lock at once. The update really happens inside the transaction and is then
      // undone, so there is nothing for the stamp to report.
      exec_sql(other.db, "BEGIN IMMEDIATE");
      exec_sql(other.db, "UPDATE schema_version SET version = version + 1");
      exec_sql(other.db, "ROLLBACK");
    }
    QCOMPARE(db.change_stamp() != before, changes);
    db.close();
    QVERIFY_THROWS_EXCEPTION(DatabaseError, db.change_stamp());
  }

  void service_creates_backup_folder() {
    QTemporaryDir dir;
    FinanceDB db(dir.filePath("data/finance.db"));
    {
      FinanceService service(db);
      // With no folder given, the backups go into one named backups next to the database file.
      QCOMPARE(service.backup_dir(), dir.filePath("data/backups"));
      QVERIFY(QFileInfo(dir.filePath("data/backups")).isDir());
    }
    FinanceService chosen(db, dir.filePath("a/b/finance_backups"));
    QVERIFY(QFileInfo(dir.filePath("a/b/finance_backups")).isDir());
  }

  void service_folder_failure_throws() {
    QTemporaryDir dir;
    FinanceDB db(dir.filePath("finance.db"));
    // A plain file now has the name that would have to be a folder, so taken/inner cannot be
    // created on any platform and the constructor must throw.
    QFile blocker(dir.filePath("taken"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QVERIFY_THROWS_EXCEPTION(FileSystemError, FinanceService(db, dir.filePath("taken/inner")));
  }
};

QTEST_GUILESS_MAIN(TestFinanceDb)
#include "tst_finance_db.moc"
