/*
 * Drives the cost and income card's actions, such as cancel, resume, settle, delete, edit and
 * reorder, through its slots, menus and child widgets, then checks the items, the rows and the
 * change count. The clock is pinned before a card is built, because end dates, due dates and the
 * split into running and cancelled rows depend on today. Two tests build a bare card; the rest
 * share a fixture that counts reported changes. Menus and dialogs would wait for a user, so a menu
 * executor picks the entry and dialog hooks answer instead.
 */
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "core/clock.h"
#include "dashboard_ui/collapsible_section.h"
#include "dashboard_ui/cost_income_card.h"
#include "dashboard_ui/dashboard_dnd.h"
#include "dashboard_ui/item_dialog.h"
#include "dashboard_ui/item_rows.h"
#include "support/item_builder.h"
#include "ui/dialog_runner.h"

using namespace varnok;
using varnok::test::make_item;

namespace {

// With today at 15 March, a monthly item due on the 5th has passed its March date and one due on
// the 20th has not. The start dates in the tests are chosen around this day.
const QDateTime kNow(QDate(2025, 3, 15), QTime(10, 0));

// A card with a callback counter.
struct Fixture {
  // The geo starter goes in before the items, since loading a server item can start a lookup at
  // once. The change callback goes in last, so the counter covers what a test does and not the
  // initial load. It captures this, so the fixture must stay where it was built.
  explicit Fixture(const QList<SubscriptionItem>& items) {
    card.set_geo_task_starter([](const QString&, const QString&) {});  // no lookups leave the test
    card.set_items(items);
    card.set_on_items_changed([this] { ++changes; });
  }
  // Gives a copy of the first item with the id. An unknown id gives a default item, so a check on
  // a vanished item fails on its fields and does not crash.
  SubscriptionItem get(const QString& id) const {
    for (const SubscriptionItem& it : card.get_items()) {
      if (it.id == id) return it;
    }
    return {};
  }
  QStringList cancelled_ids(const QString& column) const {
    QStringList out;
    // The ids are read from the row widgets in list order, so the checks see what is displayed and
    // not the item list behind it.
    for (QWidget* w : card.cancelled_section(column)->content_list()->widgets()) out << w->property("item_id").toString();
    return out;
  }
  QStringList group_ids(const QString& column, int group = 0) const {
    QStringList out;
    const auto groups = card.tag_groups(column);
    // An index past the last group gives an empty list, so a missing group ends in a failed
    // compare and not in an out-of-range access.
    if (group >= groups.size()) return out;
    for (QWidget* w : groups.at(group)->content_list()->widgets()) out << w->property("item_id").toString();
    return out;
  }
  CostIncomeCard card;
  int changes = 0;
};

QStringList menu_texts(QMenu* menu) {
  QStringList out;
  for (QAction* a : menu->actions()) out << a->text();
  return out;
}

// Picks the entry with action name `name` (none: closes the menu).
CostIncomeCard::MenuExecutor pick(const QString& name) {
  // The match is on the action's data and not on its text, so it does not depend on the language
  // shown. The name is captured by copy because the executor runs long after pick() has returned.
  return [name](QMenu* menu, const QPoint&) -> QAction* {
    for (QAction* a : menu->actions()) {
      if (a->data().toString() == name) return a;
    }
    return nullptr;
  };
}

}  // namespace

// Makes the item type known to Qt's meta-type system, through which addColumn and QFETCH pass the
// test data. It has to stand outside any namespace and ahead of the first use.
Q_DECLARE_METATYPE(SubscriptionItem)

class TestCostIncomeActions : public QObject {
  Q_OBJECT

