#include <QTest>

#include "dashboard/amount_text.h"
#include "dashboard/item_row_text.h"

using namespace varnok;

namespace {

SubscriptionItem item(const QString& category, const QString& billing, double amount, const QString& currency,
                      const QString& start, const QString& end = QString(), int installments = 1, double tax = 0,
                      double interest = 0, const QString& notes = QString()) {
  return SubscriptionItem{QStringLiteral("id"), QStringLiteral("Item"), category, billing, amount, currency,
                          start, end, 1, notes, QString(), tax, installments, interest, QString()};
}

}  // namespace

Q_DECLARE_METATYPE(SubscriptionItem)

class TestAmountText : public QObject {
  Q_OBJECT

 private slots:
  void row_and_table_rules_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("table");
    QTest::newRow("grouped") << 1234.5 << "1,234" << "1,234";
    QTest::newRow("rounds up to 100") << 99.999 << "100" << "100.0";
    QTest::newRow("one decimal") << 15.5 << "15.5" << "15.5";
    QTest::newRow("whole") << 15.0 << "15" << "15.0";
    QTest::newRow("exact binary half goes down") << 0.125 << "0.12" << "0.1";
    QTest::newRow("zero") << 0.0 << "0" << "0.0";
    QTest::newRow("negative") << -50.0 << "-50" << "-50.0";
    QTest::newRow("negative grouped") << -12345.5 << "-12,346" << "-12,346";
    QTest::newRow("table 99.96") << 99.96 << "99.96" << "100.0";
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
    const auto debt12 = item("debt", "monthly", 1200, "USD", "2024-03-15", "2025-03-14", 12, 0, 10);
    QTest::newRow("instalment debt en") << debt12 << "en" << "12 installments interest 10%" << "USD 110";
    QTest::newRow("instalment debt zh") << debt12 << "zh" << "12期 利息10%" << "USD 110";
    QTest::newRow("instalments without interest")
        << item("debt", "monthly", 600, "CNY", "2024-03-15", "", 6) << "en" << "6 installments" << "CNY 100";
    QTest::newRow("single debt with interest")
        << item("debt", "once", 100, "USD", "2024-03-15", "", 1, 0, 12.5) << "en" << "One-time interest 12%"
        << "USD 112";
    QTest::newRow("taxed income") << item("income", "monthly", 1000, "USD", "2024-01-01", "", 1, 20) << "en"
                                  << "Monthly tax 20%" << "USD 800";
    QTest::newRow("taxed income zh") << item("income", "yearly", 1000, "USD", "2024-01-01", "", 1, 20) << "zh"
                                     << "按年 税20%" << "USD 800";
    QTest::newRow("cost ignores tax") << item("cost", "quarterly", 15.5, "EUR", "2024-01-01", "", 1, 20) << "en"
                                      << "Quarterly" << "EUR 15.5";
    QTest::newRow("unknown billing keeps key") << item("cost", "weekly", 3, "EUR", "2024-01-01") << "en"
                                               << "weekly" << "EUR 3";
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
    QCOMPARE(sub_row_notes_tooltip(item("cost", "monthly", 1, "USD", "2024-01-01", "", 1, 0, 0, "  <b>x & y  ")),
             QStringLiteral("&lt;b&gt;x &amp; y"));
    QCOMPARE(sub_row_notes_tooltip(item("cost", "monthly", 1, "USD", "2024-01-01", "", 1, 0, 0, " \t\u3000")),
             QString());
  }

  void monthly_buckets() {
    QCOMPARE(_fmt_bucket_line(_monthly_bucket_for_items({}, 2024, 5)), QStringLiteral("—"));
    const QList<SubscriptionItem> items = {
        item("cost", "yearly", 14400, "CNY", "2024-01-10"),                 // 1,200 a month
        item("cost", "monthly", 15.5, "USD", "2024-05-01"),
        item("cost", "monthly", 9, "USD", "2023-01-01", "2024-06-30"),     // cancelled
        item("cost", "once", 50, "EUR", "2024-04-02"),                     // outside May
        item("cost", "monthly", 0, "JPY", "2024-01-01"),                    // zero month amount
        item("debt", "monthly", 1200, "GBP", "2024-05-15", "", 12, 0, 10), // instalment
    };
    const auto bucket = _monthly_bucket_for_items(items, 2024, 5);
    QCOMPARE(bucket.keys(), (QList<QString>{"CNY", "GBP", "USD"}));
    QCOMPARE(_fmt_bucket_line(bucket), QStringLiteral("CNY 1,200  GBP 110  USD 15.5"));
    QCOMPARE(_fmt_bucket_line({{"USD", 15.5}, {"CNY", 1200}}), QStringLiteral("CNY 1,200  USD 15.5"));
    QCOMPARE(_fmt_bucket_line(_monthly_bucket_for_items(items, 2024, 4)), QStringLiteral("CNY 1,200  EUR 50"));
  }
};

QTEST_GUILESS_MAIN(TestAmountText)
#include "tst_amount_text.moc"
