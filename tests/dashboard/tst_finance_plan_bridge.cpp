#include <QDate>
#include <QTest>
#include <cmath>

#include "dashboard/finance_plan_bridge.h"
#include "finance_core/decimal.h"

using namespace varnok;

namespace {

Plan plan(const QString& id, const QString& amount) {
  Plan p;
  p.id = id;
  p.name = QStringLiteral("Plan ") + id;
  p.category = QStringLiteral("cost");
  p.billing_type = QStringLiteral("monthly");
  p.amount = amount;
  p.currency = QStringLiteral("USD");
  p.start_date = QStringLiteral("2026-01-10");
  p.tax_rate = QStringLiteral("0.0");
  p.interest_rate = QStringLiteral("0.0");
  return p;
}

}  // namespace

class TestFinancePlanBridge : public QObject {
  Q_OBJECT

 private slots:
  void decimal_text_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole") << 15.0 << "15.0";
    QTest::newRow("half") << 12.5 << "12.5";
    QTest::newRow("cents") << 19.99 << "19.99";
    QTest::newRow("zero") << 0.0 << "0.0";
    QTest::newRow("negative zero") << -0.0 << "-0.0";
    QTest::newRow("1e-4") << 0.0001 << "0.0001";
    QTest::newRow("1e15") << 1e15 << "1000000000000000.0";
    QTest::newRow("1e-5") << 0.00001 << "0.00001";
    QTest::newRow("2.5e-6") << 0.0000025 << "0.0000025";
    QTest::newRow("1e-7") << 1e-7 << "1E-7";
    QTest::newRow("1.234e-7") << 1.234e-7 << "1.234E-7";
    QTest::newRow("1e16") << 1e16 << "1E+16";
    QTest::newRow("1.5e16") << 1.5e16 << "1.5E+16";
    QTest::newRow("17 digits whole") << 12345678901234568.0 << "12345678901234568";
    QTest::newRow("1e17") << 1e17 << "1E+17";
    QTest::newRow("negative") << -1234.5 << "-1234.5";
    QTest::newRow("negative tiny") << -1.5e-9 << "-1.5E-9";
    QTest::newRow("shortest digits") << 0.1 + 0.2 << "0.30000000000000004";
    QTest::newRow("max") << 1.7976931348623157e308 << "1.7976931348623157E+308";
    QTest::newRow("inf") << double(INFINITY) << "Infinity";
    QTest::newRow("-inf") << double(-INFINITY) << "-Infinity";
    QTest::newRow("nan") << double(NAN) << "NaN";
  }
  void decimal_text() {
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(_decimal_text_of_double(value), text);
    // The ledger's decimal check returns the text unchanged, and it reads back as the same double.
    const auto dec = Decimal::parse(text);
    QVERIFY(dec.has_value());
    QCOMPARE(dec->to_string(), text);
    if (!std::isnan(value)) {
      const double back = subscription_item_from_plan(plan("x", text)).amount;
      QCOMPARE(back, value);
      QCOMPARE(std::signbit(back), std::signbit(value));
    }
  }

  void from_plan_reads_decimals_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value");
    QTest::newRow("legacy whole") << "15" << 15.0;
    QTest::newRow("trailing zeros") << "15.50" << 15.5;
    QTest::newRow("blanks") << " 12.5 " << 12.5;
    QTest::newRow("underscores") << "1_000" << 1000.0;
    QTest::newRow("exponent") << "1E+3" << 1000.0;
    QTest::newRow("infinity") << "-Infinity" << double(-INFINITY);
    QTest::newRow("no number") << "abc" << 0.0;
    QTest::newRow("signalling nan") << "sNaN" << 0.0;
    QTest::newRow("empty") << "" << 0.0;
  }
  void from_plan_reads_decimals() {
    QFETCH(QString, text);
    QFETCH(double, value);
    Plan p = plan("a", text);
    p.tax_rate = text;
    p.interest_rate = text;
    const SubscriptionItem item = subscription_item_from_plan(p);
    QCOMPARE(item.amount, value);
    QCOMPARE(item.tax_rate, value);
    QCOMPARE(item.interest_rate, value);
  }

  void from_plan_copies_fields() {
    Plan p = plan("id-7", "19.99");
    p.name = QStringLiteral(" Spaced ");
    p.category = QStringLiteral("income");
    p.billing_type = QStringLiteral("quarterly");
    p.currency = QStringLiteral("eur");
    p.end_date = QStringLiteral("2026-09-30");
    p.day_of_month = 0;
    p.notes = QStringLiteral("n");
    p.tag = QString::fromUtf8("工资");
    p.installment_months = 3;
    p.settled_at = QStringLiteral("2026-01-02T03:04:05");
    p.is_active = false;
    const SubscriptionItem item = subscription_item_from_plan(p);
    QCOMPARE(item.id, p.id);
    QCOMPARE(item.name, p.name);
    QCOMPARE(item.category, p.category);
    QCOMPARE(item.billing_type, p.billing_type);
    QCOMPARE(item.currency, p.currency);
    QCOMPARE(item.start_date, p.start_date);
    QCOMPARE(item.end_date, p.end_date);
    QCOMPARE(item.day_of_month, 0);
    QCOMPARE(item.notes, p.notes);
    QCOMPARE(item.tag, p.tag);
    QCOMPARE(item.installment_months, 3);
    QCOMPARE(item.settled_at, p.settled_at);
    QVERIFY(_plan_matches_item(p, item));  // a plan read as an item matches it
  }

  void inactive_plan_without_end_ends_today() {
    Plan p = plan("b", "15.0");
    p.is_active = false;
    const SubscriptionItem item = subscription_item_from_plan(p);
    QCOMPARE(item.end_date, QDate::currentDate().toString(Qt::ISODate));
    QVERIFY(item.is_cancelled());
    // Differs from the plan only by the end date, which the next sync writes.
    Plan with_end = p;
    with_end.end_date = item.end_date;
    QVERIFY(!_plan_matches_item(p, item));
    QVERIFY(_plan_matches_item(with_end, item));
    QCOMPARE(subscription_item_from_plan(plan("c", "1")).end_date, QString());
  }

  void match_compares_stored_texts() {
    const Plan p = plan("d", "15.0");
    SubscriptionItem item = subscription_item_from_plan(p);
    QVERIFY(_plan_matches_item(p, item));
    Plan legacy = p;
    legacy.amount = QStringLiteral("15");
    QVERIFY(!_plan_matches_item(legacy, item));
    // The ledger's own default "0" is not the text the bridge stores for 0.
    Plan ledger_default = p;
    ledger_default.tax_rate = QStringLiteral("0");
    QVERIFY(!_plan_matches_item(ledger_default, item));
    Plan other_day = p;
    other_day.day_of_month = 2;
    QVERIFY(!_plan_matches_item(other_day, item));
  }
};

QTEST_GUILESS_MAIN(TestFinancePlanBridge)
#include "tst_finance_plan_bridge.moc"