 private slots:
  void cancel_and_resume() {
    ScopedTestClock clock(kNow);
    Fixture f({make_item({.id = "once",
                          .name = "once",
                          .billing_type = "once",
                          .start_date = "2025-03-05",
                          .day_of_month = 0,
                          .tag = "AI"}),
               make_item({.id = "later", .name = "later", .start_date = "2025-04-10", .day_of_month = 0, .tag = "AI"}),
               make_item({.id = "debt12",
                          .name = "debt12",
                          .category = "debt",
                          .start_date = "2025-01-10",
                          .day_of_month = 0,
                          .tag = "花呗",
                          .installment_months = 12})});
    // A one-off item ends on its own start day. 5 March is already past, so the item moves to the
    // cancelled list.
    f.card._on_cancel("once");
    QCOMPARE(f.get("once").end_date, QStringLiteral("2025-03-05"));
    // An item that starts on 10 April has no running period yet. Its end becomes the day before
    // the start, 9 April, and it counts as cancelled at once although that date is still ahead.
    f.card._on_cancel("later");
    QCOMPARE(f.get("later").end_date, QStringLiteral("2025-04-09"));
    QCOMPARE(f.cancelled_ids("cost"), (QStringList{"once", "later"}));
    QVERIFY(f.card.tag_groups("cost").isEmpty());
    // The monthly period around 15 March runs from 10 March to 9 April, so the debt ends on 9
    // April. That is the end date "later" got too, but this item has already started, so its row
    // stays in the debt group.
    f.card._on_cancel("debt12");
    QCOMPARE(f.get("debt12").end_date, QStringLiteral("2025-04-09"));
    QCOMPARE(f.group_ids("debt"), (QStringList{"debt12"}));
    QVERIFY(f.cancelled_ids("debt").isEmpty());
    f.card._on_cancel("nobody");  // still rebuilds and reports
    QCOMPARE(f.changes, 4);

    QCOMPARE(f.card.cancelled_section("cost")->isHidden(), false);
    auto* row = qobject_cast<CancelledSubRow*>(f.card.cancelled_section("cost")->content_list()->widgets().first());
    // Clicking the row's own button tests the wiring from the row back to the card. Resuming
    // clears the end date, and that alone takes the item from the cancelled list back to its tag
    // group.
    row->resume_button()->click();
    QVERIFY(f.get("once").end_date.isEmpty());
    QCOMPARE(f.cancelled_ids("cost"), (QStringList{"later"}));
    QCOMPARE(f.group_ids("cost"), (QStringList{"once"}));
    QCOMPARE(f.changes, 5);
    // Unlike a cancel, a resume for an unknown id reports nothing, so the count stays at 5.
    f.card._on_resubscribe("nobody");
    QCOMPARE(f.changes, 5);
  }

  // Settled rows stand before pending ones whatever the stored order is. On 15 March the item due
  // on the 5th counts as settled by its date alone, while the one due on the 20th stays pending
  // until it is marked.
  void mark_settled_and_settled_first() {
    ScopedTestClock clock(kNow);
    SubscriptionItem settled = make_item({.id = "settled",
                                          .name = "settled",
                                          .category = "income",
                                          .start_date = "2024-01-05",
                                          .day_of_month = 0,
                                          .tag = "工资"});  // due 5 March, passed
    Fixture f({settled, make_item({.id = "pending",
                                   .name = "pending",
                                   .category = "income",
                                   .start_date = "2024-01-20",
                                   .day_of_month = 0,
                                   .tag = "工资"})});
    QCOMPARE(f.group_ids("income"), (QStringList{"settled", "pending"}));
    auto* pending_row = qobject_cast<SubRow*>(f.card.tag_groups("income").first()->content_list()->widgets().at(1));
    // This colour in the style sheet is what tells a pending row from a settled one here. It must
    // be gone after the mark.
    QVERIFY(pending_row->styleSheet().contains(QStringLiteral("#231f12")));

    // A drag of the pending item above the settled one is undone by the rebuild.
    emit f.card.tag_groups("income").first()->items_reordered({"pending", "settled"});
    QCOMPARE(f.changes, 1);
    // The drag is stored and reported although the rows do not show it. The stored order comes
    // through below, once both items are settled and nothing else separates them.
    QCOMPARE(f.card.get_items().first().id, QStringLiteral("pending"));
    QCOMPARE(f.group_ids("income"), (QStringList{"settled", "pending"}));

    QVERIFY(menu_texts(f.card._build_row_menu("pending", false)).contains(QStringLiteral("已结算")));
    f.card.set_menu_executor(pick("mark_settled"));
    f.card._open_row_menu("pending", {}, false);
    // The stamp is the pinned clock's time in ISO form, to the second.
    QCOMPARE(f.get("pending").settled_at, QStringLiteral("2025-03-15T10:00:00"));
    QCOMPARE(f.changes, 2);
    QCOMPARE(f.group_ids("income"), (QStringList{"pending", "settled"}));  // both settled: card order
    // The row is fetched again because the rebuild may have replaced the one held in pending_row.
    auto* row = qobject_cast<SubRow*>(f.card.tag_groups("income").first()->content_list()->widgets().first());
    QVERIFY(!row->styleSheet().contains(QStringLiteral("#231f12")));
    QVERIFY(!menu_texts(f.card._build_row_menu("pending", false)).contains(QStringLiteral("已结算")));
    f.card._mark_income_settled("nobody");
    QCOMPARE(f.changes, 2);
  }

