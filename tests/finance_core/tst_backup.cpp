/*
 * Exercises ledger snapshots from creation to restore and pruning, against real files and a real
 * SQLite database. Each test starts on a fresh temporary ledger, whose service writes a copy plus
 * a JSON manifest to the backup folder and records a row in the database. The tests compare these
 * three places with each other, because restore looks a snapshot up by its row and verifies the
 * file by its hash, while pruning works from rows and file names. Failure cases also check that
 * folder, rows and live data are left as they were.
 */
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

#include "core/json_file.h"
#include "core/paths.h"
#include "finance_core/backup.h"
#include "finance_core/db.h"
#include "finance_core/errors.h"
#include "finance_core/repository.h"
#include "finance_core/service.h"
#include "finance_core/sql.h"
#include "support/loaded_library.h"
#include "support/temp_ledger.h"
#include "support/thrown_message.h"

using namespace varnok;
using varnok::test::TempLedger;
using varnok::test::library_loaded;
using varnok::test::thrown_message;

class TestBackup : public QObject {
  Q_OBJECT
  QTemporaryDir dir_;
  // Owns the database and service that the two raw pointers below refer to; they are valid only
  // between init and cleanup.
  std::unique_ptr<TempLedger> ledger_;
  FinanceDB* db_ = nullptr;
  FinanceService* service_ = nullptr;
  QString folder_;

  BackupService& backups() { return service_->backups(); }
  // Gives the text of the InvalidArgument thrown by a restore over the live database, or "<no
  // exception>" when it succeeds.
  QString restore_message(const QString& which) {
    return thrown_message<InvalidArgument>([&] { backups().restore_from_backup(which, db_->path()); });
  }

 private slots:
  // Qt Test calls this before each test function, so rows and files never carry over from one test
  // to the next.
  void init() {
    ledger_ = std::make_unique<TempLedger>();
    db_ = &ledger_->db;
    service_ = &ledger_->service;
    folder_ = ledger_->backups;
  }
  void cleanup() {
    // The borrowed pointers are cleared before their owner is destroyed.
    service_ = nullptr;
    db_ = nullptr;
    ledger_.reset();
  }

  // First, before any snapshot: a run that takes none never loads the digest library.
  void digest_library_opened_at_the_first_snapshot() {
    // Qt Test runs slots in declaration order, and a loaded library would stay visible to later
    // tests, so this check holds only while no earlier slot takes a snapshot.
    QVERIFY(!library_loaded("libcrypto.so"));
    const BackupManifest snap = service_->create_backup();
    QVERIFY(library_loaded("libcrypto.so"));
    QFile file(snap.backup_path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Recomputed with Qt's own hash, independently of the library the service uses.
    QCOMPARE(snap.sha256, QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex()));
  }

  // Without a folder argument the service derives one from the database path, and it exists as
  // soon as the service is constructed.
  void default_folder_is_beside_the_database() {
    QTemporaryDir dir;
    FinanceDB db(dir.filePath("ledger/finance.db"));
    FinanceService service(db);
    QCOMPARE(service.backup_dir(), dir.filePath("ledger/backups"));
    QVERIFY(QFileInfo(service.backup_dir()).isDir());
  }

