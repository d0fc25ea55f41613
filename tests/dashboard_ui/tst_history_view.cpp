/*
 * Builds the history page from a list of items and reads back its labels and chart. The page
 * covers the twelve months that end with the current one, so each test with items pins the clock
 * first. The exchange snapshot decides how much can be shown: with a CNY rate there are a net
 * column and a curve, without one there are dashes and a message.
 */
#include <QLabel>
#include <QScrollArea>
#include <QTest>
#include <memory>

#include "core/clock.h"
#include "dashboard_ui/history_view.h"
#include "support/item_builder.h"

using namespace varnok;
using varnok::test::make_item;

namespace {

// Rates are units per euro, so USD to CNY goes through EUR. Leaving out CNY makes the conversion
// to the curve's currency impossible.
ExchangeSnapshot snapshot(bool with_cny) {
  ExchangeSnapshot s;
  s.eur_rates.set("EUR", 1.0);
  s.eur_rates.set("USD", 1.08);
  if (with_cny) s.eur_rates.set("CNY", 7.8);
  return s;
}

QStringList texts(QWidget* root) {
  QStringList out;
  for (const QLabel* label : root->findChildren<QLabel*>()) out << label->text();
  return out;
}

}  // namespace

class TestHistoryView : public QObject {
  Q_OBJECT

 private slots:
  void january_table_and_chart() {
    const ScopedTestClock clock(QDateTime(QDate(2025, 1, 15), QTime(12, 0)));
    const QList<SubscriptionItem> items = {make_item({.category = "income", .amount = 108, .start_date = "2024-01-01"}),
                                           make_item({.amount = 39, .currency = "CNY", .start_date = "2024-01-01"})};
    // The builder returns a widget without a parent here, so the pointer must own it.
    std::unique_ptr<QWidget> root(_build_history_content_widget(items, "en", snapshot(true)));
    const QStringList all = texts(root.get());
    QVERIFY(all.contains("Last 12 months Cost / Income Curve"));
    QVERIFY(all.contains("2024-02"));
    QVERIFY(all.contains("2025-01 ●"));
    // Both items start in 2024-01, yet the window runs from 2024-02 to 2025-01, so their first
    // month is left out.
    QVERIFY(!all.contains("2024-01"));
    QVERIFY(!all.contains("No curve data (missing rates)"));
    QCOMPARE(root->findChildren<QFrame*>("HistoryCurrentMonth").size(), 1);
    const auto* current = root->findChild<QFrame*>("HistoryCurrentMonth");
    QCOMPARE(current->findChildren<QLabel*>().first()->text(), QStringLiteral("2025-01 ●"));
    QVERIFY(current->findChildren<QLabel*>().first()->styleSheet().contains("#d0d0cc"));
    // Income is 108 / 1.08 * 7.8 = 780 CNY, less a cost of 39 gives 741, the same in all twelve
    // rows.
    QCOMPARE(all.count("<span style=\"color:#4ade80;\">CNY 741</span>"), 12);

    auto* chart = root->findChild<HistoryChartWidget*>();
    QVERIFY(chart);
    QCOMPARE(chart->labels().size(), 12);
    QCOMPARE(chart->labels().last(), QStringLiteral("2025-01"));
    QCOMPARE(chart->income_values().last(), 780.0);
    QCOMPARE(chart->minimumHeight(), 360);
    chart->resize(600, 360);
    // Grabbing renders the widget, which runs its paint code without a window on screen.
    QVERIFY(!chart->grab().isNull());
    auto* scroll = root->findChild<QScrollArea*>();
    QCOMPARE(scroll->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  }

  void without_cny_there_is_no_curve_and_no_net() {
    const ScopedTestClock clock(QDateTime(QDate(2024, 7, 3), QTime(12, 0)));
    const QList<SubscriptionItem> items = {make_item({.amount = 99.96, .start_date = "2024-01-01"})};
    // No snapshot at all and a snapshot that lacks CNY must give the same page.
    for (const bool has_snapshot : {false, true}) {
      std::unique_ptr<QWidget> root(_build_history_content_widget(
          items, "zh", has_snapshot ? std::optional<ExchangeSnapshot>(snapshot(false)) : std::nullopt));
      const QStringList all = texts(root.get());
      QVERIFY(all.contains("暂无曲线数据（缺少汇率）"));
      QVERIFY(!root->findChild<HistoryChartWidget*>());
      QCOMPARE(all.count("USD 100.0"), 7);  // January to July
      // Twelve rows have four value cells each, 48 in all; seven hold the cost and the other 41 a
      // dash.
      QCOMPARE(all.count("—"), 12 * 4 - 7);
      // Only a computed net is wrapped in a span, as in the January test, so none may appear here.
      for (const QString& text : all) QVERIFY2(!text.startsWith("<span"), qPrintable(text));
      QVERIFY(all.contains("净额"));
    }
  }

  void empty_chart_paints() {
    HistoryChartWidget chart({}, {}, {}, {}, "en");
    chart.resize(400, 360);
    QVERIFY(!chart.grab().isNull());
  }
};

QTEST_MAIN(TestHistoryView)
#include "tst_history_view.moc"
