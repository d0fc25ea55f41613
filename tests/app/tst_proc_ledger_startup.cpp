/*
 * Starts the real program on a prepared data folder and checks how it moves the legacy
 * subscription list from dashboard.json into the finance ledger. Each test writes the JSON file,
 * lets run_once() start and stop the program, and only then opens finance.db to read the result.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include "core/json_file.h"
#include "core/paths.h"
#include "finance_core/db.h"
#include "finance_core/repository.h"
#include "finance_core/sql.h"
#include "support/temp_ledger.h"

using namespace varnok;

namespace {

const QString kBinary = QString::fromUtf8(VARNOK_BINARY);

// init() deletes this folder whole, so LOCALAPPDATA must point to a place kept for tests.
QString data_dir() { return qEnvironmentVariable("LOCALAPPDATA") + "/Varnok"; }

void write_dashboard(const QByteArray& bytes) {
  make_dirs(data_dir(), 0700);
  QFile f(data_dir() + "/dashboard.json");
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// Starts the program, waits until its window has saved its state, then stops it.
void run_once() {
  // The file's return is the sign that the window is up; one left by an earlier run would end the
  // wait at once.
  QFile::remove(data_dir() + "/ui_state.json");
  QProcess p;
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p.start(kBinary, {});
  QVERIFY(p.waitForStarted());
  QVERIFY(QTest::qWaitFor(
      [&] {
        // An early exit ends the wait too, so a crash fails right away at the state check instead
        // of after 60 seconds.
        return QFileInfo::exists(data_dir() + "/ui_state.json") || p.state() == QProcess::NotRunning;
      },
      60000));
  QCOMPARE(p.state(), QProcess::Running);
  p.kill();
  QVERIFY(p.waitForFinished(60000));
}

QList<Plan> stored_plans() {
  FinanceDB db(data_dir() + "/finance.db");
  return FinanceRepository(db.conn()).list_plans();
}

qint64 rows(const char* sql) {
  FinanceDB db(data_dir() + "/finance.db");
  return varnok::test::query_number(db.conn(), sql);
}

}  // namespace

class TestProcLedgerStartup : public QObject {
  Q_OBJECT

 private slots:
  void init() { QDir(data_dir()).removeRecursively(); }

  // Only the entry with an id becomes a plan. Its amount 9.99 is stored as text and day 45 is kept
  // as it stands; the move leaves no commit and no backup manifest.
  void first_start_moves_the_legacy_list() {
    write_dashboard(R"({"version": 2, "subscriptions": [
        {"id": "s1", "name": "Cloud", "amount": 9.99, "currency": "USD", "day_of_month": 45},
        {"name": "no id"}], "settlement_currency": "CNY"})");
    run_once();
    const QList<Plan> plans = stored_plans();
    QCOMPARE(plans.size(), 1);
    QCOMPARE(plans[0].id, QStringLiteral("s1"));
    QCOMPARE(plans[0].amount, QStringLiteral("9.99"));
    QCOMPARE(plans[0].day_of_month, 45);
    QCOMPARE(rows("SELECT COUNT(*) FROM ledger_commits"), 0);
    QCOMPARE(rows("SELECT COUNT(*) FROM backup_manifests"), 0);
    const ordered_json file = *read_json_file(data_dir() + "/dashboard.json");
    QVERIFY(!file.contains("subscriptions"));
    // Keys the move does not own survive it and the dashboard's own saves.
    QCOMPARE(file.value("version", 0), 2);
    QVERIFY(QFileInfo(data_dir() + "/finance_backups").isDir());

    // A second start finds nothing to move.
    const QString created = plans[0].created_at;
    // An unchanged creation time shows that the plan wasn't written anew.
    run_once();
    QCOMPARE(stored_plans().size(), 1);
    QCOMPARE(stored_plans()[0].created_at, created);
  }

  // The null name stops the whole move: entry a would be storable but isn't moved either, and the
  // list stays in the file.
  void unstorable_entry_changes_nothing() {
    write_dashboard(R"({"subscriptions": [{"id": "a", "name": "x"}, {"id": "b", "name": null}]})");
    run_once();
    QVERIFY(stored_plans().isEmpty());
    QVERIFY(read_json_file(data_dir() + "/dashboard.json")->contains("subscriptions"));
  }
};

QTEST_GUILESS_MAIN(TestProcLedgerStartup)
#include "tst_proc_ledger_startup.moc"
