/*
 * Checks the texts that show money: rounding and grouping of plain numbers, the cycle and amount
 * texts of one item, the notes tooltip, and the monthly sums per currency. The number rules are
 * tested first, because the item and bucket texts show their effect: a half goes to the even
 * neighbour and thousands are grouped by commas. Items come from make_item, and fields left out
 * keep the builder's defaults, which the expected texts rely on, such as USD and a monthly cycle.
 */
#include <QTest>

#include "dashboard/amount_text.h"
#include "dashboard/item_row_text.h"
#include "support/item_builder.h"

using namespace varnok;
using varnok::test::make_item;

// Lets an item be stored as a column of a test table. The macro must stand outside any namespace
// and before the first use of the type in addColumn or QFETCH.
Q_DECLARE_METATYPE(SubscriptionItem)

class TestAmountText : public QObject {
  Q_OBJECT

 private slots:
  void row_and_table_rules_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("table");
    // From 100 upwards both forms drop the decimals. 1234.5 lies halfway between 1234 and 1235 and
    // goes to the even one.
    QTest::newRow("grouped") << 1234.5 << "1,234" << "1,234";
    // The row form rounds to two decimals, 100.00, and then drops the trailing zeros. The table
    // form keeps its one decimal because the value itself is below 100, even though it rounds up
    // to 100.
    QTest::newRow("rounds up to 100") << 99.999 << "100" << "100.0";
    QTest::newRow("one decimal") << 15.5 << "15.5" << "15.5";
    QTest::newRow("whole") << 15.0 << "15" << "15.0";
    // 0.125 has an exact binary form, so it is a true half: two decimals give the even 0.12, not
    // 0.13.
    QTest::newRow("exact binary half goes down") << 0.125 << "0.12" << "0.1";
    QTest::newRow("zero") << 0.0 << "0" << "0.0";
    QTest::newRow("negative") << -50.0 << "-50" << "-50.0";
    // Size decides the format, not sign, so this is grouped and has no decimals. The half goes
    // from -12345.5 to the even -12346.
    QTest::newRow("negative grouped") << -12345.5 << "-12,346" << "-12,346";
    QTest::newRow("table 99.96") << 99.96 << "99.96" << "100.0";
    // Together with the row above this pins the table limit: 99.96 still has a decimal, 100.4 has
    // none.
    QTest::newRow("table 100.4") << 100.4 << "100" << "100";
    QTest::newRow("half even at 100+") << 102.5 << "102" << "102";
  }
  void row_and_table_rules() {
    QFETCH(double, value);
    QFETCH(QString, row);
    QFETCH(QString, table);
    QCOMPARE(row_amount_text(value), row);
    QCOMPARE(table_amount_text(value), table);
  }

  void rates_have_no_decimals() {
    // Both values are exact halves and both land on the even neighbour, 12 and 14. Plain rounding
    // up would give 13 for the first.
    QCOMPARE(whole_rate_text(12.5), QStringLiteral("12"));
    QCOMPARE(whole_rate_text(13.5), QStringLiteral("14"));
    QCOMPARE(whole_amount_text(0.75), QStringLiteral("1"));
    QCOMPARE(whole_amount_text(1234567.0), QStringLiteral("1,234,567"));
  }

  void cycle_and_amount_texts_data() {
    QTest::addColumn<SubscriptionItem>("it");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("cycle");
    QTest::addColumn<QString>("amount");
    // The amount is the whole debt before interest. 1200 plus 10% is 1320, and split over 12
    // instalments that is 110 each, the figure expected in both languages.
    const auto debt12 = make_item({.category = "debt",
                                   .amount = 1200,
                                   .start_date = "2024-03-15",
                                   .end_date = "2025-03-14",
                                   .installment_months = 12,
                                   .interest_rate = 10});
    QTest::newRow("instalment debt en") << debt12 << "en" << "12 installments interest 10%" << "USD 110";
    QTest::newRow("instalment debt zh") << debt12 << "zh" << "12期 利息10%" << "USD 110";
    // 600 over 6 instalments is 100. With no interest rate given, the cycle text has no interest
    // part.
    QTest::newRow("instalments without interest") << make_item({.category = "debt",
                                                                .amount = 600,
                                                                .currency = "CNY",
                                                                .start_date = "2024-03-15",
                                                                .installment_months = 6})
                                                  << "en"
                                                  << "6 installments"
                                                  << "CNY 100";
    // A single payment is not split: 100 plus 12.5% is 112.5, shown as 112. The rate 12.5 becomes
    // 12 by the same rounding to even.
    QTest::newRow("single debt with interest") << make_item({.category = "debt",
                                                             .billing_type = "once",
                                                             .amount = 100,
                                                             .start_date = "2024-03-15",
                                                             .interest_rate = 12.5})
                                               << "en"
                                               << "One-time interest 12%"
                                               << "USD 112";
    QTest::newRow("taxed income")
        << make_item({.category = "income", .amount = 1000, .start_date = "2024-01-01", .tax_rate = 20}) << "en"
        << "Monthly tax 20%"
        << "USD 800";
    // The amount is what one cycle brings after tax, 1000 less 20%, and not a monthly share of the
    // yearly sum.
    QTest::newRow("taxed income zh") << make_item({.category = "income",
                                                   .billing_type = "yearly",
                                                   .amount = 1000,
                                                   .start_date = "2024-01-01",
                                                   .tax_rate = 20})
                                     << "zh"
                                     << "按年 税20%"
                                     << "USD 800";
    // A tax rate left on a cost changes neither text: the amount stays 15.5 and no tax part
    // appears.
    QTest::newRow("cost ignores tax") << make_item({.billing_type = "quarterly",
                                                    .amount = 15.5,
                                                    .currency = "EUR",
                                                    .start_date = "2024-01-01",
                                                    .tax_rate = 20})
                                      << "en"
                                      << "Quarterly"
                                      << "EUR 15.5";
    // A billing type without a translation is shown by its key instead of an empty text.
    QTest::newRow("unknown billing keeps key")
        << make_item({.billing_type = "weekly", .amount = 3, .currency = "EUR", .start_date = "2024-01-01"}) << "en"
        << "weekly"
        << "EUR 3";
  }
  void cycle_and_amount_texts() {
    QFETCH(SubscriptionItem, it);
    QFETCH(QString, lang);
    QFETCH(QString, cycle);
    QFETCH(QString, amount);
    QCOMPARE(sub_row_cycle_text(it, lang), cycle);
    QCOMPARE(sub_row_amount_text(it), amount);
  }

  void notes_tooltip_is_escaped_and_blank_gives_none() {
    // The blanks at both ends go first, then the markup characters are escaped, so notes cannot
    // act as rich text in the tooltip.
    QCOMPARE(sub_row_notes_tooltip(make_item({.amount = 1, .start_date = "2024-01-01", .notes = "  <b>x & y  "})),
             QStringLiteral("&lt;b&gt;x &amp; y"));
    // The ideographic space U+3000 counts as blank too, and blank notes give an empty string,
    // which means no tooltip.
    QCOMPARE(sub_row_notes_tooltip(make_item({.amount = 1, .start_date = "2024-01-01", .notes = " \t\u3000"})),
             QString());
  }

  void monthly_buckets() {
    // No items give a dash, not an empty line or a zero.
    QCOMPARE(_fmt_bucket_line(_monthly_bucket_for_items({}, 2024, 5)), QStringLiteral("—"));
    const QList<SubscriptionItem> items = {
        make_item({.billing_type = "yearly", .amount = 14400, .currency = "CNY"}),  // 1,200 a month
        make_item({.amount = 15.5, .start_date = "2024-05-01"}),
        make_item({.amount = 9, .start_date = "2023-01-01", .end_date = "2024-06-30"}),  // cancelled
        make_item(
            {.billing_type = "once", .amount = 50, .currency = "EUR", .start_date = "2024-04-02"}),  // outside May
        make_item({.amount = 0, .currency = "JPY", .start_date = "2024-01-01"}),  // zero month amount
        make_item({.category = "debt",
                   .amount = 1200,
                   .currency = "GBP",
                   .start_date = "2024-05-15",
                   .installment_months = 12,
                   .interest_rate = 10}),  // instalment
    };
    const auto bucket = _monthly_bucket_for_items(items, 2024, 5);
    // The keys come out in alphabetical order whatever the order of the items. EUR and JPY are
    // missing altogether, because an item that adds nothing to the month must not leave a zero
    // entry.
    QCOMPARE(bucket.keys(), (QList<QString>{"CNY", "GBP", "USD"}));
    // The debt adds one instalment, 1200 plus 10% over 12 months, which is 110. USD is 15.5 alone,
    // without the 9 of the cancelled item.
    QCOMPARE(_fmt_bucket_line(bucket), QStringLiteral("CNY 1,200  GBP 110  USD 15.5"));
    QCOMPARE(_fmt_bucket_line({{"USD", 15.5}, {"CNY", 1200}}), QStringLiteral("CNY 1,200  USD 15.5"));
    // In April the one-time EUR payment counts, while the USD item and the debt, which both start
    // in May, do not yet.
    QCOMPARE(_fmt_bucket_line(_monthly_bucket_for_items(items, 2024, 4)), QStringLiteral("CNY 1,200  EUR 50"));
  }
};

QTEST_GUILESS_MAIN(TestAmountText)
#include "tst_amount_text.moc"
