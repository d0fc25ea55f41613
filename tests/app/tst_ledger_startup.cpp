// Start-up's ledger steps: a ledger file that does not read as ours is never written, moved or
// deleted, and the program goes on without it.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <sqlite3.h>
#include <unistd.h>

#include "app/app.h"
#include "common/shell_notices.h"
#include "core/json_file.h"
#include "core/state_file_writer.h"
#include "finance_core/repository.h"

using namespace varnok;

namespace {

// The fixed seed gives the same bytes on every run, so a failure can be repeated. Shorter results
// are prefixes of longer ones.
QByteArray random_bytes(int n) {
  QByteArray out(n, Qt::Uninitialized);
  QRandomGenerator generator(31);
  for (char& c : out) c = static_cast<char>(generator.bounded(256));
  return out;
}

// A failed QVERIFY here returns from this helper only; the calling test is marked failed but goes
// on.
void write(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// A file that cannot be opened reads as empty, so this result alone does not tell a missing file
// from an empty one.
QByteArray read(const QString& path) {
  StateFileWriter::instance().flush();  // the saves queued so far are on disk
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A valid SQLite file whose schema_version says 3, in rollback-journal mode (no -wal).
void write_newer_ledger(const QString& path) {
  sqlite3* db = nullptr;
  QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
  QCOMPARE(sqlite3_exec(db, "CREATE TABLE schema_version (version INTEGER NOT NULL);"
                            "INSERT INTO schema_version VALUES (3);",
                        nullptr, nullptr, nullptr),
           SQLITE_OK);
  // Closed before the test goes on, so no connection of the helper's own holds the file when
  // open_ledger looks at it.
  sqlite3_close(db);
}

}  // namespace

class TestLedgerStartup : public QObject {
  Q_OBJECT

 private slots:
  void first_start_opens_a_new_ledger() {
    // Declared before the ledger, so it is destroyed after it: the database is closed before its
    // folder is removed.
    QTemporaryDir dir;
    LedgerStartup ledger = open_ledger(dir.path());
    QVERIFY2(ledger.problem.isEmpty(), qPrintable(ledger.problem));
    QVERIFY(ledger.db && ledger.service);
    QCOMPARE(ledger.path, dir.filePath("finance.db"));
    QVERIFY(QFileInfo(dir.filePath("finance_backups")).isDir());
    QVERIFY(ledger.service->list_plans().isEmpty());
  }

  // Each damaged form: the reason is given, nothing is open, and the file with its -wal and -shm
  // keeps its bytes; no journal appears and the legacy list stays in dashboard.json.
  void damaged_ledger_is_left_alone_data() {
    // The number selects the case in the test's switch that builds the damaged file.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("random bytes") << 0 << "file is not a database";
    QTest::newRow("short file") << 1 << "file is not a database";
    QTest::newRow("newer schema") << 2 << "the ledger has schema version 3, newer than this program's 2";
    QTest::newRow("folder in its place") << 3 << "not a regular file";
    QTest::newRow("unreadable") << 4 << "Permission denied";
  }
  void damaged_ledger_is_left_alone() {
    QFETCH(int, kind);
    QFETCH(QString, reason);
    // Permission bits do not stop root, so the expected "Permission denied" would not appear.
    if (kind == 4 && ::geteuid() == 0) QSKIP("root reads any file");
    QTemporaryDir dir;
    const QString db = dir.filePath("finance.db");
    switch (kind) {
      case 0: write(db, random_bytes(8192)); break;
      case 1: write(db, "SQLite"); break;
      case 2: write_newer_ledger(db); break;
      case 3: QVERIFY(QDir(dir.path()).mkdir("finance.db")); break;
      case 4:
        write(db, random_bytes(4096));
        QFile::setPermissions(db, QFileDevice::WriteOwner);
        break;
    }
    // SQLite may rebuild or remove such side files when it opens or closes a database, so
    // unchanged bytes here show that they were left alone.
    const QByteArray wal = random_bytes(3000);
    const QByteArray shm = random_bytes(32768);
    // With a folder in the ledger's place there are no file bytes to compare, so the side files
    // are left out too.
    if (kind != 3) {
      write(db + "-wal", wal);
      write(db + "-shm", shm);
    }
    const QByteArray legacy = R"({"subscriptions": [{"id": "s1", "name": "Cloud", "amount": 9.99}]})";
    write(dir.filePath("dashboard.json"), legacy);
    const QByteArray before = kind == 3 ? QByteArray() : read(db);
    // Catches a rewrite that puts the same bytes back, which a comparison of contents would miss.
    const QDateTime modified = QFileInfo(db).lastModified();

    LedgerStartup ledger = open_ledger(dir.path());
    QCOMPARE(ledger.problem, reason);
    QVERIFY(!ledger.db && !ledger.service);
    if (kind != 3) {
      QFile::setPermissions(db, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
      QCOMPARE(read(db), before);
      QCOMPARE(read(db + "-wal"), wal);
      QCOMPARE(read(db + "-shm"), shm);
      QCOMPARE(QFileInfo(db).lastModified(), modified);
    }
    QVERIFY(!QFileInfo::exists(db + "-journal"));
    // read() flushes the queued saves first, so a pending change to the legacy list would show up
    // here.
    QCOMPARE(read(dir.filePath("dashboard.json")), legacy);
    // A successful first start creates this folder; a refused ledger must not leave even that
    // behind.
    QVERIFY(!QFileInfo::exists(dir.filePath("finance_backups")));
  }

  void a_current_ledger_opens_as_before() {
    QTemporaryDir dir;
    {
      // The inner block destroys the first ledger before the second opening, so the plan counted
      // below has to come from the file and not from memory.
      LedgerStartup first = open_ledger(dir.path());
      QVERIFY(first.service);
      first.service->create_plan("Gym", "cost", "monthly", "30", "CNY", "");
    }
    LedgerStartup again = open_ledger(dir.path());
    QVERIFY2(again.problem.isEmpty(), qPrintable(again.problem));
    QCOMPARE(again.service->list_plans().size(), 1);
  }

  void notice_names_file_and_reason_in_every_language() {
    // The path itself contains "{reason}" and "%1", which a careless chain of replacements would
    // fill in as if they belonged to the message.
    const QString path = "/data/{reason}/50%1 finance.db";
    const QString reason = "file is not a database";
    QSet<QString> texts;
    for (const char* lang : {"zh", "en", "es", "de", "fr", "ja", "ko"}) {
      const QString text = ledger_unavailable_text(QString::fromLatin1(lang), path, reason);
      QVERIFY2(text.contains(path + "\n") && text.contains(reason), lang);
      // The one "{reason}" left is the path's own. A count of 0 would mean the path was altered,
      // and 2 that the message's own placeholder was never filled.
      QVERIFY2(!text.contains("{path}") && text.count("{reason}") == 1, lang);
      texts.insert(text);
    }
    // The set drops equal texts, so seven entries mean that no language repeats another's wording.
    QCOMPARE(texts.size(), 7);
    // An unknown language code falls back to the English text.
    QCOMPARE(ledger_unavailable_text("xx", path, reason), ledger_unavailable_text("en", path, reason));
  }
};

QTEST_GUILESS_MAIN(TestLedgerStartup)
#include "tst_ledger_startup.moc"
