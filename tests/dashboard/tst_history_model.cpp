/*
 * Checks the twelve-month history of incomes, costs and debts that build_history_model makes from
 * items, a language, optional exchange rates and a date. The tests pin the month window, the
 * per-currency texts of the rows, the net and chart series in CNY, and the geometry that places
 * the chart's points. The date is passed in, so results don't depend on the day of the run. Qt
 * Test runs the private slots as tests, and a slot ending in _data fills the table whose rows
 * drive the slot of the same name.
 */
#include <QTest>

#include "dashboard/history_model.h"
#include "support/item_builder.h"

using namespace varnok;
using varnok::test::make_item;

namespace {

QDate d(const char* iso) { return QDate::fromString(QString::fromLatin1(iso), Qt::ISODate); }

// The expected values below treat a rate as units per common base: an amount is divided by its own
// rate and multiplied by the CNY rate, so 108 USD at 1.08 with CNY at 7.8 gives 780.
RateMap rates(std::initializer_list<std::pair<const char*, double>> entries) {
  RateMap map;
  for (const auto& [code, rate] : entries) map.set(QString::fromLatin1(code), rate);
  return map;
}

}  // namespace

class TestHistoryModel : public QObject {
  Q_OBJECT

 private slots:
  void january_runs_from_february_of_the_year_before() {
    // The window ends with the month of the given date and reaches eleven months back, so January
    // 2025 has to cross the year boundary to February 2024.
    const auto months = history_months(d("2025-01-20"));
    QCOMPARE(months.size(), 12);
    QCOMPARE(months.first(), (YearMonth{2024, 2}));
    QCOMPARE(months.last(), (YearMonth{2025, 1}));
    const HistoryModel m = build_history_model({}, "en", rates({{"CNY", 7.8}}), d("2025-01-20"));
    QCOMPARE(m.rows.last().month_text, QStringLiteral("2025-01 ●"));
    QVERIFY(m.rows.last().current);
    QCOMPARE(m.rows.first().month_text, QStringLiteral("2024-02"));
    QVERIFY(!m.rows.first().current);
    QCOMPARE(m.series->labels.first(), QStringLiteral("2024-02"));
    // Chinese chart labels carry the month alone, English ones the year too; the same date is used
    // so that the language is the sole difference.
    const HistoryModel zh = build_history_model({}, "zh", rates({{"CNY", 7.8}}), d("2025-01-20"));
    QCOMPARE(zh.series->labels.first(), QStringLiteral("02"));
    QCOMPARE(zh.series->labels.last(), QStringLiteral("01"));
  }

  void sums_by_currency_and_category() {
    // The number of decimals follows the unrounded sum: 99.96 is below 100, keeps one decimal and
    // reads "100.0", while 100.4 reads "100". The USD item is first here, yet the CNY sum comes
    // first in the text.
    const QList<SubscriptionItem> items = {
        make_item({.amount = 99.96, .start_date = "2024-01-01"}),
        make_item({.amount = 100.4, .currency = "CNY", .start_date = "2024-01-01"}),
        make_item(
            {.category = "debt", .billing_type = "once", .amount = 300, .currency = "EUR", .start_date = "2024-06-10"}),
        make_item({.category = "income",
                   .amount = 50,
                   .start_date = "2024-01-01",
                   .end_date = "2024-05-31"}),  // cancelled in May
    };
    // Without rates nothing can be converted, so there is no chart and no net, but the
    // per-currency texts are still filled.
    const HistoryModel m = build_history_model(items, "en", std::nullopt, d("2024-07-03"));
    QVERIFY(!m.series);
    const auto row = [&](const char* month) {
      for (const HistoryRow& r : m.rows) {
        // Matched by prefix because the current month's text has a marker after it, as in "2024-07
        // ●".
        if (r.month_text.startsWith(QLatin1String(month))) return r;
      }
      return HistoryRow{};
    };
    QCOMPARE(row("2024-06").cost_text, QStringLiteral("CNY 100 | USD 100.0"));
    QCOMPARE(row("2024-06").debt_text, QStringLiteral("EUR 300"));
    QCOMPARE(row("2024-05").debt_text, QStringLiteral("—"));
    QCOMPARE(row("2024-07").debt_text, QStringLiteral("—"));
    // An item ending on 31 May still counts in May and is gone in June.
    QCOMPARE(row("2024-05").income_text, QStringLiteral("USD 50.0"));
    QCOMPARE(row("2024-06").income_text, QStringLiteral("—"));
    QCOMPARE(row("2023-08").cost_text, QStringLiteral("—"));
    for (const HistoryRow& r : m.rows) QCOMPARE(r.net, std::nullopt);
  }

