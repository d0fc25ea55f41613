/*
 * Runs the dashboard page against a real SQLite ledger and real state files in the test's data
 * folder, and checks what reaches each of them. Plans go to the ledger, while orders, caches,
 * visibility and settings go to dashboard.json. The usual path is to seed the ledger or the file,
 * build a page that reads them, act through a card's method or signal, and then compare commits,
 * plans, JSON or the file's inode. Seeding has to come before the page is built. State file writes
 * pass through a queue, so tests that look at the file itself flush it first.
 */
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <sqlite3.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/main_window.h"
#include "assistant_ui/ai_popup_handle.h"
#include "core/json_file.h"
#include "core/paths.h"
#include "core/state_file_writer.h"
#include "dashboard/dashboard_state.h"
#include "dashboard/dashboard_store.h"
#include "dashboard/dashboard_vocabulary.h"
#include "dashboard/finance_plan_bridge.h"
#include "dashboard_ui/cost_income_card.h"
#include "dashboard_ui/dashboard_dnd.h"
#include "dashboard_ui/dashboard_page.h"
#include "dashboard_ui/finance_ui_tabs.h"
#include "dashboard_ui/server_monitor_card.h"
#include "dashboard_ui/timeline_schedule_card.h"
#include "dashboard_ui/top_metrics_card.h"
#include "finance_core/db.h"
#include "finance_core/legacy_move.h"
#include "finance_core/service.h"
#include "support/item_builder.h"

using namespace varnok;
using varnok::test::make_item;

namespace {

QString data_file(const char* name) { return QDir(app_data_dir()).filePath(QString::fromLatin1(name)); }
QString dashboard_file() { return data_file("dashboard.json"); }
// A file that yields no document gives an empty object, so callers can look up keys without
// checking first.
ordered_json dashboard_doc() { return read_json_file(dashboard_file()).value_or(ordered_json::object()); }
// Saves put a new file in place by renaming, so an unchanged number means that no save took place.
// A missing file gives 0, because st starts zeroed and stat leaves it so.
ino_t inode(const QString& path) {
  StateFileWriter::instance().flush();  // the saves queued so far are on disk
  struct stat st {};
  ::stat(QFile::encodeName(path).constData(), &st);
  return st.st_ino;
}

// A real ledger in the test's data folder, the one a page without a service opens too.
struct Ledger {
  // The service is built on this database, so db has to stay declared before svc: members are
  // built in this order and destroyed in reverse.
  FinanceDB db{data_file("finance.db")};
  FinanceService svc{db, data_file("finance_backups")};

  // Returns the first column of the first row as text. A statement that fails to prepare, a result
  // without rows and a NULL value all give an empty string, and finalizing a null statement does
  // nothing.
  QString query(const QString& sql) const {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db.conn(), sql.toUtf8().constData(), -1, &st, nullptr);
    QString out;
    if (st && sqlite3_step(st) == SQLITE_ROW)
      out = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    return out;
  }
  int commits() const { return query("SELECT COUNT(*) FROM ledger_commits").toInt(); }
  // Names the commits made after the first count ones, oldest first. With count 3 and five commits
  // it gives the fourth and fifth. SQLite takes OFFSET only together with LIMIT, and -1 means no
  // limit. With no new commits group_concat gives NULL, which ends up as an empty list.
  QStringList operations_since(int count) const {
    return query(QString("SELECT group_concat(operation, ',') FROM (SELECT operation FROM ledger_commits ORDER BY "
                         "rowid LIMIT -1 OFFSET %1)")
                     .arg(count))
        .split(',', Qt::SkipEmptyParts);
  }
  qsizetype snapshots() { return svc.list_backups(1000).size(); }
  Plan plan(const QString& id) {
    // Passing false lists cancelled plans too, which the tests rely on when they look up a plan
    // after its cancellation.
    for (const Plan& p : svc.list_plans(false))
      if (p.id == id) return p;
    return {};
  }
  void exec(const char* sql) const { QCOMPARE(sqlite3_exec(db.conn(), sql, nullptr, nullptr, nullptr), SQLITE_OK); }
};

// Plans as the page itself writes them.
void write_plans(Ledger& ledger, const QList<SubscriptionItem>& items) { sync_plans_to_service(ledger.svc, items); }

