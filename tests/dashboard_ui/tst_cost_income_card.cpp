/*
 * Checks what the card displays (totals, group headers, order, visible blocks) and how its rows
 * are created, kept and laid out over rebuilds. Items, rates, language and states go in through
 * setters, and the results are read back from labels and row widgets. Reading is not neutral:
 * asking a closed group for its content list builds the rows it had put off, so tests about late
 * building search the object tree instead. The largest test applies a one-item change to a live
 * card and compares it, as text and as pixels, with a new card given the same items.
 */
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocumentFragment>

#include "common/translations.h"
#include "core/clock.h"
#include "dashboard/dashboard_state.h"
#include "dashboard_ui/collapsible_section.h"
#include "dashboard_ui/cost_income_card.h"
#include "dashboard_ui/dashboard_dnd.h"
#include "dashboard_ui/item_rows.h"
#include "support/item_builder.h"

using namespace varnok;
using varnok::test::make_item;

namespace {

using Flags = QMap<QString, bool>;

// Today lies between the two due days used in mixed_items, so i1, due on the 5th, is settled and
// i2, due on the 20th, is pending.
const QDateTime kNow(QDate(2025, 3, 15), QTime(10, 0));

ExchangeSnapshot rates() {
  ExchangeSnapshot s;
  s.eur_rates.set("EUR", 1.0);
  s.eur_rates.set("USD", 1.1);
  return s;
}

// The texts of a tag group's header labels, joined by "|".
QString header_text(CollapsibleSection* section) {
  QStringList parts;
  // Labels can hold rich text, and the conversion keeps markup out of the expected strings. The
  // labels come in child order, so a header that creates them in another order fails the
  // comparisons.
  for (QLabel* label : section->header_row()->findChildren<QLabel*>()) parts << QTextDocumentFragment::fromHtml(label->text()).toPlainText();
  return parts.join(u'|');
}

QStringList group_keys(const CostIncomeCard& card, const QString& column) {
  QStringList out;
  // The sort key is the raw tag and not the translated header text, so the result does not depend
  // on the language.
  for (CollapsibleSection* s : card.tag_groups(column)) out << s->sort_key();
  return out;
}

Translator english() {
  // The card takes this lookup and the language code as separate arguments, so a test that wants
  // English has to pass both.
  return [](const QString& key) { return translate(QStringLiteral("en"), key); };
}

// All the card shows of its items, as text: per column the groups (key, header, open, rows with
// their texts and pending look), the Cancelled section and the totals; then the header summary.
QString card_picture(const CostIncomeCard& card) {
  QStringList out;
  for (const QString& column : finance_columns()) {
    for (CollapsibleSection* s : card.tag_groups(column)) {
      out << s->sort_key() + u' ' + header_text(s) + (s->is_expanded() ? " open" : " closed");
      // Taking the list of a closed group makes it build its rows. The picture therefore covers
      // closed groups too, and a card has those rows built once its picture was taken.
      for (QWidget* w : s->content_list()->widgets()) {
        auto* row = qobject_cast<SubRow*>(w);
        // The style sheet is part of the line because the pending look shows in no text.
        out << QStringLiteral("  %1 %2 %3 %4 %5 %6")
                   .arg(row->item_id(), row->name_label()->text(), row->amount_label()->text(),
                        row->cycle_label()->text(), row->styleSheet(), row->status_text());
      }
    }
    CollapsibleSection* cancelled = card.cancelled_section(column);
    out << column + QStringLiteral(" cancelled ") + cancelled->header_button()->text() +
               (cancelled->isHidden() ? " hidden" : " shown");
    for (QWidget* w : cancelled->content_list()->widgets()) {
      auto* row = qobject_cast<CancelledSubRow*>(w);
      out << QStringLiteral("  %1 %2 %3").arg(row->item_id(), row->name_label()->text(), row->end_label()->text());
    }
    out << card.total_label(column)->text() << card.daily_label(column)->text();
  }
  out << card.header_summary_label()->text();
  return out.join(u'\n');
}

// Items of every kind the card places: closed cost groups with a server item, settled and
// pending income, debt and cancelled items.
QList<SubscriptionItem> mixed_items() {
  // The two 软件 items differ in currency, so their group's sum needs the rates. The tag 其他 is on i3
  // alone and d1 is the only debt, so moving or deleting either one empties its group. The blanks
  // around the server's name must not keep it from its ping result.
  return {make_item({.id = "c1", .name = "c1", .amount = 5, .tag = "软件"}),
          make_item({.id = "c2", .name = "c2", .amount = 6, .currency = "EUR", .tag = "软件"}),
          make_item({.id = "srv", .name = " 10.0.0.1 ", .amount = 4, .tag = "服务器"}),
          make_item({.id = "i1",
                     .name = "i1",
                     .category = "income",
                     .amount = 100,
                     .start_date = "2024-01-05",
                     .day_of_month = 0,
                     .tag = "工资"}),
          make_item({.id = "i2",
                     .name = "i2",
                     .category = "income",
                     .amount = 70,
                     .start_date = "2024-01-20",
                     .day_of_month = 0,
                     .tag = "工资"}),
          make_item({.id = "i3", .name = "i3", .category = "income", .amount = 30, .tag = "其他"}),
          make_item({.id = "d1", .name = "d1", .category = "debt", .amount = 7}),
          make_item({.id = "x1", .name = "x1", .amount = 9, .end_date = "2025-01-31", .tag = "软件"}),
          make_item(
              {.id = "x2", .name = "x2", .category = "income", .amount = 9, .end_date = "2025-02-28", .tag = "工资"})};
}

}  // namespace