  void net_and_chart_in_cny() {
    // 108 USD become 780 CNY. The debt names no amount, so the builder's default of 10 applies,
    // and 10 EUR at 7.8 make 78; the net is 780 - 39 - 78 = 663.
    const QList<SubscriptionItem> items = {
        make_item({.category = "income", .amount = 108, .start_date = "2024-01-01"}),
        make_item({.amount = 39, .currency = "CNY", .start_date = "2024-01-01"}),
        make_item({.category = "debt", .currency = "EUR", .start_date = "2024-01-01"}),
    };
    const HistoryModel m =
        build_history_model(items, "en", rates({{"EUR", 1.0}, {"USD", 1.08}, {"CNY", 7.8}}), d("2024-03-01"));
    QVERIFY(m.series);
    QCOMPARE(m.series->income.last(), 780.0);
    QCOMPARE(m.series->cost.last(), 39.0);
    QCOMPARE(m.series->debt.last(), 78.0);
    QCOMPARE(m.series->income.first(), 0.0);
    QCOMPARE(*m.rows.last().net, 780.0 - 39.0 - 78.0);
    QCOMPARE(history_net_text(*m.rows.last().net), QStringLiteral("CNY 663"));
    // A month without items has a real net of zero. That differs from a month whose items could
    // not be converted, which has no net at all.
    QCOMPARE(m.rows.first().net, std::optional<double>(0.0));
    QCOMPARE(history_net_color(0.0), QStringLiteral("#4ade80"));
    QCOMPARE(history_net_color(-0.5), QStringLiteral("#e06060"));
  }

  void missing_or_zero_rates_data() {
    QTest::addColumn<QString>("income_currency");
    QTest::addColumn<double>("cny_rate");
    QTest::addColumn<bool>("chart");
    QTest::addColumn<std::optional<double>>("net");
    // The cost of 39 CNY always converts; the income of 100 in its currency may not.
    QTest::newRow("all rated") << "USD" << 7.8 << true << std::optional<double>(7.8 * 100 / 1.08 - 39);
    // An item that can't be converted is left out and the net covers the rest, here -39 for the
    // cost alone. A zero rate is treated like a missing one, since dividing by it would give
    // infinity.
    QTest::newRow("no rate: net of the others") << "VND" << 7.8 << true << std::optional<double>(-39.0);
    QTest::newRow("zero rate: left out, no division") << "ZZZ" << 7.8 << true << std::optional<double>(-39.0);
    // CNY is the target currency, so without a usable CNY rate there is neither a chart nor a net,
    // even though USD has a rate.
    QTest::newRow("zero CNY rate: no chart, no net") << "USD" << 0.0 << false << std::optional<double>();
  }
  void missing_or_zero_rates() {
    QFETCH(QString, income_currency);
    QFETCH(double, cny_rate);
    QFETCH(bool, chart);
    QFETCH(std::optional<double>, net);
    const QList<SubscriptionItem> items = {
        make_item({.category = "income", .amount = 100, .currency = income_currency, .start_date = "2024-01-01"}),
        make_item({.amount = 39, .currency = "CNY", .start_date = "2024-01-01"})};
    const HistoryModel m = build_history_model(
        items, "en", rates({{"EUR", 1.0}, {"USD", 1.08}, {"CNY", cny_rate}, {"ZZZ", 0.0}}), d("2024-03-01"));
    QCOMPARE(m.series.has_value(), chart);
    if (chart) {
      const double expected_income = income_currency == u"USD" ? 7.8 * 100 / 1.08 : 0.0;
      QCOMPARE(m.series->income.last(), expected_income);
    }
    QCOMPARE(m.rows.last().net, net);
    // The row text keeps the original currency and needs no rate, so an income missing from the
    // net is still shown.
    QCOMPARE(m.rows.last().income_text, income_currency + QStringLiteral(" 100"));
  }