// Plan "A" (12.5, written by the page) and plan "b" named "B" (15, as the legacy move stores it).
void seed_a_and_b(Ledger& ledger) {
  // The two plans take different routes on purpose. The page's own path stores an amount as its
  // item formats it, while the move keeps "15" as written, and the cancelling test depends on that
  // difference.
  write_plans(ledger, {make_item({.name = "A", .amount = 12.5, .start_date = "2026-01-10"})});
  QVERIFY(write_file_atomic(dashboard_file(),
                            R"({"subscriptions": [{"id": "b", "name": "B", "category": "cost", "amount": 15,
                                "currency": "USD", "start_date": "2026-01-10"}]})"));
  QCOMPARE(migrate_from_dashboard_json(ledger.db, dashboard_file()), 1);
}

// Plan A gets a generated id, so tests have to find it by name. An unknown name gives an empty id.
QString id_of_name(const QList<SubscriptionItem>& items, const QString& name) {
  for (const auto& item : items)
    if (item.name == name) return item.id;
  return {};
}

QStringList names(const QList<SubscriptionItem>& items) {
  QStringList out;
  for (const auto& item : items) out.append(item.name);
  return out;
}

// Fills dashboard.json through a manager of its own, as an earlier run would have left it. It has
// to run before the page under test is built, since the page takes its state from the file then.
void store(const std::function<void(DashboardDataManager&)>& fill) {
  DashboardDataManager data;
  fill(data);
  QVERIFY(data.save());
}

// Counts the calls the page makes and emits visibility_changed as it opens and closes, since the
// page follows that signal to know whether the next click should open or close.
class StubPopup : public AiPopupHandle {
 public:
  using AiPopupHandle::AiPopupHandle;
  void open_animated() override {
    ++opens;
    show();
    emit visibility_changed(true);
  }
  void close_animated() override {
    ++closes;
    hide();
    emit visibility_changed(false);
  }
  void _refresh_provider() override { ++refreshes; }
  int opens = 0, closes = 0, refreshes = 0;
};

}  // namespace

class TestDashboardPage : public QObject {
  Q_OBJECT
 private slots:
  // Runs before each test function and each data row, so none sees the ledger, snapshots or state
  // files of the one before. The -wal file has to go with the database, as SQLite can hold commits
  // there that belong to the removed file.
  void init() {
    QFile::remove(dashboard_file());
    for (const char* name : {"finance.db", "finance.db-wal", "finance.db-shm", "ui_state.json"})
      QFile::remove(data_file(name));
    QDir(data_file("finance_backups")).removeRecursively();
  }

  void widget_order_data() {
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<bool>("frame_first");
    // The page has just two cards, so the repeated entry and the unknown one must not add or lose
    // a card. The frame still comes first, because its id does.
    QTest::newRow("frame twice and a stranger") << QStringList{"subscription", "subscription", "x"} << true;
    QTest::newRow("empty") << QStringList{} << false;
  }
  void widget_order() {
    QFETCH(QStringList, stored);
    QFETCH(bool, frame_first);
    store([&](DashboardDataManager& d) { d.set_widget_order(stored); });
    const ordered_json before = dashboard_doc()["widget_order"];
    Ledger ledger;
    DashboardPage page(nullptr, &ledger.svc, "en");
    const QList<QWidget*> cards = page.container()->cards();
    QCOMPARE(cards.size(), 2);
    QCOMPARE(cards.first() == page.finance_tabs(), frame_first);
    QCOMPARE(cards.last() == page.top_metrics(), frame_first);
    // Saving leaves the stored list as it was, with the repeated and unknown entries, and does not
    // replace it by the two cards on show.
    page.save_state();
    QVERIFY(dashboard_doc()["widget_order"] == before);
  }

  void plans_load_in_saved_order() {
    Ledger ledger;
    seed_a_and_b(ledger);
    const int commits = ledger.commits();
    {
      DashboardPage page(nullptr, &ledger.svc, "en");
      QCOMPARE(names(page.sub_card()->get_items()), (QStringList{"A", "B"}));  // name order
    }
    // The order names only b, so B comes first and A, which is not listed, follows. A second page
    // is needed because the order is read when the page is built.
    store([](DashboardDataManager& d) { d.set_item_order({"b"}); });
    DashboardPage page(nullptr, &ledger.svc, "en");
    QCOMPARE(names(page.sub_card()->get_items()), (QStringList{"B", "A"}));
    QCOMPARE(ledger.commits(), commits);  // building the page writes nothing back
  }

