/*
 * Checks the rules between the item dialog and a stored SubscriptionItem: reading typed numbers,
 * writing numbers back into fields, deriving the end date of a debt's instalments, and choosing
 * the hint in the name field. These parts meet in item_from_form, which turns a whole ItemForm,
 * plus the item being edited if there is one, into the item to save. Category and instalment count
 * decide which form fields count and which are overridden. The later tests start from one valid
 * form and change the fields under test.
 */
#include <QTest>
#include <climits>

#include "core/clock.h"
#include "dashboard/item_rules.h"

using namespace varnok;

namespace {

QDate d(const char* iso) { return QDate::fromString(QString::fromLatin1(iso), Qt::ISODate); }

// A form that item_from_form accepts as it stands. The name has blanks around it on purpose, so
// that trimming shows in the result, and one instalment makes a debt a single payment.
ItemForm form(const QString& category, const QString& billing = QStringLiteral("monthly")) {
  return ItemForm{.name = QStringLiteral(" Item "),
                  .category = category,
                  .tag = QStringLiteral("其他"),
                  .billing = billing,
                  .amount_text = QStringLiteral("10"),
                  .currency = QStringLiteral("USD"),
                  .start_iso = QStringLiteral("2024-03-15"),
                  .end_text = QString(),
                  .notes = QString(),
                  .tax_text = QStringLiteral("0"),
                  .installments_text = QStringLiteral("1"),
                  .interest_text = QStringLiteral("0")};
}

}  // namespace

class TestItemRules : public QObject {
  Q_OBJECT