class TestCostIncomeCard : public QObject {
  Q_OBJECT

 private slots:
  void totals_groups_and_header_with_rates() {
    ScopedTestClock clock(kNow);
    CostIncomeCard card;
    card.set_translations(english(), QStringLiteral("en"));
    card.set_items(
        {make_item({.id = "a", .name = "a", .amount = 15, .tag = "软件"}),
         make_item(
             {.id = "b", .name = "b", .billing_type = "yearly", .amount = 120, .currency = "EUR", .tag = "软件"})});
    card.set_snapshot(rates());
    QCOMPARE(card.title_label()->text(), QStringLiteral("Subscriptions & spending"));
    QCOMPARE(card.column_title("debt")->text(), QStringLiteral("Debt"));
    const QList<CollapsibleSection*> groups = card.tag_groups("cost");
    QCOMPARE(groups.size(), 1);
    // In dollars the group costs 15 + 120 / 12 x 1.1 = 15 + 11 = 26 a month. The total line below
    // does not convert and keeps EUR 10.0 and USD 15.0 apart.
    QCOMPARE(header_text(groups.first()), QStringLiteral("● Software (2)|26 USD|/mo"));
    QVERIFY(!groups.first()->is_expanded());  // cost groups start collapsed
    QCOMPARE(card.total_label("cost")->text(), QStringLiteral("EUR 10.0  USD 15.0"));
    // The daily figures fit a month of about 30.4 days: 10 / 30.4 = 0.33 and 15 / 30.4 = 0.49. The
    // converted total comes after the line break.
    QVERIFY(card.daily_label("cost")->text().startsWith(QStringLiteral("Daily ~ EUR 0.33  USD 0.49<br>")));
    QVERIFY(card.daily_label("cost")->text().contains(QStringLiteral("color:#e06060")));
    QVERIFY(card.daily_label("cost")->text().contains(QStringLiteral("Total: USD 26.00")));
    const QString header = QTextDocumentFragment::fromHtml(card.header_summary_label()->text()).toPlainText();
    // Both figures are zero although the costs come to 26 USD, so cost items count in neither. The
    // colon is the full-width one in the English text too.
    QCOMPARE(header, QStringLiteral("Net income：USD 0.00\nDue this month：USD 0.00"));
    QCOMPARE(card.total_label("income")->text(), QStringLiteral("—"));
    QCOMPARE(card.total_label("debt")->text(), QStringLiteral("—"));
    QVERIFY(card.cancelled_section("cost")->isHidden());
  }