  void cancelling_writes_through_data() {
    QTest::addColumn<QString>("cancelled");
    QTest::addColumn<QStringList>("operations");
    // A's stored amount already matches its item, so cancelling B touches one plan. That one
    // update also turns its "15" into "15.0".
    QTest::newRow("B") << "B" << QStringList{"update_plan"};
    // B's "15" is no longer the text its item gives ("15.0"), so it is rewritten after A.
    QTest::newRow("A") << "A" << QStringList{"update_plan", "update_plan"};
  }
  void cancelling_writes_through() {
    QFETCH(QString, cancelled);
    QFETCH(QStringList, operations);
    Ledger ledger;
    seed_a_and_b(ledger);
    DashboardPage page(nullptr, &ledger.svc, "en");
    const int commits = ledger.commits();
    const qsizetype snapshots = ledger.snapshots();
    const QString id = id_of_name(page.sub_card()->get_items(), cancelled);
    page.sub_card()->_on_cancel(id);
    QCOMPARE(ledger.operations_since(commits), operations);
    // Each commit brings one snapshot, so two updates leave two more.
    QCOMPARE(ledger.snapshots(), snapshots + operations.size());
    const Plan b = ledger.plan("b");
    QCOMPARE(b.amount, QString("15.0"));
    QCOMPARE(b.is_active, cancelled != "B");
    QCOMPARE(ledger.plan(id).is_active, false);
    // Orders and caches are in the file at once.
    const ordered_json doc = dashboard_doc();
    // The cancelled item keeps its place in the order, so both ids are there.
    QCOMPARE(doc["item_order"].size(), size_t(2));
    QVERIFY(doc.contains("group_orders"));
    QVERIFY(doc.contains("server_country_cache"));
    // The saved order must match the order on the card, whichever of the two items the cancel has
    // put first.
    QCOMPARE(QString::fromStdString(doc["item_order"][0].get<std::string>()), page.sub_card()->get_items()[0].id);
  }

  void settlement_and_visibility() {
    Ledger ledger;
    DashboardPage page(nullptr, &ledger.svc, "en");
    // A first save gives the file an inode to compare with, so a save caused by the calls that
    // follow would show as a new number.
    page.save_state();
    const ino_t saved = inode(dashboard_file());
    // The code is trimmed and put in upper case, and an empty one falls back to USD. Both calls
    // change the page and its card only, since saving has to be asked for with the second
    // argument.
    page.set_settlement_currency(" eur ");
    QCOMPARE(page.get_settlement_currency(), QString("EUR"));
    QCOMPARE(page.sub_card()->settlement_currency(), QString("EUR"));
    page.set_settlement_currency("");
    QCOMPARE(page.get_settlement_currency(), QString("USD"));
    QCOMPARE(inode(dashboard_file()), saved);  // nothing persisted
    page.set_settlement_currency("jpy", true);
    QCOMPARE(QString::fromStdString(dashboard_doc()["settlement_currency"].get<std::string>()), QString("JPY"));

    page.apply_dashboard_visibility({{"timeline", false}});
    QCOMPARE(page.get_dashboard_visibility().value("timeline"), false);
    // The page is never shown, so isVisible would be false for all its parts. isHidden tells
    // whether the card itself was hidden.
    QVERIFY(page.timeline_card()->isHidden());
    page.apply_dashboard_visibility({{"cost", false}});
    // The new map does not mention the timeline, yet it is back: each call starts from the
    // defaults and does not add to the call before.
    QCOMPARE(page.get_dashboard_visibility().value("timeline"), true);
    QCOMPARE(page.get_dashboard_visibility().value("cost"), false);
    QVERIFY(!page.timeline_card()->isHidden());
    page.apply_dashboard_visibility({{"finance_group", false}}, true);
    QVERIFY(page.finance_tabs()->isHidden());
    QCOMPARE(dashboard_doc()["dashboard_visibility"]["finance_group"].get<bool>(), false);
  }

  void timeline_zoom_is_clamped_only_in_the_file() {
    Ledger ledger;
    {
      DashboardPage page(nullptr, &ledger.svc, "en");
      emit page.timeline_card()->zoom_changed(20);
      // The running page keeps 20 while the file gets 12, so the limit shows only once another
      // page loads the file.
      QCOMPARE(page.state().timeline_zoom(), 20);
      QCOMPARE(dashboard_doc()["timeline_zoom"].get<int>(), 12);
    }
    DashboardPage page(nullptr, &ledger.svc, "en");
    QCOMPARE(page.timeline_card()->get_zoom(), 12);
  }

