/*
 * Checks the rules behind the cost, income and debt columns: where an item is placed, how groups
 * and items are ordered, which sections are open, what a row's menu offers, and how cached data is
 * cleaned. The rules are called as plain functions on lists and maps, with the current day passed
 * in where it matters, so no window or clock is involved. Placement gives positions in the item
 * list, which the ids helpers turn into names that can be compared.
 */
#include <QTest>

#include "dashboard/cost_income_rules.h"
#include "support/item_builder.h"

using namespace varnok;
using varnok::test::make_item;

namespace {

// A fixed day keeps the results independent of the date of the run. The due dates and end dates
// below are chosen around it.
const QDate kToday(2025, 3, 15);

// Turns positions into ids in the order of the positions, so a comparison checks the order within
// a group as well as its members. The overload below does the same for a whole list.
QStringList ids(const QList<SubscriptionItem>& items, const QList<int>& indices) {
  QStringList out;
  for (int i : indices) out << items.at(i).id;
  return out;
}

QStringList ids(const QList<SubscriptionItem>& items) {
  QStringList out;
  for (const SubscriptionItem& it : items) out << it.id;
  return out;
}

}  // namespace

class TestCostIncomeRules : public QObject {
  Q_OBJECT

 private slots:
  void placement_into_groups_and_cancelled() {
    // Both are due on 20 March; only one is marked for this period.
    SubscriptionItem settled = make_item({.id = "settled",
                                          .name = "settled",
                                          .category = "income",
                                          .start_date = "2024-01-20",
                                          .day_of_month = 0,
                                          .tag = "工资"});
    // Falls between the due dates of 20 February and 20 March, so it marks the period that is
    // current on 15 March.
    settled.settled_at = "2025-03-10T09:00:00";
    SubscriptionItem pending = make_item({.id = "pending",
                                          .name = "pending",
                                          .category = "income",
                                          .start_date = "2024-01-20",
                                          .day_of_month = 0,
                                          .tag = "工资"});
    // Pending stands before settled here, so the opposite order expected below cannot come from
    // the list order.
    const QList<SubscriptionItem> items{
        pending,
        settled,
        make_item({.id = "debt12",
                   .name = "debt12",
                   .category = "debt",
                   .end_date = "2024-12-31",
                   .day_of_month = 0,
                   .tag = "花呗",
                   .installment_months = 12}),  // schedule over, still listed
        make_item({.id = "ended",
                   .name = "ended",
                   .end_date = "2025-04-09",
                   .day_of_month = 0,
                   .tag = "AI"}),  // cancelled ahead of its end
        make_item({.id = "legacy", .name = "legacy", .category = "old", .day_of_month = 0, .tag = "奖金"}),
        make_item({.id = "legacy-other", .name = "legacy-other", .category = "old", .day_of_month = 0, .tag = "AI"}),
        make_item({.id = "legacy-gone",
                   .name = "legacy-gone",
                   .category = "old",
                   .end_date = "2024-02-01",
                   .day_of_month = 0,
                   .tag = "AI"}),
        make_item({.id = "stale-tag", .name = "stale-tag", .day_of_month = 0, .tag = "视频"}),
    };
    const FinancePlacement p = place_finance_items(items, kToday);
    // Within the group the settled item comes before the one still open, although both are due on
    // the same day.
    QCOMPARE(ids(items, p.groups["income"]["工资"]), (QStringList{"settled", "pending"}));
    QCOMPARE(ids(items, p.groups["debt"]["花呗"]), (QStringList{"debt12"}));
    // An instalment debt is not cancelled by its end date: debt12 ended in 2024 and still stands
    // in its group.
    QVERIFY(p.cancelled.value("debt").isEmpty());
    // An end date is enough to count as cancelled, even one that lies ahead: 9 April is after the
    // current day, 15 March.
    QCOMPARE(ids(items, p.cancelled["cost"]), (QStringList{"ended"}));
    // An item of an unknown category is treated as income. It keeps its tag if income has a group
    // of that name; the next one has a cost tag and falls into the catch-all group.
    QCOMPARE(ids(items, p.groups["income"]["奖金"]), (QStringList{"legacy"}));
    QCOMPARE(ids(items, p.groups["income"]["其他"]), (QStringList{"legacy-other"}));
    // The fallback to income holds for the cancelled section too.
    QCOMPARE(ids(items, p.cancelled["income"]), (QStringList{"legacy-gone"}));
    // A tag that is no group of its column puts the item in the catch-all group, so it stays
    // visible.
    QCOMPARE(ids(items, p.groups["cost"]["其他"]), (QStringList{"stale-tag"}));
  }

  void group_order_data() {
    QTest::addColumn<QString>("column");
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("none") << "debt" << QStringList{} << QStringList{"信用卡", "花呗"};
    // The tag of another column is dropped, the repeated one is kept once, and the default group
    // missing from the stored order is added at the end.
    QTest::newRow("foreign and repeated tags") << "debt" << QStringList{"工资", "花呗", "花呗"}
                                               << QStringList{"花呗", "信用卡"};
    // A stored order may be partial: the stored group leads and the rest follow in their default
    // order.
    QTest::newRow("income") << "income" << QStringList{"投资"}
                            << QStringList{"投资", "工资", "奖金", "副业", "其他"};
  }
  void group_order() {
    QFETCH(QString, column);
    QFETCH(QStringList, stored);
    QFETCH(QStringList, expected);
    QCOMPARE(finance_group_order(column, {{column, stored}}), expected);
  }