  void without_a_snapshot() {
    ScopedTestClock clock(kNow);
    CostIncomeCard card;
    card.set_items(
        {make_item({.id = "a", .name = "a", .amount = 100, .tag = "AI"}), make_item({.id = "b",
                                                                                     .name = "b",
                                                                                     .billing_type = "once",
                                                                                     .amount = 5,
                                                                                     .start_date = "2025-06-01",
                                                                                     .tag = "生活"})});
    const QList<CollapsibleSection*> groups = card.tag_groups("cost");
    QCOMPARE(groups.size(), 2);
    // Without rates a group's sum is a dash, even when its item is already in the settlement
    // currency. The one-off starts in June and adds nothing yet, and a zero needs no rate, so the
    // second group shows 0.
    QCOMPARE(header_text(groups.at(0)), QStringLiteral("● AI (1)|USD —|/月"));
    QCOMPARE(header_text(groups.at(1)), QStringLiteral("● 生活 (1)|0 USD|/月"));
    // The total and daily lines add up per currency and so work without rates: 100 / 30.4 = 3.29 a
    // day.
    QCOMPARE(card.total_label("cost")->text(), QStringLiteral("USD 100"));
    QCOMPARE(card.daily_label("cost")->text(), QStringLiteral("每日约 USD 3.29"));
    QCOMPARE(QTextDocumentFragment::fromHtml(card.header_summary_label()->text()).toPlainText(),
             QStringLiteral("税后收入：—\n本月应还：—"));
  }

  void settlement_currency_changes_only_on_a_new_code() {
    ScopedTestClock clock(kNow);
    CostIncomeCard card;
    card.set_items({make_item({.id = "a", .name = "a", .amount = 15, .tag = "AI"})});
    card.set_snapshot(rates());
    QPointer<CollapsibleSection> before = card.tag_groups("cost").first();
    // After trimming and upper-casing this is USD, the code already set, so the group widget has
    // to survive the call.
    card.set_settlement_currency(QStringLiteral("  usd "));
    QApplication::processEvents();
    QVERIFY(!before.isNull());  // no rebuild
    QCOMPARE(card.tag_groups("cost").first(), before.data());
    card.set_settlement_currency(QStringLiteral("eur"));
    QCOMPARE(card.settlement_currency(), QStringLiteral("EUR"));
    // 15 / 1.1 = 13.64, which the header rounds to 14.
    QCOMPARE(header_text(card.tag_groups("cost").first()), QStringLiteral("● AI (1)|14 EUR|/月"));
    // An empty code falls back to USD and does not leave the card without a currency.
    card.set_settlement_currency(QString());
    QCOMPARE(card.settlement_currency(), QStringLiteral("USD"));
  }

  void group_orders_ignore_foreign_tags() {
    ScopedTestClock clock(kNow);
    CostIncomeCard card;
    card.set_items({make_item({.id = "a", .name = "a", .amount = 1, .tag = "AI"}),
                    make_item({.id = "b", .name = "b", .amount = 1, .tag = "域名"}),
                    make_item({.id = "c", .name = "c", .amount = 1, .tag = "软件"}),
                    make_item({.id = "d", .name = "d", .category = "debt", .amount = 1, .tag = "花呗"})});
    // No cost item is tagged 工资 or nope, and no debt item is tagged 软件, so these names are skipped
    // and make no empty groups. A stored tag that is present goes first, and the groups the order
    // does not name follow it.
    card.set_group_orders({{"cost", {"工资", "软件", "nope"}}, {"debt", {"软件"}}});
    QCOMPARE(group_keys(card, "cost"), (QStringList{"软件", "域名", "AI"}));
    QCOMPARE(group_keys(card, "debt"), (QStringList{"花呗"}));
    QVERIFY(card.tag_groups("debt").first()->is_expanded());
    // The keys are column and tag joined by a colon. The states given here override the defaults,
    // by which cost groups start closed and debt groups open.
    card.set_section_states({{"cost:AI", true}, {"debt:花呗", false}});
    QVERIFY(card.tag_groups("cost").at(2)->is_expanded());
    QVERIFY(!card.tag_groups("debt").first()->is_expanded());
  }