  void country_and_ping_results() {
    Ledger ledger;
    DashboardPage page(nullptr, &ledger.svc, "en");
    emit page.server_card()->country_code_resolved("  8.8.8.8 ", "US");
    // The host is trimmed and the code put in lower case before it is stored. The same entry then
    // reaches the state, the subscription card and the file.
    QCOMPARE(page.state().country_cache(), (OrderedMap<QString>{{"8.8.8.8", "us"}}));
    QCOMPARE(page.sub_card()->server_country_cache(), page.state().country_cache());
    QVERIFY(dashboard_doc()["server_country_cache"] == ordered_json({{"8.8.8.8", "us"}}));
    const ino_t saved = inode(dashboard_file());
    // The first signal repeats what is known, from the other card. The second offers a
    // three-letter code for a new host, and neither may cause a save.
    emit page.sub_card()->country_code_resolved("8.8.8.8", "us");
    emit page.server_card()->country_code_resolved("9.9.9.9", "usa");
    QCOMPARE(inode(dashboard_file()), saved);  // nothing new: no save

    emit page.server_card()->ping_status_changed(" 8.8.8.8 ", true, 23, "ok");
    // A blank host is dropped after trimming, so the cache holds the one real entry, under its
    // trimmed name.
    emit page.server_card()->ping_status_changed("  ", true, 1, "blank");
    QCOMPARE(page.sub_card()->server_ping_cache().size(), 1);
    QCOMPARE(page.sub_card()->server_ping_cache().value("8.8.8.8").latency_ms, 23);
    page.save_state();
    StateFileWriter::instance().flush();
    QFile f(dashboard_file());
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Ping results live in memory only. The raw bytes are searched, so the word would be found
    // under any key.
    QVERIFY(!f.readAll().contains("latency"));
  }

  void removing_a_server_from_the_monitor() {
    Ledger ledger;
    // Only the first item carries the server tag. Both names are plain text to the ledger, so the
    // tag is what ties box.example to the monitor.
    write_plans(ledger, {make_item({.name = "box.example", .amount = 5, .start_date = "2026-01-10", .tag = SERVER_TAG}),
                         make_item({.name = "Other", .amount = 7, .start_date = "2026-01-10"})});
    store([](DashboardDataManager& d) { d.set_servers({ServerRecord::create("Rec", "Acme", "rec.example")}); });
    DashboardPage page(nullptr, &ledger.svc, "en");
    int commits = ledger.commits();

    // Only a server cost item: the item and its plan go, in one commit.
    emit page.server_card()->server_remove_requested(" BOX.example ");
    QCOMPARE(ledger.operations_since(commits), QStringList{"delete_plan"});
    QCOMPARE(names(page.sub_card()->get_items()), QStringList{"Other"});
    QCOMPARE(page.state().server_records().size(), 1);

    // Only a server record: the record goes, the items stay.
    commits = ledger.commits();
    emit page.server_card()->server_remove_requested("rec.example");
    QVERIFY(page.state().server_records().isEmpty());
    QCOMPARE(dashboard_doc()["servers"].size(), size_t(0));
    QCOMPARE(names(page.sub_card()->get_items()), QStringList{"Other"});
    QCOMPARE(ledger.commits(), commits);
  }