  // Besides the common entries, a server item with an address as its name gets Copy IP, pending
  // income gets Mark settled, and a cancelled item gets Resume Subscription in place of Cancel at
  // period end. The texts are compared in order, so moving an entry breaks these rows too.
  void menu_entries_data() {
    QTest::addColumn<SubscriptionItem>("entry");
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<QStringList>("texts");
    SubscriptionItem server =
        make_item({.id = "s", .name = "s", .start_date = "2024-01-01", .day_of_month = 0, .tag = "服务器"});
    server.name = " 1.2.3.4 ";
    QTest::newRow("server") << server << false
                            << QStringList{"Edit", "Copy IP", "Cancel at period end", "Delete Record"};
    QTest::newRow("pending income") << make_item({.id = "p",
                                                  .name = "p",
                                                  .category = "income",
                                                  .start_date = "2024-01-20",
                                                  .day_of_month = 0,
                                                  .tag = "工资"})
                                    << false
                                    << QStringList{"Edit", "Mark settled", "Cancel at period end", "Delete Record"};
    QTest::newRow("cancelled") << make_item({.id = "c",
                                             .name = "c",
                                             .start_date = "2024-01-01",
                                             .end_date = "2025-01-01",
                                             .day_of_month = 0,
                                             .tag = "AI"})
                               << true << QStringList{"Edit", "Resume Subscription", "Delete Record"};
    QTest::newRow("unknown id") << make_item({.name = "", .start_date = "2024-01-01", .day_of_month = 0}) << false
                                << QStringList{"Edit", "Cancel at period end", "Delete Record"};
  }
  void menu_entries() {
    QFETCH(SubscriptionItem, entry);
    QFETCH(bool, cancelled);
    QFETCH(QStringList, texts);
    ScopedTestClock clock(kNow);
    CostIncomeCard card;
    card.set_geo_task_starter([](const QString&, const QString&) {});
    // The language code alone turns the menu texts to English here; the translator is left empty.
    card.set_translations({}, QStringLiteral("en"));
    card.set_items({entry});
    // An entry with an empty id stands for the unknown case: the menu is then asked for "nobody",
    // which the card does not hold.
    QCOMPARE(menu_texts(card._build_row_menu(entry.id.isEmpty() ? QStringLiteral("nobody") : entry.id, cancelled)),
             texts);
  }