  // A flag that is not given counts as shown. The right column stays while income or debt is
  // there. The vertical rule needs both the cost block and the right column, and the horizontal
  // one needs income and debt together. Turning finance_group off hides the lot, whatever the
  // other flags say.
  void visibility_of_blocks_data() {
    QTest::addColumn<Flags>("flags");
    QTest::addColumn<QList<bool>>("shown");  // card, cost, income, debt, right, vrule, hrule
    QTest::newRow("all") << Flags{} << QList<bool>{true, true, true, true, true, true, true};
    QTest::newRow("no finance") << Flags{{"finance_group", false}}
                                << QList<bool>{false, false, false, false, false, false, false};
    QTest::newRow("no cost") << Flags{{"cost", false}}
                             << QList<bool>{true, false, true, true, true, false, true};
    QTest::newRow("no income") << Flags{{"income", false}}
                               << QList<bool>{true, true, false, true, true, true, false};
    QTest::newRow("cost only") << Flags{{"income", false}, {"debt", false}}
                               << QList<bool>{true, true, false, false, false, false, false};
  }
  void visibility_of_blocks() {
    // QFETCH is a macro, so the comma inside QMap<QString, bool> would split its arguments; the
    // alias avoids that.
    QFETCH(Flags, flags);
    QFETCH(QList<bool>, shown);
    QWidget window;
    // With a parent the card is shown and hidden inside a window and not as a window of its own.
    // The parent also deletes it.
    auto* card = new CostIncomeCard(&window);
    window.show();
    card->set_section_visibility(flags);
    const QList<QWidget*> widgets{card, card->block("cost"), card->block("income"), card->block("debt"),
                                  card->right_column(), card->vertical_rule(), card->income_debt_rule()};
    // isHidden() looks at the widget's own state. With isVisible() the children of a hidden card
    // would look hidden even if their own flags were wrong.
    for (int i = 0; i < widgets.size(); ++i) QCOMPARE(!widgets.at(i)->isHidden(), shown.at(i));
  }

  void rows_stand_laid_out_after_every_rebuild() {
    ScopedTestClock clock(kNow);
    CostIncomeCard card;
    card.resize(900, 700);
    card.show();
    const QList<SubscriptionItem> items{
        make_item({.id = "c1", .name = "c1", .amount = 5, .tag = "软件"}),
        make_item({.id = "c2", .name = "c2", .amount = 6, .tag = "软件"}),
        make_item({.id = "d1", .name = "d1", .category = "debt", .amount = 7}),
        make_item({.id = "d2", .name = "d2", .category = "debt", .amount = 8}),
        make_item({.id = "x", .name = "x", .amount = 9, .end_date = "2025-01-31", .tag = "软件"})};
    // One below the other, as wide as their list.
    auto stacked = [](const QList<QWidget*>& rows) {
      // The count is tested first because the indexing after it needs two rows. A child widget
      // that was never laid out has Qt's default width of 100, so a width above 100 shows that the
      // layout has run.
      return rows.size() == 2 && rows[0]->isVisible() && rows[1]->isVisible() && rows[0]->height() > 0 &&
             rows[1]->y() > rows[0]->geometry().bottom() && rows[0]->width() == rows[0]->parentWidget()->width() &&
             rows[0]->width() > 100;
    };
    // The second round sets the same items again, when rows can be kept instead of created. The
    // layout has to hold in that case too.
    for (int round = 0; round < 2; ++round) {
      card.set_items(items);
      CollapsibleSection* cost = card.tag_groups("cost").first();
      CollapsibleSection* debt = card.tag_groups("debt").first();
      QVERIFY(debt->is_expanded());
      // Layout work is done in the event loop, so the check is repeated while the loop turns,
      // until it holds or the time runs out.
      QTRY_VERIFY(stacked(debt->content_list()->widgets()));
      QTRY_VERIFY(card.cancelled_section("cost")->content_list()->widgets().first()->isVisible());
      QVERIFY(!cost->is_expanded());
      QVERIFY(!cost->content_list()->isVisible());
    }
    // A group opened later lays its rows out then.
    CollapsibleSection* cost = card.tag_groups("cost").first();
    emit cost->header_row()->header_clicked();
    // Opening is animated, and the geometry can still move while that runs, so the rows are
    // checked after the animation is gone.
    QTRY_VERIFY(!cost->running_animation());
    QTRY_VERIFY(stacked(cost->content_list()->widgets()));
  }