 private slots:
  // Both readers turn what they can't read into 0, including values that are not finite. They
  // differ in what they skip: the amount reader drops thousands commas and the rate reader drops
  // percent signs, so "1,234.5" is no rate and "15%" is no amount.
  void numbers_never_fail_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("amount");
    QTest::addColumn<double>("rate");
    QTest::newRow("thousands comma") << "1,234.5" << 1234.5 << 0.0;
    QTest::newRow("empty") << "" << 0.0 << 0.0;
    QTest::newRow("blank") << "  " << 0.0 << 0.0;
    QTest::newRow("inf") << "inf" << 0.0 << 0.0;
    QTest::newRow("nan") << "nan" << 0.0 << 0.0;
    QTest::newRow("huge exponent") << "1e999" << 0.0 << 0.0;
    QTest::newRow("words") << "abc" << 0.0 << 0.0;
    QTest::newRow("negative") << "-3" << -3.0 << -3.0;
    QTest::newRow("percent sign") << "15%" << 0.0 << 15.0;
    // The percent sign is dropped wherever it stands, so "1%2" reads as 12.
    QTest::newRow("percent inside") << " 1%2 " << 0.0 << 12.0;
    QTest::newRow("spaced") << " 12.5 " << 12.5 << 12.5;
  }
  void numbers_never_fail() {
    QFETCH(QString, text);
    QFETCH(double, amount);
    QFETCH(double, rate);
    QCOMPARE(parse_item_amount(text), amount);
    QCOMPARE(parse_item_rate(text), rate);
  }

  // Save refuses an amount that is no finite number instead of storing 0.
  void amounts_save_takes_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<double>("amount");
    QTest::newRow("plain") << "25" << true << 25.0;
    QTest::newRow("thousands comma") << "1,234.5" << true << 1234.5;
    QTest::newRow("negative") << "-3" << true << -3.0;
    // Blank text, or text with nothing but commas, counts as an amount of 0 and is not refused.
    QTest::newRow("empty") << "" << true << 0.0;
    QTest::newRow("blank") << " \t " << true << 0.0;
    QTest::newRow("only commas") << " , " << true << 0.0;
    QTest::newRow("words") << "abc" << false << 0.0;
    QTest::newRow("NaN") << "NaN" << false << 0.0;
    QTest::newRow("inf") << "inf" << false << 0.0;
    // 1e309 is beyond the largest double, about 1.8e308, so it counts as unreadable, not as
    // infinity.
    QTest::newRow("overflow") << "1e309" << false << 0.0;
    QTest::newRow("currency sign") << "$25" << false << 0.0;
    QTest::newRow("code after") << "25 USD" << false << 0.0;
  }
  void amounts_save_takes() {
    QFETCH(QString, text);
    QFETCH(bool, readable);
    QFETCH(double, amount);
    // An empty optional means the text is refused. That keeps it apart from a typed 0, which
    // parse_item_amount cannot do.
    const std::optional<double> got = read_item_amount(text);
    QCOMPARE(got.has_value(), readable);
    if (got) QCOMPARE(*got, amount);
    QVERIFY(!item_amount_error_text("en").isEmpty());
    QVERIFY(item_amount_error_text("zh") != item_amount_error_text("en"));
  }

  // The result lies between 1 and INT_MAX. Text that isn't a whole number, zero and negative
  // counts give 1, while a number too large for an int is cut to INT_MAX.
  void installments_read_like_int_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("count");
    QTest::newRow("plain") << "12" << 12;
    QTest::newRow("trimmed") << " 6\t" << 6;
    QTest::newRow("empty") << "" << 1;
    QTest::newRow("float text") << "12.0" << 1;
    QTest::newRow("zero") << "0" << 1;
    QTest::newRow("negative") << "-4" << 1;
    QTest::newRow("plus sign") << "+3" << 3;
    // One underscore between two digits is a separator; a doubled or trailing one makes the whole
    // text unreadable.
    QTest::newRow("underscore") << "1_2" << 12;
    QTest::newRow("double underscore") << "1__2" << 1;
    QTest::newRow("trailing underscore") << "12_" << 1;
    // Decimal digits of other scripts count by their value. The superscript two below is not a
    // decimal digit in Unicode, so it falls back to 1.
    QTest::newRow("full-width digits") << "１２" << 12;
    QTest::newRow("superscript is no digit") << "²" << 1;
    QTest::newRow("sign alone") << "-" << 1;
    QTest::newRow("int max") << "2147483647" << INT_MAX;
    QTest::newRow("beyond int") << "2147483648" << INT_MAX;
    // This doesn't fit a 64-bit integer either, so the reader has to handle overflow while it
    // reads and not merely compare the result with INT_MAX.
    QTest::newRow("beyond long long") << "99999999999999999999999" << INT_MAX;
  }
  void installments_read_like_int() {
    QFETCH(QString, text);
    QFETCH(int, count);
    QCOMPARE(parse_item_installments(text), count);
  }

  void field_texts() {
    // An amount shows at least one decimal, while a rate below drops a fraction of zero.
    QCOMPARE(item_amount_field_text(15), QStringLiteral("15.0"));
    QCOMPARE(item_amount_field_text(1e16), QStringLiteral("1e+16"));
    QCOMPARE(item_amount_field_text(0.1), QStringLiteral("0.1"));
    QCOMPARE(item_rate_field_text(10.0), QStringLiteral("10"));
    QCOMPARE(item_rate_field_text(12.5), QStringLiteral("12.5"));
    QCOMPARE(item_rate_field_text(0.0), QStringLiteral("0"));
    // Dropping zeros has to stop at the decimal point; going on would turn 100 into 1.
    QCOMPARE(item_rate_field_text(100.0), QStringLiteral("100"));
    // The exponent keeps its zeros: stripping them would turn 1e+20 into 1e+2.
    QCOMPARE(item_rate_field_text(1e20), QStringLiteral("1e+20"));
  }

  void schedule_end_data() {
    QTest::addColumn<QDate>("start");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("end");
    // The end is the start plus count months, less one day: twelve months from 2024-03-15 is
    // 2025-03-15, so the last day is 2025-03-14.
    QTest::newRow("twelve") << d("2024-03-15") << 12 << "2025-03-14";
    // 31 January plus three months is clamped to 30 April before the day is taken off, which gives
    // the 29th. With one month it is clamped to 29 February, giving the 28th.
    QTest::newRow("month end clamped") << d("2024-01-31") << 3 << "2024-04-29";
    QTest::newRow("leap day") << d("2024-01-31") << 1 << "2024-02-28";
    // Past year 9999 the date would no longer fit the four-digit ISO form, so the text is empty.
    // Large counts must get here without overflowing.
    QTest::newRow("beyond year 9999") << d("2024-03-15") << 100000000 << "";
    QTest::newRow("int max") << d("2024-03-15") << INT_MAX << "";
    // 95,709 months after March 2024 is December 9999, so the schedule still ends on 9999-12-14.
    QTest::newRow("last year") << d("2024-03-15") << (9999 - 2024) * 12 + 9 << "9999-12-14";
  }
  void schedule_end() {
    QFETCH(QDate, start);
    QFETCH(int, count);
    QFETCH(QString, end);
    QCOMPARE(schedule_end_text(start, count), end);
  }

  void end_line_follows_category_cycle_and_instalments() {
    const QDate start = d("2024-03-15");
    // The last argument is the text now in the field. For a debt in instalments it is replaced by
    // the computed end.
    auto line = recompute_end_line("debt", "monthly", start, "12", "old");
    QVERIFY(line.visible);
    QCOMPARE(line.text, QStringLiteral("2025-03-14"));
    // "1.5" is no whole number and counts as one instalment. A single payment has no end date, so
    // the line is hidden and its old text cleared.
    line = recompute_end_line("debt", "monthly", start, "1.5", "2025-03-14");
    QVERIFY(!line.visible);
    QCOMPARE(line.text, QString());
    // The line depends on the count and stays visible even when the end is too far off to be
    // written.
    line = recompute_end_line("debt", "monthly", start, "100000000", "x");
    QVERIFY(line.visible);
    QCOMPARE(line.text, QString());
    // A one-time cost has no end either. The instalment text of "12" plays no part outside debts.
    line = recompute_end_line("cost", "once", start, "12", "2024-05-01");
    QVERIFY(!line.visible);
    QCOMPARE(line.text, QString());
    // For a recurring income the user sets the end, so the typed text is kept.
    line = recompute_end_line("income", "yearly", start, "12", "2024-05-01");
    QVERIFY(line.visible);
    QCOMPARE(line.text, QStringLiteral("2024-05-01"));
  }

  void name_placeholders_data() {
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("text");
    QTest::newRow("card") << "debt" << "信用卡" << "en" << "Card / last 4 digits";
    QTest::newRow("card zh") << "debt" << "信用卡" << "zh" << "卡名 / 尾号后四位";
    QTest::newRow("huabei") << "debt" << "花呗" << "en" << "Huabei";
    // A tag's own hint applies only with the matching category: the domain tag gives the general
    // hint under a debt and a domain name under a cost.
    QTest::newRow("other debt") << "debt" << "域名" << "en" << "OpenAI / Rent / …";
    QTest::newRow("domain") << "cost" << "域名" << "zh" << kExampleDomain;
    QTest::newRow("server") << "cost" << "服务器" << "en" << "Hostname / IP";
    QTest::newRow("income salary") << "income" << "工资" << "en" << "OpenAI / Rent / …";
    QTest::newRow("cost zh") << "cost" << "AI" << "zh" << "OpenAI / 租金 / …";
  }
  void name_placeholders() {
    QFETCH(QString, category);
    QFETCH(QString, tag);
    QFETCH(QString, lang);
    QFETCH(QString, text);
    QCOMPARE(item_name_placeholder(category, tag, lang), text);
  }

  // For a debt the instalment count overrides the form. Twelve instalments are saved as monthly
  // although the form says yearly, and the tax rate is dropped because a debt has interest
  // instead.
  void debt_schedule_decides_billing_and_end() {
    ItemForm f = form("debt", "yearly");
    f.amount_text = "1,200";
    f.installments_text = "12";
    f.interest_text = "10";
    f.end_text = " 2025-03-14 ";
    f.tax_text = "20";
    auto item = item_from_form(f, std::nullopt);
    QVERIFY(item);
    QCOMPARE(item->name, QStringLiteral("Item"));
    QCOMPARE(item->billing_type, QStringLiteral("monthly"));
    QCOMPARE(item->end_date, QStringLiteral("2025-03-14"));
    // The day of the month comes from the start date, 2024-03-15.
    QCOMPARE(item->day_of_month, 15);
    QCOMPARE(item->amount, 1200.0);
    QCOMPARE(item->installment_months, 12);
    QCOMPARE(item->interest_rate, 10.0);
    QCOMPARE(item->tax_rate, 0.0);
    QVERIFY(!item->id.isEmpty());

    // With one instalment the debt becomes a one-time payment, and the end text still in the form
    // is ignored.
    f.installments_text = "1";
    item = item_from_form(f, std::nullopt);
    QCOMPARE(item->billing_type, QStringLiteral("once"));
    QCOMPARE(item->end_date, QString());
    QCOMPARE(item->installment_months, 1);
  }

  // Tax belongs to income and is held between 0 and 100. Interest belongs to debts and cannot go
  // below 0, but 250 passes, so there is no cap at 100. A rate that doesn't belong to the category
  // is saved as 0, whatever was typed.
  void rates_are_clamped_by_category_data() {
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("tax");
    QTest::addColumn<QString>("interest");
    QTest::addColumn<double>("saved_tax");
    QTest::addColumn<double>("saved_interest");
    QTest::newRow("income percent") << "income" << "15%" << "5" << 15.0 << 0.0;
    QTest::newRow("income over 100") << "income" << "150" << "" << 100.0 << 0.0;
    QTest::newRow("income negative") << "income" << "-5" << "" << 0.0 << 0.0;
    QTest::newRow("cost drops tax") << "cost" << "15" << "7" << 0.0 << 0.0;
    QTest::newRow("debt negative interest") << "debt" << "15" << "-3" << 0.0 << 0.0;
    QTest::newRow("debt big interest") << "debt" << "" << "250" << 0.0 << 250.0;
  }
  void rates_are_clamped_by_category() {
    QFETCH(QString, category);
    QFETCH(QString, tax);
    QFETCH(QString, interest);
    QFETCH(double, saved_tax);
    QFETCH(double, saved_interest);
    ItemForm f = form(category);
    f.tax_text = tax;
    f.interest_text = interest;
    const auto item = item_from_form(f, std::nullopt);
    QCOMPARE(item->tax_rate, saved_tax);
    QCOMPARE(item->interest_rate, saved_interest);
  }

  void empty_name_refuses_and_fallbacks_apply() {
    ItemForm f = form("cost");
    // U+3000 is the ideographic space; it counts as blank, so this name is empty after trimming
    // and no item is made.
    f.name = " \u3000 ";
    QVERIFY(!item_from_form(f, std::nullopt));
    // The clock has to be fixed before item_from_form runs, because the start date falls back to
    // today. The object must stay in scope until then.
    const ScopedTestClock clock(QDateTime(d("2031-07-09"), QTime(9, 0)));
    f = form("cost", QString());
    f.currency = QString();
    f.tag = QString();
    // This start date is not accepted, so today's date takes its place and the day of the month
    // follows it to 9.
    f.start_iso = "1999-12-31";
    // item_from_form reads the amount leniently and stores 0 here. Refusing such text takes a
    // separate call to read_item_amount.
    f.amount_text = "inf";
    const auto item = item_from_form(f, std::nullopt);
    QCOMPARE(item->billing_type, QStringLiteral("monthly"));
    QCOMPARE(item->currency, QStringLiteral("USD"));
    QCOMPARE(item->tag, QStringLiteral("其他"));
    QCOMPARE(item->start_date, QStringLiteral("2031-07-09"));
    QCOMPARE(item->day_of_month, 9);
    QCOMPARE(item->amount, 0.0);
  }

  void editing_keeps_identity_settled_time_and_cancellation() {
    // The values are given by position, so adding or moving a field in SubscriptionItem means
    // changing both lists in this test.
    SubscriptionItem income{"inc-1", "Pay", "income", "monthly", 1000, "USD", "2024-01-05", "", 5, "", "工资",
                            10, 1, 0, "2024-03-05T10:00:00"};
    ItemForm f = form("income");
    auto saved = item_from_form(f, income);
    QCOMPARE(saved->id, QStringLiteral("inc-1"));
    QCOMPARE(saved->settled_at, QStringLiteral("2024-03-05T10:00:00"));
    // The day follows the form's start date, the 15th, and not the edited item's old value of 5.
    QCOMPARE(saved->day_of_month, 15);
    // Turned into a cost, the settled time goes.
    saved = item_from_form(form("cost"), income);
    QCOMPARE(saved->settled_at, QString());

    const SubscriptionItem cancelled{"c-1", "VPS", "cost", "monthly", 5, "EUR", "2023-01-01", "2024-06-30", 1,
                                     "", "服务器", 0, 1, 0, ""};
    saved = item_from_form(form("cost"), cancelled);
    // The form's end text is empty, so this date can only have come from the edited item: saving a
    // cancelled cost doesn't revive it.
    QCOMPARE(saved->end_date, QStringLiteral("2024-06-30"));
    // A single-payment debt that was cancelled runs again.
    SubscriptionItem debt = cancelled;
    debt.category = "debt";
    debt.billing_type = "once";
    saved = item_from_form(form("debt"), debt);
    QCOMPARE(saved->end_date, QString());
    QCOMPARE(saved->billing_type, QStringLiteral("once"));
  }
};

QTEST_GUILESS_MAIN(TestItemRules)
#include "tst_item_rules.moc"
