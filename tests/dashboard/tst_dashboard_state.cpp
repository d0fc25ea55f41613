// The dashboard's state over a temporary ledger and "dashboard.json": one write-through and one
// notice per operation, the items' notice naming the rows, a refused ledger write kept pending
// and written at save, a failed store save reported.
#include <QDir>
#include <QFile>
#include <QTest>
#include <sqlite3.h>

#include "core/clock.h"
#include "core/json_file.h"
#include "core/paths.h"
#include "dashboard/dashboard_state.h"
#include "dashboard/dashboard_store.h"
#include "dashboard/finance_plan_bridge.h"
#include "support/item_builder.h"
#include "support/temp_ledger.h"

using namespace varnok;
using varnok::test::make_item;

namespace {

// A fixed "today" for the tests that install it with ScopedTestClock, so their result does not
// depend on the day they run.
const QDateTime kNow(QDate(2026, 5, 10), QTime(9, 0, 0));

// Member order matters: store_path is built from the ledger's directory, and the state keeps a
// pointer to the ledger's service, so the ledger must be constructed first and destroyed last.
struct Fixture {
  test::TempLedger ledger;
  QString store_path = ledger.dir.filePath(QStringLiteral("dashboard.json"));
  std::unique_ptr<DashboardState> state;
  QList<DashboardChange> seen;

  explicit Fixture(const QList<SubscriptionItem>& plans = {}) {
    // Plans go into the ledger before the state is built, so the state already holds them when its
    // constructor returns.
    if (!plans.isEmpty()) sync_plans_to_service(ledger.service, plans);
    state = std::make_unique<DashboardState>(&ledger.service, std::make_unique<DashboardDataManager>(store_path));
    // Connected after construction, so seen holds only notices from operations the test itself
    // makes. The lambda captures this, so a fixture must stay where it was built.
    QObject::connect(state.get(), &DashboardState::changed, [this](const DashboardChange& c) { seen.append(c); });
  }
  // Waits for outstanding saves before reading. A missing or unreadable file comes back as an
  // empty object.
  ordered_json file() const {
    state->wait_for_saves();
    return read_json_file(store_path).value_or(ordered_json::object());
  }
  // The raw bytes show whether an operation touched the file at all, which parsed JSON could hide.
  // A file that cannot be opened reads as empty.
  QByteArray bytes() const {
    state->wait_for_saves();
    QFile f(store_path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
};

QStringList ids(const QList<SubscriptionItem>& items) {
  QStringList out;
  for (const SubscriptionItem& i : items) out.append(i.id);
  return out;
}

}  // namespace

class TestDashboardState : public QObject {
  Q_OBJECT
 private slots:
  // Each row is compared with the starting list a:1, b:2, c:3 that item_changes puts in the
  // ledger.
  void item_changes_data() {
    QTest::addColumn<QStringList>("after");  // id:amount, in the new order
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<QStringList>("changed");
    QTest::addColumn<QStringList>("removed");
    QTest::addColumn<bool>("reordered");
    QTest::newRow("nothing") << QStringList{"a:1", "b:2", "c:3"} << QStringList{} << QStringList{} << QStringList{}
                             << false;
    QTest::newRow("one amount") << QStringList{"a:1", "b:5", "c:3"} << QStringList{} << QStringList{"b"}
                                << QStringList{} << false;
    QTest::newRow("added at the end") << QStringList{"a:1", "b:2", "c:3", "d:4"} << QStringList{"d"} << QStringList{}
                                      << QStringList{} << false;
    // c moves from index 2 to 1, but the surviving rows keep their relative order, so this is not
    // a reorder.
    QTest::newRow("removed") << QStringList{"a:1", "c:3"} << QStringList{} << QStringList{} << QStringList{"b"}
                             << false;
    QTest::newRow("moved") << QStringList{"c:3", "a:1", "b:2"} << QStringList{} << QStringList{} << QStringList{}
                           << true;
    // b goes, d arrives and c rises from 3 to 9. The survivors a, c now stand as c, a, which makes
    // it a reorder, and three plans are touched, so three commits are expected.
    QTest::newRow("all at once") << QStringList{"d:4", "c:9", "a:1"} << QStringList{"d"} << QStringList{"c"}
                                 << QStringList{"b"} << true;
  }
  void item_changes() {
    QFETCH(QStringList, after);
    QFETCH(QStringList, added);
    QFETCH(QStringList, changed);
    QFETCH(QStringList, removed);
    QFETCH(bool, reordered);
    ScopedTestClock clock(kNow);
    Fixture f({make_item({.id = "a", .name = "A", .amount = 1, .start_date = "2026-01-10"}),
               make_item({.id = "b", .name = "B", .amount = 2, .start_date = "2026-01-10"}),
               make_item({.id = "c", .name = "C", .amount = 3, .start_date = "2026-01-10"})});
    QList<SubscriptionItem> items;
    for (const QString& entry : after) {
      const QString id = entry.section(u':', 0, 0);
      // Name and start date are rebuilt exactly as in the fixture, so the amount alone decides
      // whether a row counts as changed.
      items.append(make_item(
          {.id = id, .name = id.toUpper(), .amount = entry.section(u':', 1).toDouble(), .start_date = "2026-01-10"}));
    }
    // Taken after the fixture has written its plans, so those commits stay out of the difference.
    const qint64 commits = f.ledger.commits();
    QObject source;
    f.state->set_items(items, std::nullopt, &source);
    // Even the row that changes nothing must give exactly one notice.
    QCOMPARE(f.seen.size(), 1);
    const DashboardChange& c = f.seen[0];
    QVERIFY(c.has(DashboardAspect::Items));
    QVERIFY(c.has(DashboardAspect::Orders));
    QCOMPARE(c.source, &source);
    QCOMPARE(c.items.added, added);
    QCOMPARE(c.items.changed, changed);
    QCOMPARE(c.items.removed, removed);
    QCOMPARE(c.items.reordered, reordered);
    QVERIFY(!c.items.all);
    // One commit per changed plan, and the order in the file.
    QCOMPARE(f.ledger.commits() - commits, qint64(added.size() + changed.size() + removed.size()));
    QStringList order;
    const ordered_json doc = f.file();
    for (const auto& v : doc.at("item_order")) order.append(QString::fromStdString(v.get<std::string>()));
    QCOMPARE(order, ids(items));
  }