  void closed_groups_build_their_rows_when_opened() {
    ScopedTestClock clock(kNow);
    CostIncomeCard card;
    card.resize(900, 700);
    card.show();
    card.set_items({make_item({.id = "c1", .name = "c1", .category = "cost", .amount = 5, .tag = "软件"}),
                    make_item({.id = "c2", .name = "c2", .category = "cost", .amount = 6, .tag = "软件"}),
                    make_item({.id = "i1", .name = "i1", .category = "income", .amount = 7, .tag = "工资"})});
    auto rows_of = [&card](const QString& category) {
      QStringList ids;
      // The rows are counted in the object tree because content_list() would build the missing
      // ones and spoil the check.
      for (SubRow* row : card.findChildren<SubRow*>())
        if (row->item().category == category) ids << row->item_id();
      return ids;
    };
    // Cost groups start closed: no rows until the group opens; open groups have theirs.
    QCOMPARE(rows_of("cost"), QStringList());
    QCOMPARE(rows_of("income"), QStringList{"i1"});
    CollapsibleSection* cost = card.tag_groups("cost").first();
    QVERIFY(cost->has_unbuilt_rows());
    emit cost->header_row()->header_clicked();
    // The rows are there as soon as the signal returns, with no turn of the event loop in between.
    QCOMPARE(rows_of("cost"), (QStringList{"c1", "c2"}));
    QVERIFY(!cost->has_unbuilt_rows());
    // Asking for a closed group's list builds its rows too.
    card.set_section_states({{"cost:软件", false}});
    card.set_items({make_item({.id = "c3", .name = "c3", .category = "cost", .amount = 5, .tag = "软件"})});
    QCOMPARE(card.tag_groups("cost").first()->content_list()->widgets().size(), 1);
  }

  void a_rebuild_keeps_the_rows_that_did_not_change() {
    ScopedTestClock clock(kNow);
    CostIncomeCard card;
    card.resize(900, 700);
    card.show();
    QList<SubscriptionItem> items{make_item({.id = "a", .name = "a", .category = "income", .amount = 5, .tag = "工资"}),
                                  make_item({.id = "b", .name = "b", .category = "income", .amount = 6, .tag = "工资"}),
                                  make_item({.id = "c", .name = "c", .category = "debt", .amount = 7})};
    card.set_items(items);
    card.set_snapshot(rates());
    CollapsibleSection* group = card.tag_groups("income").first();
    const QList<QWidget*> before = group->content_list()->widgets();
    // The pointers turn null when their rows are destroyed, which tells a kept row from a new one
    // in the same place.
    QPointer<QWidget> a = before.at(0);
    QPointer<QWidget> b = before.at(1);
    QPointer<QWidget> c = card.tag_groups("debt").first()->content_list()->widgets().first();
    items[0].amount = 50;
    card.set_items(items);
    // Carries out pending deleteLater calls now. Without this a row dropped that way would still
    // be alive, and the null checks would fail.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The changed row is new, the others and the groups stay; the header shows the new sum.
    QCOMPARE(card.tag_groups("income").first(), group);
    const QList<QWidget*> after = group->content_list()->widgets();
    QVERIFY(!a);
    QCOMPARE(after.at(1), b.data());
    QCOMPARE(card.tag_groups("debt").first()->content_list()->widgets().first(), c.data());
    QCOMPARE(qobject_cast<SubRow*>(after.at(0))->amount_label()->text(), QStringLiteral("USD 50"));
    // 50 + 6 = 56: the group widget is the same as before, but its header has been brought up to
    // date.
    QCOMPARE(header_text(group), QStringLiteral("● 工资 (2)|56 USD|/月"));
    // A new order moves the kept rows.
    items.swapItemsAt(0, 1);
    card.set_items(items);
    QCOMPARE(group->content_list()->widgets().first(), b.data());
    // Another language makes every row anew.
    card.set_translations(english(), QStringLiteral("en"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!b);
    QCOMPARE(header_text(card.tag_groups("income").first()), QStringLiteral("● Salary (2)|56 USD|/mo"));
  }

  void one_item_change_shows_what_a_rebuild_shows_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("id");
    // The id names the item that changes. In the add cases it names the item to copy instead: the
    // new one takes over its fields and is inserted right after it.
    const auto row = [](const char* name, const char* change, const char* id) {
      QTest::newRow(name) << QString::fromUtf8(change) << QString::fromUtf8(id);
    };
    row("add to a group", "add", "i1");
    row("add a new group", "add new tag", "i1");
    row("add cancelled", "add cancelled", "c1");
    row("edit the amount", "amount", "i2");
    row("edit the name of a server", "name", "srv");
    row("edit into another group", "tag", "i3");
    row("edit into another column", "column", "d1");
    row("mark settled", "settle", "i2");
    row("cancel", "cancel", "i1");
    row("resume", "resume", "x2");
    row("delete", "delete", "c2");
    row("delete the last of a group", "delete", "d1");
    row("delete cancelled", "delete", "x1");
    row("nothing named", "nothing", "c1");
  }