  void refused_write_back_is_written_at_save() {
    Ledger ledger;
    seed_a_and_b(ledger);
    sqlite3_busy_timeout(ledger.db.conn(), 50);  // a refusal within the test's time
    DashboardPage page(nullptr, &ledger.svc, "en");
    const int commits = ledger.commits();
    sqlite3* other = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(data_file("finance.db")).constData(), &other), SQLITE_OK);
    // A second connection holds the write lock, so the page's own commit gets a busy error once
    // the short timeout has run out.
    QCOMPARE(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    const ordered_json order_before = dashboard_doc().value("item_order", ordered_json::array());
    // QTest fails the test if an expected message does not arrive, so this also checks that the
    // warning is given.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not written to the ledger"));
    page.sub_card()->_on_cancel("b");  // refused: one warning, no crash
    // The cancellation stays pending in the state, and dashboard.json keeps its old order, so the
    // file does not run ahead of the ledger.
    QVERIFY(page.state().plans_pending());
    QVERIFY(dashboard_doc().value("item_order", ordered_json::array()) == order_before);
    // The lock has to be gone before save_state, which then writes the pending change as exactly
    // one commit.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    QCOMPARE(ledger.commits(), commits);
    page.save_state();
    QVERIFY(!page.state().plans_pending());
    QCOMPARE(ledger.plan("b").is_active, false);
    QCOMPARE(ledger.commits(), commits + 1);
  }

  void unreadable_plans_show_a_notice() {
    Ledger ledger;
    seed_a_and_b(ledger);
    // The database still opens, but reading the plans fails. Renaming the table back later
    // restores it with both rows intact.
    ledger.exec("ALTER TABLE plans RENAME TO plans_away");
    DashboardPage page(nullptr, &ledger.svc, "en");
    // This translation returns the key itself, so the notice can be compared with the English key.
    page.set_translations([](const QString& key) { return key; }, "en");
    QVERIFY(!page.ledger_notice()->isHidden());
    QVERIFY(page.ledger_notice()->text().startsWith("Could not read the ledger: "));
    // The text includes an error message, which must be shown as it is and not read as markup.
    QCOMPARE(page.ledger_notice()->textFormat(), Qt::PlainText);
    QVERIFY(page.sub_card()->get_items().isEmpty());

    // An item added while the ledger is unreadable is refused like a ledger refusal.
    SubscriptionItem added = SubscriptionItem::create("C", "cost", "monthly", 3.0, "USD", "2026-02-01", "");
    page.sub_card()->set_items({added});
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not written to the ledger"));
    // The card holds only C at this point. Writing that list as if it were complete would drop A
    // and B, so the state throws while the stored plans are unknown.
    QVERIFY_THROWS_EXCEPTION(std::exception, page.state().set_items(page.sub_card()->get_items()));
    QVERIFY(!page.ledger_notice()->isHidden());

    ledger.exec("ALTER TABLE plans_away RENAME TO plans");
    // Setting the same items again makes the state try once more. Now it can read the ledger, so A
    // and B come back and C is added to them, which gives three plans.
    page.state().set_items(page.state().items());
    QVERIFY(page.ledger_notice()->isHidden());
    QCOMPARE(names(page.sub_card()->get_items()), (QStringList{"A", "B", "C"}));
    QCOMPARE(ledger.svc.list_plans(false).size(), 3);
  }

  // A write-back whose snapshot fails is kept, and the ledger notice says so until one succeeds.
  void failed_snapshot_shows_in_the_ledger_notice() {
    Ledger ledger;
    seed_a_and_b(ledger);
    DashboardPage page(nullptr, &ledger.svc, "en");
    page.set_translations([](const QString& key) { return key; }, "en");
    QVERIFY(page.ledger_notice()->isHidden());
    const QString backups = data_file("finance_backups");
    QVERIFY(QDir(backups).removeRecursively());
    // A plain file now sits where the backup folder belongs, so no snapshot can be written, while
    // the database itself stays writable.
    QFile blocker(backups);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    page.sub_card()->_on_cancel("b");
    QCOMPARE(ledger.plan("b").is_active, false);
    QVERIFY(!page.ledger_notice()->isHidden());
    QVERIFY(page.ledger_notice()->text().startsWith(
        "The ledger's snapshot failed; changes are saved, but without a backup: "));
    QVERIFY(QFile::remove(backups));
    QVERIFY(QDir().mkpath(backups));
    // With the folder back, the next write-back gets its snapshot, and that success clears the
    // notice.
    page.sub_card()->_on_resubscribe("b");
    QVERIFY(page.ledger_notice()->isHidden());
  }

  void window_saves_the_dashboard_first() {
    MainWindow window(QStringLiteral("en"), nullptr);
    // The first save and the flush settle both files. Otherwise their first writes could show up
    // among the renames watched below.
    window._save_state();
    StateFileWriter::instance().flush();
    window.dashboard_page->set_settlement_currency("CHF");  // both files change at the next save
    // The value flips between 2 and 3, so it differs from the saved one whatever that was. An
    // unchanged file would not be written and would be missing from the list.
    window.settings.decimal_places = window.settings.decimal_places == 2 ? 3 : 2;
    // Non-blocking, so that a save without a rename makes read return -1 and the comparison fail
    // on an empty list, instead of hanging the test.
    const int fd = inotify_init1(IN_NONBLOCK);
    QVERIFY(fd >= 0);
    // IN_MOVED_TO gives the final name of each file renamed into the folder, in the order the
    // renames happened. The watch has to be in place before the save.
    QVERIFY(inotify_add_watch(fd, QFile::encodeName(app_data_dir()).constData(), IN_MOVED_TO) >= 0);
    window._save_state();
    StateFileWriter::instance().flush();
    // The buffer is read as inotify_event records, so it needs their alignment.
    alignas(inotify_event) char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    QStringList renamed;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->len) renamed.append(QString::fromUtf8(event->name));
      // Records vary in size: len counts the name with its zero padding, so the next one starts
      // after the fixed part plus len bytes.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
    QCOMPARE(renamed, (QStringList{"dashboard.json", "ui_state.json"}));
  }

  void ai_button_toggles_one_popup() {
    Ledger ledger;
    DashboardPage page(nullptr, &ledger.svc, "en");
    page.resize(600, 400);
    page.show();
    QPushButton* button = page.floating_ai_button();
    QCOMPARE(button->objectName(), QString("_floating_ai_btn"));
    // At a height of 400 the button's top is at 338, which leaves 18 px below its 44. At a height
    // of 50 the same sum would give -12, so y stops at 12.
    QCOMPARE(button->geometry(), QRect(16, 400 - 62, 44, 44));
    page.resize(600, 50);
    QCOMPARE(button->y(), 12);

    QTest::mouseClick(button, Qt::LeftButton);  // no popup registered: nothing happens
    QVERIFY(!page.ai_dialog());

    int made = 0;
    StubPopup* stub = nullptr;
    AiPopupCallbacks given;
    // The factory is shared by the whole process, and the call returns the one set before, which
    // is put back at the end.
    const AiPopupFactory previous = set_ai_popup_factory([&](const AiPopupCallbacks& callbacks, QWidget* parent) {
      ++made;
      given = callbacks;
      stub = new StubPopup(parent);
      return stub;
    });
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(button, Qt::LeftButton);
    // The three clicks open, close and open again, all on the same popup.
    QCOMPARE(made, 1);
    QCOMPARE(stub->opens, 2);
    QCOMPARE(stub->closes, 1);
    QVERIFY(page.ai_dialog_visible());
    QCOMPARE(given.language_getter(), QString("zh"));
    QCOMPARE(given.apply({}), QStringList{"No changes were applied."});

    // The popup hid itself: the next click opens it again rather than closing it.
    stub->hide();
    emit stub->visibility_changed(false);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(stub->opens, 3);

    page._save_ai_chat_settings(page.get_ai_chat_settings());
    // Saving the settings also tells the existing popup to reload its provider.
    QCOMPARE(stub->refreshes, 1);

    // Closed as a dialog: forgotten, and the next click makes a new one.
    emit stub->finished();
    QVERIFY(!page.ai_dialog());
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(made, 2);
    // The factory captures this function's locals by reference, so it must not stay registered
    // after the function returns.
    set_ai_popup_factory(previous);
  }

  void assistant_keys_are_stored_protected() {
    Ledger ledger;
    {
      DashboardPage page(nullptr, &ledger.svc, "en");
      // Starting from the current settings keeps the other keys as they are when the whole object
      // is saved.
      ordered_json s = page.get_ai_chat_settings();
      s["openrouter_api_key"] = "sk-or-very-secret";
      page._save_ai_chat_settings(s);
    }
    QFile f(dashboard_file());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(!f.readAll().contains("sk-or-very-secret"));
    // A new page has to get the key back from the file, which shows that the stored form can be
    // read again and was not simply left out.
    DashboardPage again(nullptr, &ledger.svc, "en");
    QCOMPARE(again.get_ai_chat_settings()["openrouter_api_key"].get<std::string>(), "sk-or-very-secret");
  }

  void unchanged_state_is_not_rewritten() {
    Ledger ledger;
    DashboardPage page(nullptr, &ledger.svc, "en");
    page.save_state();
    StateFileWriter::instance().flush();
    const ino_t before = inode(dashboard_file());
    page.save_state();
    StateFileWriter::instance().flush();
    QCOMPARE(inode(dashboard_file()), before);  // a rewrite would rename a new file into place
    QFile::remove(dashboard_file());
    // The state equals the last one saved, so comparing contents alone would skip this write. The
    // missing file must count as a change.
    page.save_state();  // a removed file is written again
    StateFileWriter::instance().flush();
    QVERIFY(QFile::exists(dashboard_file()));
  }

  void page_without_a_service_opens_its_own() {
    {
      // The inner block closes this ledger before the page opens the same file by itself, so the
      // page must find the plan on disk.
      Ledger ledger;
      write_plans(ledger, {make_item({.name = "Mine", .amount = 1, .start_date = "2026-01-10"})});
    }
    DashboardPage page(nullptr, nullptr, "en");
    QVERIFY(page.finance_service());
    QCOMPARE(names(page.sub_card()->get_items()), QStringList{"Mine"});
  }
};

QTEST_MAIN(TestDashboardPage)
#include "tst_dashboard_page.moc"