  void a_reload_replaces_all() {
    Fixture f({make_item({.id = "a", .name = "A", .amount = 1, .start_date = "2026-01-10"})});
    QCOMPARE(ids(f.state->items()), QStringList{"a"});
    QVERIFY(f.state->reload_plans());
    QCOMPARE(f.seen.size(), 1);
    QVERIFY(f.seen[0].items.all);
  }

  // A refused write keeps the list and says so once; the window's save writes it.
  void refused_write_is_pending_until_save() {
    Fixture f({make_item({.id = "a", .name = "A", .amount = 1, .start_date = "2026-01-10"})});
    // Keeps the wait for the lock below to 50 ms, so the refused write returns quickly.
    sqlite3_busy_timeout(f.ledger.db.conn(), 50);
    // Puts the current state on disk, as the baseline for checking that the refused change leaves
    // the file alone.
    f.state->save_state();
    const QByteArray before = f.bytes();
    sqlite3* other = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(f.ledger.dir.filePath("finance.db")).constData(), &other), SQLITE_OK);
    // A second connection holds the exclusive lock, so the state's own write to the ledger is
    // refused as busy.
    QCOMPARE(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    const qint64 commits = f.ledger.commits();
    // Must be registered before the call that warns; the test also fails if the warning never
    // comes.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("item change was not written to the ledger"));
    QVERIFY(!f.state->take_items({make_item({.id = "a", .name = "A", .amount = 7, .start_date = "2026-01-10"})},
                                 std::nullopt, nullptr));
    QVERIFY(f.state->plans_pending());
    QCOMPARE(f.state->items()[0].amount, 7.0);  // the new list stays
    QCOMPARE(f.bytes(), before);                // nothing of the change is stored
    QCOMPARE(f.seen.size(), 1);
    QVERIFY(f.seen[0].has(DashboardAspect::Ledger));
    QVERIFY(!f.seen[0].has(DashboardAspect::Orders));
    // The lock has to go before save_state, or the pending write would be refused again.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    f.state->save_state();
    QVERIFY(!f.state->plans_pending());
    // Counted from before the refusal: the failed attempt commits nothing, and the save commits
    // the one pending plan.
    QCOMPARE(f.ledger.commits(), commits + 1);
    QCOMPARE(f.ledger.service.list_plans(false)[0].amount, QString("7.0"));
  }