  void incomplete_net_of_zero_shows_nothing() {
    const QList<SubscriptionItem> items = {
        make_item({.category = "income", .amount = 100, .currency = "VND", .start_date = "2024-01-01"})};
    // The single item has no rate, so the sum of converted amounts is zero. Showing it would pass
    // for a balanced month, hence no net.
    const HistoryModel m = build_history_model(items, "en", rates({{"CNY", 7.8}}), d("2024-03-01"));
    QCOMPARE(m.rows.last().net, std::nullopt);
  }

  void one_time_item_counts_in_its_start_month_only() {
    const QList<SubscriptionItem> items = {
        make_item({.billing_type = "once", .amount = 20, .currency = "CNY", .start_date = "2024-02-29"})};
    const HistoryModel m = build_history_model(items, "en", rates({{"CNY", 7.8}}), d("2024-04-01"));
    int counted = 0;
    for (int i = 0; i < 12; ++i) {
      if (m.series->cost.at(i) != 0.0) ++counted;
    }
    QCOMPARE(counted, 1);
    // The window runs from May 2023 to April 2024, which puts February 2024 at index 9.
    QCOMPARE(m.series->cost.at(9), 20.0);
    QCOMPARE(m.rows.at(9).cost_text, QStringLiteral("CNY 20.0"));
  }

  void chart_geometry() {
    const QList<double> zeros(12, 0.0);
    // With all values zero the scale falls back to 1, so that values can be divided by it. The
    // labels are the quarters 1, 0.75, 0.5, 0.25 and 0 rounded to whole numbers.
    const auto g = history_chart_geometry(QRectF(0, 0, 600, 360), zeros, zeros, zeros);
    QCOMPARE(g.scale, 1.0);
    QCOMPARE(g.scale_labels, (QStringList{"1", "1", "0", "0", "0"}));
    // The margins are 58 left, 42 top, 26 right and 46 bottom: 600 - 58 - 26 = 516 and 360 - 42 -
    // 46 = 272.
    QCOMPARE(g.plot, QRectF(58, 42, 516, 272));
    // Widget coordinates grow downwards, so zero lies on the plot's bottom edge at 314 and the
    // full scale on its top edge at 42.
    QCOMPARE(history_chart_point(g, 0, 12, 0.0), QPointF(58, 314));
    QCOMPARE(history_chart_point(g, 11, 12, 1.0), QPointF(574, 42));
    // A tiny widget keeps a usable plot.
    const auto small = history_chart_geometry(QRectF(0, 0, 50, 50), {2500.0}, {}, {});
    // Taking the margins off 50 by 50 would leave a negative size, so the plot stops shrinking at
    // 80 by 120.
    QCOMPARE(small.plot.size(), QSizeF(80, 120));
    QCOMPARE(small.scale_labels, (QStringList{"2,500", "1,875", "1,250", "625", "0"}));
    // A single point has no neighbour to be spaced from; dividing the width by count - 1 would
    // divide by zero, so it sits at the left edge.
    QCOMPARE(history_chart_point(small, 0, 1, 2500.0).x(), small.plot.left());
  }
};

QTEST_GUILESS_MAIN(TestHistoryModel)
#include "tst_history_model.moc"