  void snapshot_files_manifest_and_row() {
    const BackupManifest first = service_->create_backup(QString::fromUtf8("手动 \"note\""));
    const BackupManifest second = service_->create_backup();
    const QRegularExpression name("^finance_\\d{8}_\\d{6}_[0-9a-f]{8}\\.sqlite$");
    QVERIFY(name.match(QFileInfo(first.backup_path).fileName()).hasMatch());
    // chopped(7) removes ".sqlite", so both files of a snapshot share one stem.
    QCOMPARE(first.manifest_path, first.backup_path.chopped(7) + "_manifest.json");
    QCOMPARE(QFileInfo(first.backup_path).path(), folder_);
    QVERIFY(first.backup_path != second.backup_path);
    QCOMPARE(first.sha256, sha256_of_file(first.backup_path));
    QCOMPARE(first.schema_version, 2);
    QCOMPARE(first.id.size(), 36);
    // Only the two files per snapshot are left; no partial copy remains.
    QCOMPARE(QDir(folder_).entryList(QDir::Files | QDir::Hidden).size(), 4);

    QFile manifest(first.manifest_path);
    QVERIFY(manifest.open(QIODevice::ReadOnly));
    const QByteArray text = manifest.readAll();
    // The raw bytes are compared because parsing would hide the layout: two-space indent, no final
    // newline, and non-ASCII notes written as plain UTF-8 rather than escapes.
    QVERIFY(text.startsWith("{\n  \"id\": \""));
    QVERIFY(text.endsWith("\n}"));
    QVERIFY(text.contains(QString::fromUtf8("\"notes\": \"手动 \\\"note\\\"\"").toUtf8()));
    // ordered_json keeps the keys in file order, which the comparison below depends on; the plain
    // json type would sort them.
    const ordered_json parsed = ordered_json::parse(text.toStdString());
    QStringList keys;
    for (const auto& [key, value] : parsed.items()) keys << QString::fromStdString(key);
    QCOMPARE(keys, (QStringList{"id", "backup_path", "sha256", "schema_version", "created_at",
                                "notes"}));

    // The copy is a whole ledger at schema version 2 that lists earlier snapshots only.
    FinanceDB copy(second.backup_path);
    Statement version(copy.conn(), "SELECT version FROM schema_version");
    QVERIFY(version.step());
    QCOMPARE(version.int64(0), 2);
    version.reset();
    FinanceRepository repo(copy.conn());
    // The second copy knows one snapshot while the live ledger knows two: a snapshot's own row is
    // not in its copy.
    QCOMPARE(repo.list_backup_manifests().size(), 1);
    QCOMPARE(repo.list_backup_manifests()[0].id, first.id);
    QCOMPARE(service_->list_backups().size(), 2);
  }