  void one_item_change_shows_what_a_rebuild_shows() {
    QFETCH(QString, change);
    QFETCH(QString, id);
    ScopedTestClock clock(kNow);
    QList<SubscriptionItem> items = mixed_items();
    int lookups = 0;
    // Puts both cards under the same conditions, so a difference can only come from the way the
    // items went in. The starter counts and never answers, so a server's country stays missing and
    // is asked for again at the next load.
    const auto feed = [&lookups](CostIncomeCard& card) {
      card.set_geo_task_starter([&lookups](const QString&, const QString&) { ++lookups; });
      card.set_server_ping_cache(
          {{"10.0.0.1", ServerPingStatus{.is_alive = true, .latency_ms = 12, .detail_text = QString()}}});
      card.set_snapshot(rates());
      card.resize(900, 700);
      card.show();
    };
    CostIncomeCard card;
    feed(card);
    card.set_items(items);
    card.tag_groups("cost").first()->content_list();  // a closed group with its rows built
    // Picks a row that the change has to leave alone: normally the debt row, but the first
    // cancelled cost row when d1 itself is the item that changes.
    const QPointer<QWidget> untouched = card.tag_groups("debt").isEmpty() || id == u"d1"
                                            ? card.cancelled_section("cost")->content_list()->widgets().first()
                                            : card.tag_groups("debt").first()->content_list()->widgets().first();

    // The card gets the whole new list together with the ids that differ from the old one. The two
    // must tell the same story, so the branches below edit the list and record the id side by
    // side.
    ItemChanges changes;
    const int at = find_item_index(items, id);
    // This refers into the list, and insert() or removeAt() can invalidate it. The add branch
    // therefore works on a copy made beforehand, and neither branch uses item after it has changed
    // the list.
    SubscriptionItem& item = items[at];
    if (change.startsWith(u"add")) {
      SubscriptionItem added = item;
      added.id = QStringLiteral("new");
      added.name = QStringLiteral("new");
      if (change == u"add new tag") added.tag = QStringLiteral("奖金");
      if (change == u"add cancelled") added.end_date = QStringLiteral("2025-02-01");
      items.insert(at + 1, added);
      changes.added << added.id;
    } else if (change == u"delete") {
      items.removeAt(at);
      changes.removed << id;
    } else if (change != u"nothing") {
      if (change == u"amount") item.amount = 71;
      if (change == u"name") item.name = QStringLiteral("10.0.0.2");
      // i3 was alone under 其他, so that group has to disappear while 工资 gains a row.
      if (change == u"tag") item.tag = QStringLiteral("工资");
      if (change == u"column") item.category = QStringLiteral("cost");
      if (change == u"settle") item.mark_income_settled_now();
      if (change == u"cancel") item.cancel(kNow.date());
      if (change == u"resume") item.end_date.clear();
      changes.changed << id;
    }
    // Both cards share the counter. It is reset before the change, and its value is saved before
    // the fresh card adds lookups of its own.
    lookups = 0;
    card.set_items(items, changes);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const int lookups_of_change = lookups;

    CostIncomeCard fresh;
    feed(fresh);
    lookups = 0;
    fresh.set_items(items);
    // The change looks up the countries still missing, as a rebuild does.
    QCOMPARE(lookups_of_change, lookups);
    QCOMPARE(card_picture(card), card_picture(fresh));
    // And the same picture on screen, once both are laid out.
    QTRY_COMPARE(card.grab().toImage(), fresh.grab().toImage());
    // The card must hold the list exactly as passed, order included, and not only the items named
    // in the changes.
    QCOMPARE(card.get_items(), items);
    // What the change did not touch stays as it was.
    QVERIFY(untouched);
    // Server rows are found by their target, and only the ones on the card.
    QCOMPARE(card.server_rows("10.0.0.1").size(), fresh.server_rows("10.0.0.1").size());
    // Mainly for the renamed server: the new target must find as many rows as on the fresh card,
    // and the old target must not keep a stale one.
    QCOMPARE(card.server_rows("10.0.0.2").size(), fresh.server_rows("10.0.0.2").size());
  }