  void copy_ip_changes_nothing() {
    ScopedTestClock clock(kNow);
    SubscriptionItem server =
        make_item({.id = "s", .name = "s", .start_date = "2024-01-01", .day_of_month = 0, .tag = "服务器"});
    server.name = " 1.2.3.4 ";
    Fixture f({server});
    // A QPointer turns null when its object is destroyed, so the later check tells whether this
    // very section is still alive.
    QPointer<CollapsibleSection> group = f.card.tag_groups("cost").first();
    f.card.set_menu_executor(pick("copy_ip"));
    f.card._open_row_menu("s", {}, false);
    // The address is copied without the blanks around the name.
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("1.2.3.4"));
    QApplication::processEvents();
    QVERIFY(!group.isNull());
    QCOMPARE(f.changes, 0);
    f.card.set_menu_executor(pick(QString()));  // closed without a choice
    f.card._open_row_menu("s", {}, false);
    QCOMPARE(f.changes, 0);
  }

  void delete_asks_first() {
    ScopedTestClock clock(kNow);
    SubscriptionItem netflix =
        make_item({.id = "n", .name = "n", .start_date = "2024-01-01", .day_of_month = 0, .tag = "生活"});
    netflix.name = QStringLiteral("Netflix");
    // The id "n" is in the list twice with another item between, so a confirmed delete takes the
    // list from three items to one.
    Fixture f(
        {netflix, make_item({.id = "other", .name = "other", .start_date = "2024-01-01", .day_of_month = 0}), netflix});
    f.card.set_translations({}, QStringLiteral("en"));
    QuestionRequest asked;
    bool answer = false;
    DialogHooks hooks;
    // The hook refers to asked and answer by reference. Both are declared before the scope object
    // and so outlive the installed hooks, and the answer can change between two deletes without a
    // new hook.
    hooks.question = [&](const QuestionRequest& q) {
      asked = q;
      return answer;
    };
    ScopedDialogHooks scope(hooks);
    f.card._on_delete("n");
    QCOMPARE(asked.text, QStringLiteral("Delete record \"Netflix\"?"));
    QCOMPARE(asked.title, QStringLiteral("Confirm delete"));
    QCOMPARE(asked.parent, &f.card);
    QCOMPARE(f.changes, 0);
    QCOMPARE(f.card.get_items().size(), 3);
    answer = true;
    f.card.set_menu_executor(pick("delete"));
    f.card._open_row_menu("n", {}, false);
    QCOMPARE(f.changes, 1);
    QCOMPARE(f.card.get_items().size(), 1);  // every item with the id
  }

  void add_and_edit_through_the_dialog() {
    ScopedTestClock clock(kNow);
    Fixture f({make_item({.id = "a", .name = "a", .start_date = "2024-01-01", .day_of_month = 0, .tag = "AI"})});
    int category = -1;
    bool accept = false;
    DialogHooks hooks;
    // Runs in place of the dialog's event loop. It records the category the dialog opened with (0
    // cost, 1 income, 2 debt), then rejects or fills in the fields and saves. Saving goes through
    // the real button, so result() is whatever the dialog itself has set.
    hooks.exec = [&](QDialog* dialog) {
      auto* d = qobject_cast<AddSubscriptionDialog*>(dialog);
      category = d->current_category() == u"debt" ? 2 : d->current_category() == u"income" ? 1 : 0;
      if (!accept) return int(QDialog::Rejected);
      d->name_edit()->setText(QStringLiteral("Renamed"));
      d->amount_edit()->setText(QStringLiteral("5"));
      d->save_button()->click();
      return d->result();
    };
    ScopedDialogHooks scope(hooks);
    // The dialog opens with the column's category, but a rejected one adds no item and reports no
    // change.
    f.card._add(QStringLiteral("debt"));
    QCOMPARE(category, 2);
    QCOMPARE(f.changes, 0);
    accept = true;
    f.card.add_button("income")->click();
    QCOMPARE(category, 1);
    QCOMPARE(f.changes, 1);
    QCOMPARE(f.card.get_items().size(), 2);
    // The new item goes to the end of the list and takes its category from the column whose button
    // was clicked.
    QCOMPARE(f.card.get_items().last().category, QStringLiteral("income"));
    f.card._on_edit("a");
    QCOMPARE(f.changes, 2);
    // An edit keeps the item's id and its place in the list; only the fields from the dialog
    // change.
    QCOMPARE(f.card.get_items().first().id, QStringLiteral("a"));
    QCOMPARE(f.card.get_items().first().name, QStringLiteral("Renamed"));
  }

  void server_rows_follow_the_caches() {
    ScopedTestClock clock(kNow);
    SubscriptionItem a =
        make_item({.id = "a", .name = "a", .start_date = "2024-01-01", .day_of_month = 0, .tag = "服务器"});
    a.name = "10.0.0.1";
    SubscriptionItem b =
        make_item({.id = "b", .name = "b", .start_date = "2024-01-01", .day_of_month = 0, .tag = "服务器"});
    b.name = " 10.0.0.1 ";
    SubscriptionItem tokyo =
        make_item({.id = "t", .name = "t", .start_date = "2024-01-01", .day_of_month = 0, .tag = "服务器"});
    tokyo.name = "10.0.0.2";
    tokyo.notes = QStringLiteral("JP");
    SubscriptionItem cached =
        make_item({.id = "c", .name = "c", .start_date = "2024-01-01", .day_of_month = 0, .tag = "服务器"});
    cached.name = "10.0.0.3";
    CostIncomeCard card;
    QStringList looked_up;
    card.set_geo_task_starter([&](const QString& target, const QString&) { looked_up << target; });
    // The starter and this spy must be in place before set_items, because loading the items
    // already starts lookups and announces the country found in the notes.
    QSignalSpy resolved(&card, &CostIncomeCard::country_code_resolved);
    card.set_server_country_cache({{" 10.0.0.3 ", "DE"}});
    card.set_items({a, b, tokyo, cached});
    QCOMPARE(looked_up, (QStringList{"10.0.0.1"}));  // once per walk, cached and inferred targets skipped
    QCOMPARE(resolved.count(), 1);
    QCOMPARE(resolved.first().at(0).toString(), QStringLiteral("10.0.0.2"));
    QCOMPARE(card.server_rows("10.0.0.3").first()->country_code(), QStringLiteral("de"));
    QCOMPARE(card.server_rows("10.0.0.1").size(), 2);

    QPointer<SubRow> row = card.server_rows("10.0.0.1").first();
    card.set_server_ping_cache({{" 10.0.0.1 ", {true, 23, QString()}}, {"", {}}});
    QCOMPARE(row->status_text(), QStringLiteral("23 ms"));
    QCOMPARE(card.server_rows("10.0.0.1").first(), row.data());  // no rebuild

    // The answer " US " is trimmed, put in lower case and announced, which makes two signals. The
    // empty answer after it announces nothing.
    card._on_geo_result("10.0.0.1", " US ");
    QCOMPARE(row->country_code(), QStringLiteral("us"));
    QCOMPARE(resolved.count(), 2);
    card._on_geo_result("10.0.0.1", QString());
    QCOMPARE(resolved.count(), 2);

    // A target the lookup cannot place is looked up again at the next snapshot; a cleared cache
    // clears the flags.
    card.set_server_country_cache({});
    QCOMPARE(row->country_code(), QString());
    looked_up.clear();
    card.set_snapshot(std::nullopt);
    QCOMPARE(looked_up, (QStringList{"10.0.0.1", "10.0.0.3"}));
    // Clearing the country cache leaves the ping cache alone, so the status text is still there
    // after the snapshot.
    QCOMPARE(card.server_rows("10.0.0.1").first()->status_text(), QStringLiteral("23 ms"));
  }

  // Open states are kept under two forms of key: "cost:AI" for a tag group and "cancelled:cost"
  // for a column's cancelled section. Toggling changes only the view, so it has its own signal and
  // does not count as an item change.
  void section_states_are_recorded() {
    ScopedTestClock clock(kNow);
    Fixture f({make_item({.id = "a", .name = "a", .start_date = "2024-01-01", .day_of_month = 0, .tag = "AI"}),
               make_item({.id = "x",
                          .name = "x",
                          .start_date = "2024-01-01",
                          .end_date = "2025-01-01",
                          .day_of_month = 0,
                          .tag = "AI"})});
    QSignalSpy spy(&f.card, &CostIncomeCard::section_states_changed);
    CollapsibleSection* group = f.card.tag_groups("cost").first();
    group->set_expanded(true);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(f.card.get_section_states().value("cost:AI"), true);
    f.card.cancelled_section("cost")->set_expanded(false);
    QCOMPARE(f.card.get_section_states().value("cancelled:cost"), false);
    QCOMPARE(f.card.tag_groups("cost").first(), group);  // no rebuild
    QCOMPARE(f.changes, 0);
  }

  void group_reorder_is_stored() {
    ScopedTestClock clock(kNow);
    Fixture f({make_item({.id = "a", .name = "a", .start_date = "2024-01-01", .day_of_month = 0, .tag = "AI"}),
               make_item({.id = "b", .name = "b", .start_date = "2024-01-01", .day_of_month = 0, .tag = "域名"})});
    // The signal is emitted by hand in place of a drag. The order is kept per column as a list of
    // tags, and unlike an open state it is reported as a change.
    emit f.card.group_list("cost")->order_changed({"AI", "域名"});
    QCOMPARE(f.changes, 1);
    QCOMPARE(f.card.get_group_orders().value("cost"), (QStringList{"AI", "域名"}));
    QCOMPARE(f.card.tag_groups("cost").first()->sort_key(), QStringLiteral("AI"));
  }
};

// Generates main(), which creates the application object the widgets need and runs the slots in
// the order they are declared. The class is defined in a source file, so the moc output has to be
// included after it.
QTEST_MAIN(TestCostIncomeActions)
#include "tst_cost_income_actions.moc"
