/*
 * Checks how subscription items are summed into per-currency buckets for a month and how those
 * buckets become text and HTML. The items go through month_buckets, which splits them into cost,
 * income and debt, and the formatting functions then read one bucket or all three. An optional
 * ExchangeSnapshot decides whether amounts can be merged into the settlement currency; without a
 * usable rate the output shows a dash or leaves the total out. The expected strings are compared
 * literally, so spacing, colours and punctuation are part of what is tested.
 */
#include <QTest>

#include "dashboard/cost_income_rules.h"
#include "dashboard/cost_income_totals.h"
#include "support/item_builder.h"

using namespace varnok;
using varnok::test::make_item;

namespace {

// Rates are units of a currency per euro, so 10 EUR becomes 10 / 1.0 * 1.1 = 11 USD. Other codes
// stay unknown until a test adds them.
ExchangeSnapshot rates() {
  ExchangeSnapshot s;
  s.eur_rates.set("EUR", 1.0);
  s.eur_rates.set("USD", 1.1);
  return s;
}

}  // namespace

class TestCostIncomeTotals : public QObject {
  Q_OBJECT

 private slots:
  // Monthly 15 USD and yearly 120 EUR, both "软件", settlement USD.
  void two_currencies_with_rates() {
    // The yearly 120 EUR is spread over twelve months as 10 EUR, so March holds 15 USD plus 10
    // EUR, which converts to 11 USD and gives 26 USD.
    const QList<SubscriptionItem> items{
        make_item({.id = "a", .name = "a", .amount = 15, .tag = "软件"}),
        make_item({.id = "b", .name = "b", .billing_type = "yearly", .amount = 120, .currency = "EUR", .tag = "软件"})};
    const std::optional<ExchangeSnapshot> snap = rates();
    QCOMPARE(group_summary_text(items, 2025, 3, "USD", snap), QStringLiteral("26 USD"));
    const MonthBuckets buckets = month_buckets(items, 2025, 3);
    QCOMPARE(bucket_total_text(buckets.cost), QStringLiteral("EUR 10.0  USD 15.0"));
    // The daily figure divides by an average month and not by March's 31 days: 10 / 30.4 is 0.33
    // and 15 / 30.4 is 0.49, while 31 days would give 0.32 and 0.48. The total line underneath is
    // the monthly sum, not a daily one.
    QCOMPARE(bucket_daily_html(buckets.cost, "cost", "en", "USD", snap),
             QStringLiteral("Daily ~ EUR 0.33  USD 0.49<br><span style=\"color:#e06060; font-size:12px; "
                            "font-weight:700;\">Total: USD 26.00</span>"));
    // Neither item is income or debt, yet with a snapshot the empty buckets show as 0.00 and not
    // as a dash.
    const QString header = header_summary_html(buckets, "en", "USD", snap);
    QVERIFY(header.startsWith(QStringLiteral("Net income：<span")));
    QVERIFY(header.contains(QStringLiteral("#4ade80;\">USD 0.00</span><br>Due this month：<span")));
    QVERIFY(header.endsWith(QStringLiteral("#f59e0b;\">USD 0.00</span>")));
    // An empty bucket has two renderings: a dash as total text, and no HTML at all for the daily
    // line.
    QCOMPARE(bucket_total_text(buckets.income), QStringLiteral("—"));
    QCOMPARE(bucket_daily_html(buckets.debt, "debt", "en", "USD", snap), QString());
  }

  void without_a_snapshot() {
    const QList<SubscriptionItem> items{make_item({.id = "a", .name = "a", .amount = 100})};
    // The item is already in the settlement currency, as the bucket text below shows, but without
    // a snapshot the summary still gives a dash.
    QCOMPARE(group_summary_text(items, 2025, 3, "USD", std::nullopt), QStringLiteral("USD —"));
    // Zero amounts this month need no conversion.
    const QList<SubscriptionItem> later{
        make_item({.id = "b", .name = "b", .billing_type = "once", .amount = 5, .start_date = "2025-05-01"})};
    // The one-time item starts in May, so it adds nothing in March and the sum is a plain zero.
    QCOMPARE(group_summary_text(later, 2025, 3, "USD", std::nullopt), QStringLiteral("0 USD"));
    const MonthBuckets buckets = month_buckets(items, 2025, 3);
    QCOMPARE(bucket_total_text(buckets.cost), QStringLiteral("USD 100"));
    // 100 / 30.4 is 3.29. No total line follows, since there are no rates to build one from.
    QCOMPARE(bucket_daily_html(buckets.cost, "cost", "en", "USD", std::nullopt), QStringLiteral("Daily ~ USD 3.29"));
    QCOMPARE(header_summary_html(buckets, "zh", "USD", std::nullopt), QStringLiteral("税后收入：—<br>本月应还：—"));
  }