  void section_defaults() {
    // A stored value wins in both directions. The keys not stored here show the defaults: the cost
    // group is closed, the income group and the cancelled section are open.
    const OrderedMap<bool> stored{{"cost:AI", true}, {"cancelled:cost", false}};
    QVERIFY(section_expanded(stored, "cost:AI"));
    QVERIFY(!section_expanded(stored, "cost:域名"));
    QVERIFY(section_expanded(stored, "income:工资"));
    QVERIFY(!section_expanded(stored, "cancelled:cost"));
    QVERIFY(section_expanded(stored, "cancelled:debt"));
  }

  void reorder_within_a_group() {
    const QList<SubscriptionItem> items{make_item({.id = "a", .name = "a", .day_of_month = 0, .tag = "AI"}),
                                        make_item({.id = "x", .name = "x", .day_of_month = 0, .tag = "域名"}),
                                        make_item({.id = "b", .name = "b", .day_of_month = 0, .tag = "AI"}),
                                        make_item({.id = "c", .name = "c", .day_of_month = 0, .tag = "AI"}),
                                        make_item({.id = "gone",
                                                   .name = "gone",
                                                   .start_date = "2024-01-01",
                                                   .end_date = "2024-05-01",
                                                   .day_of_month = 0,
                                                   .tag = "AI"})};
    // The unknown id is ignored and b, which was not named, follows the named ones, giving c, a,
    // b. These fill the places the group already held, 0, 2 and 3, so x keeps place 1 and the
    // cancelled item place 4.
    const auto moved = reorder_group_items(items, "cost", "AI", {"c", "nope", "a"});
    QVERIFY(moved);
    QCOMPARE(ids(*moved), (QStringList{"c", "x", "a", "b", "gone"}));
    // An order equal to the present one gives no result, which tells the caller that nothing
    // changed.
    QVERIFY(!reorder_group_items(items, "cost", "AI", {"a", "b", "c"}));
    QVERIFY(!reorder_group_items(items, "cost", "AI", {"a", "b"}));  // the rest follow in card order
    QVERIFY(!reorder_group_items(items, "cost", "域名", {"x"}));       // fewer than two
  }

  void row_menu_conditions() {
    SubscriptionItem server = make_item({.id = "s", .name = "s", .day_of_month = 0, .tag = "服务器"});
    // The server tag alone sets the first flag; this cost item does not get the second.
    QCOMPARE(row_menu_entries(&server, false, kToday), (RowMenuEntries{true, false, false}));
    SubscriptionItem pending = make_item({.id = "p",
                                          .name = "p",
                                          .category = "income",
                                          .start_date = "2024-01-20",
                                          .day_of_month = 0,
                                          .tag = "工资"});  // due 20 March
    // The second flag needs an income item whose current period is still open. The third one
    // simply follows the bool argument, as the next line shows.
    QCOMPARE(row_menu_entries(&pending, false, kToday), (RowMenuEntries{false, true, false}));
    QCOMPARE(row_menu_entries(&pending, true, kToday), (RowMenuEntries{false, true, true}));
    SubscriptionItem due_passed = make_item({.id = "d",
                                             .name = "d",
                                             .category = "income",
                                             .day_of_month = 0,
                                             .tag = "工资"});  // due 10 March: counts as settled
    QCOMPARE(row_menu_entries(&due_passed, false, kToday), (RowMenuEntries{false, false, false}));
    // The same start as the pending item above, but with an end date.
    SubscriptionItem cancelled = make_item({.id = "c",
                                            .name = "c",
                                            .category = "income",
                                            .start_date = "2024-01-20",
                                            .end_date = "2025-03-19",
                                            .day_of_month = 0,
                                            .tag = "工资"});
    // Being cancelled takes the second flag away, while the third still follows the argument.
    QCOMPARE(row_menu_entries(&cancelled, true, kToday), (RowMenuEntries{false, false, true}));
    // A null item is allowed and leaves only what does not depend on an item.
    QCOMPARE(row_menu_entries(nullptr, true, kToday), (RowMenuEntries{false, false, true}));
  }

  void caches_are_cleaned() {
    // Keys and values are trimmed and the country is lowered, so " JP " becomes "jp". The other
    // entries go: one has a blank key, "usa" has three letters and "d1" contains a digit.
    const OrderedMap<QString> countries{{" 1.2.3.4 ", " JP "}, {"  ", "us"}, {"host", "usa"}, {"h2", "d1"}};
    QCOMPARE(sanitize_country_cache(countries), (OrderedMap<QString>{{"1.2.3.4", "jp"}}));
    // Only the keys are cleaned here: the status is carried over as it is, and entries whose key
    // is empty or blank are dropped.
    const OrderedMap<ServerPingStatus> pings{{" a ", {true, 12, "12 ms"}}, {"", {}}, {"\t", {}}};
    QCOMPARE(sanitize_ping_cache(pings), (OrderedMap<ServerPingStatus>{{"a", {true, 12, "12 ms"}}}));
  }

  void texts() {
    QCOMPARE(delete_question_text("en", "Netflix"), QStringLiteral("Delete record \"Netflix\"?"));
    QCOMPARE(delete_question_text("zh", "Netflix"), QStringLiteral("确定删除记录「Netflix」吗？"));
    QCOMPARE(cancelled_section_title("en", 2), QStringLiteral("Cancelled (2)"));
    QCOMPARE(cancelled_section_title("zh", 1), QStringLiteral("已取消 (1)"));
    QCOMPARE(dialog_category_index("debt"), 2);
    // An unknown category selects the first entry instead of an invalid index.
    QCOMPARE(dialog_category_index("other"), 0);
  }
};

QTEST_GUILESS_MAIN(TestCostIncomeRules)
#include "tst_cost_income_rules.moc"