  void held_rebuilds_build_once_when_asked() {
    ScopedTestClock clock(kNow);
    // In a window that is not shown: a card of its own would show itself with its flags.
    QWidget window;
    CostIncomeCard& card = *new CostIncomeCard(&window);
    // While held, the setters make no rows. The release then builds from the last state, which is
    // why the row comes up in English although the items were set before the language.
    card.hold_rebuilds();
    card.set_items({make_item({.id = "i1", .name = "i1", .category = "income", .amount = 7, .tag = "工资"})});
    card.set_snapshot(rates());
    card.set_translations(english(), QStringLiteral("en"));
    QVERIFY(card.findChildren<SubRow*>().isEmpty());
    card.release_rebuilds();
    // Off screen the open group's rows follow a turn of the event loop later.
    QCOMPARE(card.tag_groups("income").size(), 1);
    // This has to be checked before the event loop turns. QTRY_COMPARE on the next line turns it,
    // and the row appears then.
    QVERIFY(card.findChildren<SubRow*>().isEmpty());
    QTRY_COMPARE(card.findChildren<SubRow*>().size(), 1);
    QCOMPARE(card.findChildren<SubRow*>().first()->language(), QStringLiteral("en"));
    // Asking for a widget while held builds what the setters left.
    card.hold_rebuilds();
    // The empty list differs from what is displayed, so the checks below can only pass if the read
    // itself brings the card up to date during the hold.
    card.set_items({});
    QVERIFY(card.tag_groups("income").isEmpty());
    QCOMPARE(card.total_label("income")->text(), QStringLiteral("—"));
    card.release_rebuilds();
  }

  // The card passes on what happens in its header: a click on the button and the handle's own
  // signal each come out as one signal of the card. There are no items and so no dates, and the
  // clock is not pinned.
  void signals_of_the_header() {
    CostIncomeCard card;
    QSignalSpy detail(&card, &CostIncomeCard::detail_requested);
    QSignalSpy drag(&card, &CostIncomeCard::drag_requested);
    card.detail_button()->click();
    QCOMPARE(detail.count(), 1);
    emit card.drag_handle()->drag_requested();
    QCOMPARE(drag.count(), 1);
    // Without a call to set_translations the card's texts are Chinese.
    QCOMPARE(card.detail_button()->text(), QStringLiteral("明细"));
    QCOMPARE(card.objectName(), QStringLiteral("RowsCard"));
  }
};

// The moc include has to follow the class, because Q_OBJECT is used in a source file and the
// generated code needs the full definition.
QTEST_MAIN(TestCostIncomeCard)
#include "tst_cost_income_card.moc"