  // The rows feed the test of the same name without the _data suffix, which Qt Test runs once for
  // each row.
  void conversion_needs_every_rate_data() {
    QTest::addColumn<QString>("currency");
    QTest::addColumn<QString>("settlement");
    QTest::addColumn<bool>("converts");
    QTest::newRow("both known") << "EUR" << "USD" << true;
    QTest::newRow("amount currency unknown") << "JPY" << "USD" << false;
    QTest::newRow("settlement unknown") << "EUR" << "GBP" << false;
    QTest::newRow("zero rate") << "ZZZ" << "USD" << false;
    // Codes are looked up as stored, not upper-cased.
    QTest::newRow("lower-case code") << "eur" << "USD" << false;
  }
  void conversion_needs_every_rate() {
    QFETCH(QString, currency);
    QFETCH(QString, settlement);
    QFETCH(bool, converts);
    ExchangeSnapshot s = rates();
    // A zero rate is stored on purpose: the code is then known to the snapshot, but the rate is
    // unusable and must count as missing.
    s.eur_rates.set("ZZZ", 0.0);
    QCOMPARE(convert_to_settlement(10, currency, settlement, s).has_value(), converts);
    // The bucket mixes a known currency with the one under test. One amount that can't be
    // converted voids the whole total, so a partial sum is never passed off as complete.
    CurrencyBucket bucket{{"USD", 1.0}, {currency, 2.0}};
    QCOMPARE(bucket_converted_total(bucket, settlement, s).has_value(), converts);
  }

  // Sums from 100 upwards lose their decimals and gain thousands separators; smaller ones keep one
  // decimal. The double nearest to 45.55 lies slightly below it, so it prints as 45.5 and not
  // 45.6.
  void table_rule_per_currency_data() {
    QTest::addColumn<double>("sum");
    QTest::addColumn<QString>("text");
    QTest::newRow("100 whole") << 100.0 << "USD 100";
    QTest::newRow("99.4 one decimal") << 99.4 << "USD 99.4";
    QTest::newRow("grouped") << 1234.4 << "USD 1,234";
    QTest::newRow("negative") << -45.55 << "USD -45.5";
  }
  void table_rule_per_currency() {
    QFETCH(double, sum);
    QFETCH(QString, text);
    QCOMPARE(bucket_total_text(CurrencyBucket{{"USD", sum}}), text);
  }

  void codes_are_escaped_in_rich_text() {
    const CurrencyBucket bucket{{"<b>", 10.0}};
    QVERIFY(bucket_daily_html(bucket, "cost", "en", "USD", std::nullopt).contains(QStringLiteral("&lt;b&gt;")));
    ExchangeSnapshot s = rates();
    // The odd code needs a rate of its own, so that the header prints an amount beside it and the
    // escaping of the settlement code can be seen.
    s.eur_rates.set("<i>", 2.0);
    const MonthBuckets empty;
    QVERIFY(header_summary_html(empty, "en", "<i>", s).contains(QStringLiteral("&lt;i&gt; 0.00")));
  }

  // In March the cost bucket gets 30 USD from the one-time item and 30 / 3 = 10 EUR from the
  // quarterly one. Income gets 120 / 12 = 10 USD plus the 7 EUR whose category is unknown, because
  // such items fall into income. The item that ended in February adds nothing.
  void buckets_by_month_and_cycle() {
    const QList<SubscriptionItem> items{
        make_item({.id = "once", .name = "once", .billing_type = "once", .amount = 30, .start_date = "2025-03-05"}),
        make_item({.id = "year",
                   .name = "year",
                   .category = "income",
                   .billing_type = "yearly",
                   .amount = 120,
                   .start_date = "2024-06-01"}),
        make_item({.id = "quarter",
                   .name = "quarter",
                   .billing_type = "quarterly",
                   .amount = 30,
                   .currency = "EUR",
                   .start_date = "2024-06-01"}),
        make_item({.id = "debt", .name = "debt", .category = "debt", .start_date = "2024-06-01"}),
        make_item({.id = "odd", .name = "odd", .category = "legacy", .amount = 7, .currency = "EUR"}),
        make_item({.id = "gone", .name = "gone", .amount = 9, .start_date = "2024-01-01", .end_date = "2025-02-28"}),
    };
    const MonthBuckets march = month_buckets(items, 2025, 3);
    QCOMPARE(march.cost, (CurrencyBucket{{"EUR", 10.0}, {"USD", 30.0}}));
    QCOMPARE(march.income, (CurrencyBucket{{"EUR", 7.0}, {"USD", 10.0}}));
    QCOMPARE(march.debt, (CurrencyBucket{{"USD", 10.0}}));
    // One month later the one-time cost is gone, while the quarterly share stays.
    QCOMPARE(month_buckets(items, 2025, 4).cost, (CurrencyBucket{{"EUR", 10.0}}));
  }
};

// The Q_OBJECT class is declared in a .cpp, so the generated .moc has to be included after it for
// Qt Test to find the slots.
QTEST_GUILESS_MAIN(TestCostIncomeTotals)
#include "tst_cost_income_totals.moc"