  // A copy that cannot be written takes its manifest with it: its failure is told, and the folder
  // and the rows are as before.
  void unwritable_copy_leaves_no_manifest() {
    rlimit before{};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit small = before;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise it again
    // afterwards.
    small.rlim_cur = 8192;  // room for a manifest, not for a ledger
    // Exceeding the limit raises SIGXFSZ, which by default ends the process. Ignored, the write
    // fails with an error instead, so this must come before the limit is lowered.
    const auto handler = std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The exception is caught inside the helper, so the limit and the signal handler, both
    // process-wide, are restored before any check can leave the function.
    const QString message = thrown_message<FileSystemError>([&] { backups().create_backup("x", 2); });
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, handler);
    QVERIFY2(message.endsWith(".sqlite.part"), qPrintable(message));
    // QDir::Hidden matters here: temporary names start with a dot and would otherwise go
    // unnoticed.
    QCOMPARE(QDir(folder_).entryList(QDir::Files | QDir::Hidden), QStringList());
    QCOMPARE(service_->list_backups().size(), 0);
  }

  // A ledger of several megabytes: the copy is whole, the owner's alone, and its hash is that of
  // the file as it lies on disk.
  void large_snapshot_is_whole_private_and_hashed() {
    constexpr int kRows = 4000;
    {
      // One transaction for all rows avoids a commit per insert, and the scope ends the statement
      // and the transaction before the snapshot is taken.
      WriteTransaction txn(db_->conn());
      Statement insert(db_->conn(),
                       "INSERT INTO transactions (id, direction, amount, currency, date, account_id, "
                       "notes, created_at, updated_at) VALUES (?, 'expense', '1.00', 'CNY', "
                       "'2024-01-01', 'a', ?, '2024-01-01T00:00:00', '2024-01-01T00:00:00')");
      for (int i = 0; i < kRows; ++i) {
        // Each note is 900 copies of one letter from a to z, so row 27 (i = 26) uses 'a' again.
        insert.bind(1, QStringLiteral("t%1").arg(i)).bind(2, QString(900, QChar(u'a' + i % 26)));
        insert.run();
      }
      txn.commit();
    }
    auto mmap_size = [this] {
      Statement pragma(db_->conn(), "PRAGMA mmap_size");
      return pragma.step() ? pragma.int64(0) : -1;
    };
    const qint64 mmap_before = mmap_size();
    const BackupManifest snap = service_->create_backup();
    // The service's own connection, read for the copy, keeps its settings.
    QCOMPARE(mmap_size(), mmap_before);
    // 4000 notes of 900 one-byte characters make 3,600,000 bytes, so a copy cut short would
    // probably fall below this bound.
    QVERIFY(QFileInfo(snap.backup_path).size() > 3'000'000);
    QCOMPARE(snap.sha256, sha256_of_file(snap.backup_path));
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(snap.backup_path).constData(), &info), 0);
    // The mask drops the file type bits, leaving the permissions: read and write for the owner,
    // nothing for others.
    QCOMPARE(info.st_mode & 0777, 0600u);
    QCOMPARE(QDir(folder_).entryList(QDir::Files | QDir::Hidden).size(), 2);

    FinanceDB copy(snap.backup_path);
    Statement check(copy.conn(), "PRAGMA integrity_check");
    QVERIFY(check.step());
    QCOMPARE(check.text(0), QStringLiteral("ok"));
    Statement count(copy.conn(), "SELECT count(*), sum(length(notes)) FROM transactions");
    QVERIFY(count.step());
    // Row count and total note length are checked as well, since a database can be intact and
    // still lack rows.
    QCOMPARE(count.int64(0), kRows);
    QCOMPARE(count.int64(1), qint64(kRows) * 900);
  }

  void restore_verifies_and_copies() {
    const Plan plan =
        service_->create_plan("Before", "cost", "monthly", "1", "CNY", "2024-01-01").first;
    const BackupManifest snap = service_->create_backup("point");
    // The live name now differs from the snapshot's, so the name tells whether a restore took
    // place.
    service_->update_plan(plan.id, ordered_json{{"name", "After"}});

    // Restore accepts a snapshot id or its path; an unknown value of either kind gives the same
    // message.
    QCOMPARE(restore_message("nope"), QStringLiteral("Backup not found: 'nope'"));
    QCOMPARE(restore_message(snap.backup_path + "x"),
             QStringLiteral("Backup not found: '%1x'").arg(snap.backup_path));

    // A tampered snapshot is refused and the live data stays.
    QFile file(snap.backup_path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    const QByteArray original = file.readAll();
    // Overwrites the last byte in place, so the size is unchanged and the hash has to reveal the
    // change.
    file.seek(original.size() - 1);
    file.write("x");
    file.close();
    const QString tampered = sha256_of_file(snap.backup_path);
    QCOMPARE(restore_message(snap.id),
             QStringLiteral("SHA256 mismatch for %1: expected %2, got %3")
                 .arg(QFileInfo(snap.backup_path).fileName(), snap.sha256, tampered));
    QCOMPARE(service_->get_plan(plan.id)->name, QStringLiteral("After"));

    // Writes the original bytes back so the hash matches again, leaving the missing file as the
    // only cause of the next failure.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(original);
    file.close();
    QVERIFY(QFile::rename(snap.backup_path, snap.backup_path + ".away"));
    QCOMPARE(restore_message(snap.id),
             QStringLiteral("Snapshot file missing: %1").arg(snap.backup_path));
    QVERIFY(QFile::rename(snap.backup_path + ".away", snap.backup_path));
    QCOMPARE(restore_message(snap.backup_path), QStringLiteral("<no exception>"));
    // The open connection sees the restored content, the snapshot's own manifest table too.
    QCOMPARE(service_->get_plan(plan.id)->name, QStringLiteral("Before"));
    // The restored manifest table dates from before this snapshot's row was added, so its id is
    // now unknown although its file is still in the folder.
    QCOMPARE(restore_message(snap.id), QStringLiteral("Backup not found: '%1'").arg(snap.id));

  }

  // What interrupted snapshots leave: temporary files go when the service starts, complete
  // files without a row at the next prune once they are older than the oldest snapshot kept.
  void leftovers_of_interrupted_snapshots() {
    const auto touch = [this](const QString& name) {
      QFile f(folder_ + "/" + name);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write("x");
    };
    const QStringList temporary = {".finance_20200101_000000_deadbeef.sqlite.part",
                                   ".finance_20200101_000000_deadbeef_manifest.json.AbC123"};
    // Near misses that must survive: no time stamp, no leading dot, a dot but no .part ending, and
    // upper-case hex digits.
    const QStringList foreign = {".finance_notes", "finance_x.sqlite.part", ".finance_20200101_000000_deadbeef.sqlite",
                                 "finance_20200101_000000_DEADBEEF.sqlite"};
    const QStringList old_rowless = {"finance_20200101_000000_cafebabe.sqlite",
                                     "finance_20200101_000000_cafebabe_manifest.json"};
    // All these files are written now, so only the stamp in the name can make this one newer than
    // the snapshot kept below.
    const QString future_rowless = "finance_29991231_235959_cafebabe.sqlite";
    for (const QString& n : temporary + foreign + old_rowless + QStringList{future_rowless}) touch(n);

    // A service starting on the folder clears the temporary files.
    FinanceService restarted(*db_, folder_);
    for (const QString& n : temporary) QVERIFY2(!QFile::exists(folder_ + "/" + n), qPrintable(n));
    for (const QString& n : foreign + old_rowless + QStringList{future_rowless}) {
      QVERIFY2(QFile::exists(folder_ + "/" + n), qPrintable(n));
    }

    const BackupManifest kept = restarted.create_backup();
    // The result counts pruned snapshots. Two old files without a row are deleted here, yet it is
    // 0.
    QCOMPARE(restarted.backups().prune_old_backups(1), 0);
    for (const QString& n : old_rowless) QVERIFY2(!QFile::exists(folder_ + "/" + n), qPrintable(n));
    QVERIFY(QFile::exists(folder_ + "/" + future_rowless));
    QVERIFY(QFile::exists(kept.backup_path));
    QVERIFY(QFile::exists(kept.manifest_path));
    for (const QString& n : foreign) QVERIFY2(QFile::exists(folder_ + "/" + n), qPrintable(n));

    // With nothing kept, every file without a row goes; the pruned snapshot counts, they do not.
    QCOMPARE(restarted.backups().prune_old_backups(0), 1);
    QVERIFY(!QFile::exists(folder_ + "/" + future_rowless));
    QVERIFY(!QFile::exists(kept.backup_path));
  }

  // Ranks snapshots by created_at, which is overwritten with 2024-01-01 to 2024-01-04 because four
  // quick snapshots could share a time.
  void prune_keeps_the_newest() {
    QList<BackupManifest> made;
    for (int i = 0; i < 4; ++i) {
      BackupManifest m = service_->create_backup();
      // Distinct times, oldest first.
      exec_sql(db_->conn(), qPrintable(QStringLiteral("UPDATE backup_manifests SET created_at = "
                                                      "'2024-01-0%1T00:00:00' WHERE id = '%2'")
                                           .arg(QString::number(i + 1), m.id)));
      made << m;
    }
    // A stray file in the folder and a row naming a file elsewhere are never deleted.
    QFile stray(folder_ + "/notes.txt");
    QVERIFY(stray.open(QIODevice::WriteOnly));
    stray.close();
    // dir_ is a separate temporary directory, so this path lies outside the backup folder.
    const QString outside = dir_.filePath("outside.sqlite");
    QFile other(outside);
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.close();
    exec_sql(db_->conn(), qPrintable(QStringLiteral("UPDATE backup_manifests SET backup_path = "
                                                    "'%1' WHERE id = '%2'")
                                         .arg(outside, made[0].id)));

    QCOMPARE(backups().prune_old_backups(4), 0);
    // Rows 0 and 1 are the oldest and both count as pruned, although the file that row 0 now names
    // is left alone.
    QCOMPARE(backups().prune_old_backups(2), 2);
    QVERIFY(!QFile::exists(made[1].backup_path));
    QVERIFY(!QFile::exists(made[1].manifest_path));
    QVERIFY(QFile::exists(made[2].backup_path));
    QVERIFY(QFile::exists(outside));
    QVERIFY(QFile::exists(folder_ + "/notes.txt"));
    QCOMPARE(service_->list_backups().size(), 2);
    // The list is newest first, so the snapshot dated 2024-01-04 leads.
    QCOMPARE(service_->list_backups()[0].id, made[3].id);
  }
};

// Runs with a core application only, so no display is needed.
QTEST_GUILESS_MAIN(TestBackup)
#include "tst_backup.moc"