  // A store that cannot be written: reported once, retried at each save, cleared when it works.
  void failed_store_save_is_reported() {
    Fixture f;
    // A directory at the store's own path makes writing the file there fail.
    QVERIFY(QDir().mkpath(f.store_path));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("could not write"));
    f.state->set_timeline_zoom(3);
    f.state->wait_for_saves();
    QVERIFY(f.state->store_unsaved());
    // The counter rises with each failed save, 1 here and 2 after the next zoom, while the Store
    // aspect is sent only when the condition begins or ends.
    QCOMPARE(f.state->store_failures(), quint64(1));
    QVERIFY(f.seen.last().has(DashboardAspect::Store));
    f.state->set_timeline_zoom(4);  // no second warning
    f.state->wait_for_saves();
    QCOMPARE(f.state->store_failures(), quint64(2));
    QVERIFY(!f.seen.last().has(DashboardAspect::Store));
    // An explicit save throws on failure, whereas the setters above only record it.
    QVERIFY_THROWS_EXCEPTION(FileSystemError, f.state->save_state());
    QVERIFY(QDir(f.store_path).removeRecursively());
    f.state->set_timeline_zoom(5);
    f.state->wait_for_saves();
    QVERIFY(!f.state->store_unsaved());
    QVERIFY(f.seen.last().has(DashboardAspect::Store));
    QCOMPARE(f.file()["timeline_zoom"].get<int>(), 5);
  }

  void events_and_caches() {
    ScopedTestClock clock(kNow);
    Fixture f;
    // The event lies 24 days before kNow and must still be stored.
    const ScheduleEvent e = ScheduleEvent::create("2026-04-16", "上班");
    f.state->add_or_update_event(e);
    QCOMPARE(f.file()["schedule_events"].size(), size_t(1));
    const QByteArray saved = f.bytes();
    f.seen.clear();
    QVERIFY(!f.state->remove_event("no-such-id"));
    QVERIFY(f.seen.isEmpty());
    // An unknown id gives neither a notice nor a change in the file.
    QCOMPARE(f.bytes(), saved);
    QVERIFY(f.state->remove_event(e.id));
    QCOMPARE(f.file()["schedule_events"].size(), size_t(0));

    f.seen.clear();
    // The address is trimmed and the code lowercased before storing, so the next call matches this
    // entry and does nothing.
    f.state->set_country(" 8.8.8.8 ", "US");
    f.state->set_country("8.8.8.8", "us");   // known: nothing
    f.state->set_country("9.9.9.9", "usa");  // no code: nothing
    QCOMPARE(f.seen.size(), 1);
    QVERIFY(f.file()["server_country_cache"] == ordered_json({{"8.8.8.8", "us"}}));
    f.state->set_ping_result(" 8.8.8.8 ", true, 23, "ok");
    // A blank address trims to nothing and is dropped, so the cache keeps one entry and only the
    // first ping adds a notice.
    f.state->set_ping_result("  ", true, 1, "blank");
    QCOMPARE(f.state->ping_cache().size(), 1);
    QCOMPARE(f.seen.size(), 2);
    f.state->save_state();
    // Ping results live in memory only, so even a full save leaves them out of the file.
    QVERIFY(!f.bytes().contains("latency"));
  }
};

// Runs under QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestDashboardState)
#include "tst_dashboard_state.moc"
