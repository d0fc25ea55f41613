/*
 * Exercises the dashboard's record types and helpers: amounts and dates of subscription items,
 * creation of servers and events, number and date parsing, tags and labels. Most cases are table
 * rows that pass "today" explicitly, so they don't depend on the calendar; the others set a
 * ScopedTestClock that the argument-free calls read. The start date, billing type and category of
 * an item decide its amounts, renewals, due dates and settled state, and the tables follow these
 * rules to their edges. A null QDate in a table means that no date is expected.
 */
#include <QRegularExpression>
#include <QTest>
#include <cmath>
#include <stdexcept>

#include "core/clock.h"
#include "dashboard/dashboard_records.h"
#include "dashboard/dashboard_vocabulary.h"
#include "support/item_builder.h"

using namespace varnok;
using varnok::test::make_item;

namespace {
// "Now" for the tests whose results depend on today.
const QDateTime kFixedNow(QDate(2026, 3, 10), QTime(12, 0));

// Text that is no ISO date gives a null QDate, so a typing error in a row would look like "no date
// expected".
QDate d(const char* iso) { return QDate::fromString(QString::fromLatin1(iso), Qt::ISODate); }

// Time stamps are plain local time down to the second, without fraction or zone suffix.
const QRegularExpression kLocalStamp(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}$"));

}  // namespace

// Lets the test tables carry whole items as column values. The macro has to stand at global scope,
// ahead of the first use of the type as a column.
Q_DECLARE_METATYPE(SubscriptionItem)

class TestDashboardRecords : public QObject {
  Q_OBJECT

 private slots:
  // Amounts are per calendar month: longer cycles are spread evenly, one-time items count only in
  // their start month, and inactive months give zero.
  void amount_for_month_data() {
    QTest::addColumn<SubscriptionItem>("item");
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");
    QTest::addColumn<double>("expected");
    // Each instalment is 1200 * 1.10 / 12 = 110. The last one falls in December, so January of the
    // next year gives zero.
    const auto debt12 = make_item({.category = "debt",
                                   .amount = 1200,
                                   .start_date = "2026-01-10",
                                   .end_date = "2026-12-09",
                                   .installment_months = 12,
                                   .interest_rate = 10});
    QTest::newRow("instalment first month") << debt12 << 2026 << 1 << 110.0;
    QTest::newRow("instalment last month") << debt12 << 2026 << 12 << 110.0;
    QTest::newRow("instalment after schedule") << debt12 << 2027 << 1 << 0.0;
    QTest::newRow("instalment before start") << debt12 << 2025 << 12 << 0.0;
    // Without instalments there is nothing to divide by, so each active month reports the full
    // 1200 * 1.10 = 1320.
    const auto debt1 = make_item({.category = "debt", .amount = 1200, .start_date = "2026-01-10", .interest_rate = 10});
    QTest::newRow("single debt counts total each active month") << debt1 << 2026 << 5 << 1320.0;
    QTest::newRow("single debt before start") << debt1 << 2025 << 12 << 0.0;
    const auto debt_once = make_item(
        {.category = "debt", .billing_type = "once", .amount = 1200, .start_date = "2026-01-10", .interest_rate = 10});
    QTest::newRow("one-time debt in its month") << debt_once << 2026 << 1 << 1320.0;
    QTest::newRow("one-time debt later") << debt_once << 2026 << 2 << 0.0;
    const auto income = make_item({.category = "income",
                                   .billing_type = "quarterly",
                                   .amount = 1000,
                                   .start_date = "2026-01-01",
                                   .tax_rate = 20});
    // Tax comes off first and the rest is spread over the quarter: 1000 * 0.8 / 3, about 266.67,
    // also in a month without a payment.
    QTest::newRow("quarterly income spread") << income << 2026 << 2 << 800.0 / 3.0;
    // The rate is capped at 100 percent; a plain 1000 * (1 - 1.5) would turn the income into -500.
    QTest::newRow("tax above 100")
        << make_item({.category = "income", .amount = 1000, .start_date = "2026-01-01", .tax_rate = 150}) << 2026 << 3
        << 0.0;
    // Days are ignored for the month check: starting on the 15th or ending on the 10th still
    // counts the whole 30.
    const auto spring = make_item({.amount = 30, .start_date = "2026-03-15", .end_date = "2026-05-10"});
    QTest::newRow("start month counts whole") << spring << 2026 << 3 << 30.0;
    QTest::newRow("end month counts whole") << spring << 2026 << 5 << 30.0;
    QTest::newRow("after end") << spring << 2026 << 6 << 0.0;
    QTest::newRow("before start") << spring << 2026 << 2 << 0.0;
    const auto yearly = make_item({.billing_type = "yearly", .amount = 120, .start_date = "2026-04-20"});
    // The month in which the yearly bill falls due gets 120 / 12 = 10 like the others, not the
    // full 120.
    QTest::newRow("yearly spread in renewal month") << yearly << 2026 << 4 << 10.0;
    QTest::newRow("yearly spread later") << yearly << 2027 << 1 << 10.0;
    const auto once = make_item({.billing_type = "once", .amount = 99, .start_date = "2026-04-20"});
    QTest::newRow("once in start month") << once << 2026 << 4 << 99.0;
    QTest::newRow("once next month") << once << 2026 << 5 << 0.0;
    // Year and month both have to match for a one-time item; the month number alone would count it
    // again each April.
    QTest::newRow("once next year same month") << once << 2027 << 4 << 0.0;
    // An end date that can't be read is taken as no end, so the item still counts years later.
    QTest::newRow("unparsable end never ends")
        << make_item({.amount = 5, .start_date = "2026-01-01", .end_date = "someday"}) << 2030 << 1 << 5.0;
    // Start and end lie in the same month, so a check by month alone would call the item active.
    // The reversed order has to be caught separately.
    QTest::newRow("end before start never active")
        << make_item({.amount = 5, .start_date = "2026-03-10", .end_date = "2026-03-09"}) << 2026 << 3 << 0.0;
    // An unreadable start differs from an unreadable end: without a start the item is never
    // active.
    QTest::newRow("unparsable start") << make_item({.amount = 5, .start_date = "2026/01/01"}) << 2026 << 1 << 0.0;
    // The item is active in that month, but no rule says how to spread an unknown cycle, so it
    // adds nothing.
    QTest::newRow("unknown billing type counts nothing")
        << make_item({.billing_type = "weekly", .amount = 5, .start_date = "2026-01-01"}) << 2026 << 2 << 0.0;
  }
  void amount_for_month() {
    QFETCH(SubscriptionItem, item);
    QFETCH(int, year);
    QFETCH(int, month);
    QFETCH(double, expected);
    // QCOMPARE compares doubles with a relative tolerance, which the quotient in the quarterly row
    // relies on.
    QCOMPARE(item.amount_for_month(year, month), expected);
  }

  // An instalment debt counts exactly its n months, also when it starts mid-month.
  void instalment_debt_total() {
    // From 10 January to 9 January a year later the dates touch 13 calendar months, but only 12
    // may count. Counting all 13 would give 1430 instead of 1320.
    const auto debt = make_item({.category = "debt",
                                 .amount = 1200,
                                 .start_date = "2026-01-10",
                                 .end_date = "2027-01-09",
                                 .installment_months = 12,
                                 .interest_rate = 10});
    double total = 0;
    int months = 0;
    // The loop starts a year early and ends a year late, so a stray instalment on either side
    // would show in the sum.
    for (int y = 2025; y <= 2028; ++y) {
      for (int m = 1; m <= 12; ++m) {
        total += debt.amount_for_month(y, m);
        months += debt.is_active_in_month(y, m) ? 1 : 0;
      }
    }
    QCOMPARE(months, 12);
    QCOMPARE(total, 1320.0);
  }

  // The display amount is what one payment comes to, independent of any month, so it isn't spread
  // over the billing cycle.
  void display_amount_data() {
    QTest::addColumn<SubscriptionItem>("item");
    QTest::addColumn<double>("expected");
    QTest::newRow("instalment debt") << make_item({.category = "debt",
                                                   .amount = 1200,
                                                   .start_date = "2026-01-10",
                                                   .installment_months = 12,
                                                   .interest_rate = 10})
                                     << 110.0;
    QTest::newRow("single debt")
        << make_item({.category = "debt", .amount = 1200, .start_date = "2026-01-10", .interest_rate = 10}) << 1320.0;
    // Negative interest counts as zero: the result is 100 and not 95.
    QTest::newRow("negative interest")
        << make_item({.category = "debt", .amount = 100, .start_date = "2026-01-10", .interest_rate = -5}) << 100.0;
    QTest::newRow("income net")
        << make_item({.category = "income", .amount = 1000, .start_date = "2026-01-01", .tax_rate = 20}) << 800.0;
    // Tax applies to income only, and a yearly cost shows its full price: neither 96 after tax nor
    // 10 per month.
    QTest::newRow("cost") << make_item(
                                 {.billing_type = "yearly", .amount = 120, .start_date = "2026-01-01", .tax_rate = 20})
                          << 120.0;
  }
  void display_amount() {
    QFETCH(SubscriptionItem, item);
    QFETCH(double, expected);
    QCOMPARE(item.display_amount(), expected);
  }

  // An end date normally marks an item as cancelled. With an instalment debt it merely closes the
  // schedule, so the same date leaves that item running.
  void cancelled_flags() {
    QVERIFY(!make_item({.category = "debt",
                        .amount = 1,
                        .start_date = "2026-01-01",
                        .end_date = "2026-12-31",
                        .installment_months = 12})
                 .is_cancelled());
    QVERIFY(make_item({.category = "debt", .amount = 1, .start_date = "2026-01-01", .end_date = "2026-12-31"})
                .is_cancelled());
    // Unreadable text still counts as an end date here, whereas amount_for_month treats such an
    // item as never ending.
    QVERIFY(make_item({.amount = 1, .start_date = "2026-01-01", .end_date = "garbage"}).is_cancelled());
    QVERIFY(!make_item({.amount = 1, .start_date = "2026-01-01"}).is_cancelled());
  }

  // Cancelling ends an item on the day before its next cycle begins, so the period already under
  // way is kept in full.
  void cancel_data() {
    QTest::addColumn<SubscriptionItem>("item");
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QString>("end");
    // Today is itself a renewal day, so a new cycle has just begun. The next one starts on 10
    // April, which puts the end on 9 April.
    QTest::newRow("monthly") << make_item({.amount = 1, .start_date = "2026-01-10"}) << d("2026-03-10") << "2026-04-09";
    // One day earlier the next cycle begins tomorrow, so the end is today.
    QTest::newRow("monthly day before cycle")
        << make_item({.amount = 1, .start_date = "2026-01-10"}) << d("2026-03-09") << "2026-03-09";
    QTest::newRow("once keeps start text")
        << make_item({.billing_type = "once", .amount = 1, .start_date = "2026-05-02"}) << d("2026-03-10")
        << "2026-05-02";
    // The end lands one day before the start, and an item with reversed dates is never active, so
    // it won't count in any month.
    QTest::newRow("future start") << make_item({.amount = 1, .start_date = "2026-04-01"}) << d("2026-03-10")
                                  << "2026-03-31";
    // Each step starts from the previous result: 30 November, 28 February, 28 May, minus one day.
    // Counting from the start date instead would give 30 May and an end on the 29th.
    QTest::newRow("quarterly steps cumulatively")
        << make_item({.billing_type = "quarterly", .amount = 1, .start_date = "2025-11-30"}) << d("2026-03-01")
        << "2026-05-27";
    // The leap day is cut to the 28th at the first step and stays there, so the next cycle begins
    // on 28 February 2027 and the end is the 27th.
    QTest::newRow("yearly")
        << make_item({.category = "income", .billing_type = "yearly", .amount = 1, .start_date = "2024-02-29"})
        << d("2026-03-01") << "2027-02-27";
    // Without a usable start there is no cycle to complete, so the item ends today.
    QTest::newRow("unparsable start") << make_item({.amount = 1, .start_date = "soon"}) << d("2026-03-10")
                                      << "2026-03-10";
  }
  void cancel() {
    QFETCH(SubscriptionItem, item);
    QFETCH(QDate, today);
    QFETCH(QString, end);
    item.cancel(today);
    QCOMPARE(item.end_date, end);
  }

  // Calls cancel without an argument, so the day comes from the clock. The bounds hold for any
  // date: a monthly item ends today at the earliest and less than a month from now.
  void cancel_uses_real_date() {
    const ScopedTestClock clock(kFixedNow);
    auto item = make_item({.amount = 1, .start_date = "2000-01-01"});
    item.cancel();
    const QDate end = QDate::fromString(item.end_date, Qt::ISODate);
    QVERIFY(end >= clock_today());
    QVERIFY(end < clock_today().addMonths(1));
  }

  void today_comes_from_the_clock() {
    // The override lasts as long as this object, so it has to stay in scope for the calls below.
    ScopedTestClock clock(QDateTime(QDate(2026, 3, 10), QTime(10, 0)));
    auto item = make_item({.amount = 1, .start_date = "2000-01-01"});
    item.cancel();
    // Cycles begin on the first of a month; the next one after 10 March is 1 April, so the end is
    // 31 March.
    QCOMPARE(item.end_date, QStringLiteral("2026-03-31"));
    QCOMPARE(ScheduleEvent::create(" ", "x").date, QStringLiteral("2026-03-10"));
    QCOMPARE(make_item({.amount = 1, .start_date = "2026-01-15"}).next_renewal_date(),
             std::optional(QDate(2026, 3, 15)));
    const auto pay = make_item({.category = "income", .amount = 1000, .start_date = "2020-01-01", .day_of_month = 31});
    QCOMPARE(pay.current_period_due_date(), std::optional(QDate(2026, 3, 31)));
    // The due day is the 31st and today is the 10th with no mark set, so the income is still open.
    QVERIFY(!pay.is_income_settled());
  }

  // The search steps through the cycles from the start date and returns the first date that isn't
  // before today.
  void next_renewal_data() {
    QTest::addColumn<SubscriptionItem>("item");
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QDate>("expected");
    // Once February has cut the day from 31 to 28 it stays 28. Due dates behave differently: they
    // return to the 31st in March.
    QTest::newRow("day cut stays cut") << make_item({.amount = 1, .start_date = "2026-01-31"}) << d("2026-03-15")
                                       << d("2026-03-28");
    QTest::newRow("due today") << make_item({.amount = 1, .start_date = "2026-01-10"}) << d("2026-03-10")
                               << d("2026-03-10");
    QTest::newRow("future start") << make_item({.billing_type = "yearly", .amount = 1, .start_date = "2027-06-01"})
                                  << d("2026-03-10") << d("2027-06-01");
    // The cycle date of 5 March was missed by one day, so the next one is three months later.
    QTest::newRow("quarterly") << make_item({.billing_type = "quarterly", .amount = 1, .start_date = "2025-12-05"})
                               << d("2026-03-06") << d("2026-06-05");
    // Cancelled items still report a renewal; a caller who wants to leave them out has to check
    // is_cancelled.
    QTest::newRow("end date ignored") << make_item({.amount = 1, .start_date = "2026-01-10", .end_date = "2026-01-20"})
                                      << d("2026-03-11") << d("2026-04-10");
    QTest::newRow("once ahead") << make_item({.billing_type = "once", .amount = 1, .start_date = "2026-03-20"})
                                << d("2026-03-10") << d("2026-03-20");
    // A one-time item has a single date, and once that is past nothing is left to renew.
    QTest::newRow("once passed") << make_item({.billing_type = "once", .amount = 1, .start_date = "2026-03-01"})
                                 << d("2026-03-10") << QDate();
    QTest::newRow("income has none") << make_item({.category = "income", .amount = 1, .start_date = "2026-01-10"})
                                     << d("2026-03-10") << QDate();
    QTest::newRow("bad start") << make_item({.amount = 1, .start_date = "x"}) << d("2026-03-10") << QDate();
  }
  void next_renewal() {
    QFETCH(SubscriptionItem, item);
    QFETCH(QDate, today);
    QFETCH(QDate, expected);
    const auto got = item.next_renewal_date(today);
    // A missing result becomes a null QDate, so one column can express both a date and "none".
    QCOMPARE(got.value_or(QDate()), expected);
  }

  // The due date is looked up for today's month from the schedule day and the cycle, not by
  // stepping from the start. Months off the cycle have none.
  void due_date_data() {
    QTest::addColumn<SubscriptionItem>("item");
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QDate>("expected");
    // A day of 0 falls back to the start day 31, which fits into March uncut.
    QTest::newRow("schedule day stays 31") << make_item({.amount = 1, .start_date = "2026-01-31", .day_of_month = 0})
                                           << d("2026-03-15") << d("2026-03-31");
    QTest::newRow("cut to February") << make_item({.amount = 1, .start_date = "2026-01-31", .day_of_month = 31})
                                     << d("2026-02-03") << d("2026-02-28");
    // Monthly items don't compare with the start date: the start is in June, yet March has a due
    // date.
    QTest::newRow("monthly before start") << make_item({.amount = 1, .start_date = "2026-06-01", .day_of_month = 7})
                                          << d("2026-03-15") << d("2026-03-07");
    // April is three months after January and so on the cycle; March, in the next row, is only two
    // and has no due date.
    QTest::newRow("quarterly on cycle") << make_item({.category = "income",
                                                      .billing_type = "quarterly",
                                                      .amount = 1,
                                                      .start_date = "2026-01-20",
                                                      .day_of_month = 0})
                                        << d("2026-04-02") << d("2026-04-20");
    QTest::newRow("quarterly off cycle") << make_item({.category = "income",
                                                       .billing_type = "quarterly",
                                                       .amount = 1,
                                                       .start_date = "2026-01-20",
                                                       .day_of_month = 0})
                                         << d("2026-03-02") << QDate();
    // April is exactly three months before the July start, so the month distance alone would fit.
    // Quarterly items also require that the start month has been reached.
    QTest::newRow("quarterly before start") << make_item({.category = "income",
                                                          .billing_type = "quarterly",
                                                          .amount = 1,
                                                          .start_date = "2026-07-20",
                                                          .day_of_month = 0})
                                            << d("2026-04-02") << QDate();
    // Yearly items compare only the month number, so a start year still to come makes no
    // difference here.
    QTest::newRow("yearly in start month of an earlier year") << make_item({.category = "income",
                                                                            .billing_type = "yearly",
                                                                            .amount = 1,
                                                                            .start_date = "2030-04-09",
                                                                            .day_of_month = 0})
                                                              << d("2026-04-02") << d("2026-04-09");
    QTest::newRow("yearly other month") << make_item({.category = "income",
                                                      .billing_type = "yearly",
                                                      .amount = 1,
                                                      .start_date = "2026-04-09",
                                                      .day_of_month = 0})
                                        << d("2026-05-02") << QDate();
    // One-time income returns its start date even when that lies outside the current month.
    QTest::newRow("once is its start")
        << make_item({.category = "income", .billing_type = "once", .amount = 1, .start_date = "2027-01-09"})
        << d("2026-05-02") << d("2027-01-09");
  }
  void due_date() {
    QFETCH(SubscriptionItem, item);
    QFETCH(QDate, today);
    QFETCH(QDate, expected);
    QCOMPARE(item.current_period_due_date(today).value_or(QDate()), expected);
  }

  // Zero means "use the day of the start date", or 1 if that can't be read. Other values are
  // clamped to 1 to 31, so -3 becomes 1 and does not fall back to the start day.
  void schedule_day_data() {
    QTest::addColumn<int>("day_of_month");
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("expected");
    QTest::newRow("given") << 12 << "2026-01-31" << 12;
    QTest::newRow("zero takes start day") << 0 << "2026-01-31" << 31;
    QTest::newRow("zero with bad start") << 0 << "bad" << 1;
    QTest::newRow("clamped high") << 45 << "2026-01-31" << 31;
    QTest::newRow("clamped low") << -3 << "2026-01-31" << 1;
  }
  void schedule_day() {
    QFETCH(int, day_of_month);
    QFETCH(QString, start);
    QFETCH(int, expected);
    QCOMPARE(make_item({.amount = 1, .start_date = start, .day_of_month = day_of_month}).schedule_day(), expected);
  }

  // Income counts as settled once its due day has come, or earlier if it was marked after the
  // previous due date. Months without a due date have nothing open.
  void income_settled_data() {
    QTest::addColumn<SubscriptionItem>("item");
    QTest::addColumn<QString>("mark");
    QTest::addColumn<QDate>("today");
    QTest::addColumn<bool>("settled");
    // With "today" on 10 March, the current due date is 25 March and the previous one 25 February.
    // A mark has to be later than the 25th of February to count.
    const auto salary =
        make_item({.category = "income", .amount = 1000, .start_date = "2026-01-25", .day_of_month = 25});
    QTest::newRow("pending without mark") << salary << "" << d("2026-03-10") << false;
    QTest::newRow("mark this period") << salary << "2026-03-05T09:00:00" << d("2026-03-10") << true;
    QTest::newRow("mark just after last due") << salary << "2026-02-26T00:00:00" << d("2026-03-10") << true;
    // Only the date of the mark is compared, so even an evening mark on the due day belongs to the
    // period that ended then.
    QTest::newRow("mark on last due belongs to it") << salary << "2026-02-25T18:00:00" << d("2026-03-10") << false;
    QTest::newRow("mark of an earlier period") << salary << "2026-01-30T10:00:00" << d("2026-03-10") << false;
    // Unreadable text is treated like no mark at all.
    QTest::newRow("unreadable mark") << salary << "yesterday" << d("2026-03-10") << false;
    QTest::newRow("due today") << salary << "" << d("2026-03-25") << true;
    QTest::newRow("due passed") << salary << "" << d("2026-03-28") << true;
    const auto quarterly = make_item({.category = "income",
                                      .billing_type = "quarterly",
                                      .amount = 1000,
                                      .start_date = "2026-01-15",
                                      .day_of_month = 0});
    // For a quarterly item the previous due date is three months back, 15 January. A mark on the
    // 16th counts for April; one on the 15th, in the next row, does not.
    QTest::newRow("quarterly mark inside cycle") << quarterly << "2026-01-16T08:00:00" << d("2026-04-01") << true;
    QTest::newRow("quarterly mark at cycle start") << quarterly << "2026-01-15T08:00:00" << d("2026-04-01") << false;
    QTest::newRow("quarterly month without due") << quarterly << "" << d("2026-03-01") << true;
    const auto bonus =
        make_item({.category = "income", .billing_type = "once", .amount = 500, .start_date = "2026-06-01"});
    QTest::newRow("one-time ahead unmarked") << bonus << "" << d("2026-03-10") << false;
    // A one-time income has only one period, so a mark counts however old it is.
    QTest::newRow("one-time any mark") << bonus << "2020-01-01T00:00:00" << d("2026-03-10") << true;
    // Costs have no settled state to wait for and report true in any case.
    QTest::newRow("costs are settled") << make_item({.amount = 1, .start_date = "2026-01-25", .day_of_month = 25}) << ""
                                       << d("2026-03-10") << true;
  }
  void income_settled() {
    QFETCH(SubscriptionItem, item);
    QFETCH(QString, mark);
    QFETCH(QDate, today);
    QFETCH(bool, settled);
    item.settled_at = mark;
    QCOMPARE(item.is_income_settled(today), settled);
  }

  // Sets the mark through the clock and reads it back through the same clock, so both sides agree
  // on the day.
  void marking_settles_at_once() {
    const ScopedTestClock clock(kFixedNow);
    auto item = make_item({.category = "income", .amount = 1000, .start_date = "2020-01-01", .day_of_month = 31});
    item.mark_income_settled_now();
    QVERIFY(kLocalStamp.match(item.settled_at).hasMatch());
    QVERIFY(item.is_income_settled());
    // Without the mark only the due day decides. Day 31 is cut to the length of the month, so the
    // item counts as settled on the month's last day only.
    item.settled_at.clear();
    const QDate today = clock_today();
    QCOMPARE(item.is_income_settled(), today.day() == today.daysInMonth());
  }

  // The second line changes colour with the days left: red up to 9, amber from 10 to 29, neutral
  // from 30. The rows sit on both sides of each limit.
  void tooltip_data() {
    QTest::addColumn<SubscriptionItem>("item");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QString>("html");
    const auto monthly = make_item({.amount = 1, .start_date = "2026-01-10"});
    QTest::newRow("today en") << monthly << "en" << d("2026-03-10")
                              << "<div style=\"color:#e5e7eb;\"><b>Next renewal</b>: 2026-03-10</div>"
                                 "<div style=\"color:#ef4444;\">Auto renews today</div>";
    // The Chinese text uses a full-width colon with no space after it, so the punctuation changes
    // along with the words.
    QTest::newRow("today zh") << monthly << "zh" << d("2026-03-10")
                              << QString::fromUtf8("<div style=\"color:#e5e7eb;\"><b>下次续订</b>：2026-03-10</div>"
                                                   "<div style=\"color:#ef4444;\">今天自动续订</div>");
    QTest::newRow("9 days") << monthly << "en" << d("2026-03-01")
                            << "<div style=\"color:#e5e7eb;\"><b>Next renewal</b>: 2026-03-10</div>"
                               "<div style=\"color:#ef4444;\">Auto renews in 9 days</div>";
    // A language without texts of its own gets the English ones.
    QTest::newRow("10 days") << monthly << "fr" << d("2026-02-28")
                             << "<div style=\"color:#e5e7eb;\"><b>Next renewal</b>: 2026-03-10</div>"
                                "<div style=\"color:#f59e0b;\">Auto renews in 10 days</div>";
    // Yearly items speak of expiry, monthly ones of automatic renewal, although both use the same
    // date calculation.
    const auto yearly = make_item({.billing_type = "yearly", .amount = 1, .start_date = "2026-05-01"});
    QTest::newRow("29 days yearly") << yearly << "en" << d("2026-04-02")
                                    << "<div style=\"color:#e5e7eb;\"><b>Expiry</b>: 2026-05-01</div>"
                                       "<div style=\"color:#f59e0b;\">Expires in 29 days</div>";
    QTest::newRow("30 days yearly zh") << yearly << "zh" << d("2026-04-01")
                                       << QString::fromUtf8("<div style=\"color:#e5e7eb;\"><b>到期日</b>：2026-05-01</div>"
                                                            "<div style=\"color:#e5e7eb;\">还有 30 天到期</div>");
    // There is no next renewal date, so the tooltip is an empty string and not an empty frame.
    QTest::newRow("passed one-time") << make_item({.billing_type = "once", .amount = 1, .start_date = "2026-01-01"})
                                     << "en" << d("2026-03-01") << "";
  }
  void tooltip() {
    QFETCH(SubscriptionItem, item);
    QFETCH(QString, lang);
    QFETCH(QDate, today);
    QFETCH(QString, html);
    QCOMPARE(item.next_renewal_tooltip_html(lang, today), html);
  }

  // Numbers are forced into range at creation: tax 150 becomes 100, 0 instalments become 1 and
  // interest -2 becomes 0. Name and currency are kept exactly as given, blanks and lower case
  // included.
  void create_item_clamps() {
    const auto item = SubscriptionItem::create(" Name ", "income", "monthly", 10, "usd", "2026-01-01", "", 0, "n",
                                               "工资", 150, 0, -2);
    QCOMPARE(item.name, QStringLiteral(" Name "));
    QCOMPARE(item.currency, QStringLiteral("usd"));
    QCOMPARE(item.tax_rate, 100.0);
    QCOMPARE(item.installment_months, 1);
    QCOMPARE(item.interest_rate, 0.0);
    // Zero is left in place because schedule_day turns it into the start day when it is read.
    QCOMPARE(item.day_of_month, 0);
    QVERIFY(item.settled_at.isEmpty());
    // The id is a random UUID in lower case without braces: the third group starts with 4 and the
    // fourth with 8, 9, a or b.
    QVERIFY(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")
                .match(item.id)
                .hasMatch());
    QVERIFY(item.id != SubscriptionItem::create("a", "cost", "once", 1, "USD", "", "").id);
  }

  // Server records are tidied more strictly than items: text is trimmed, the cycle lower-cased,
  // the currency upper-cased and a negative price set to zero.
  void create_server() {
    const auto r = ServerRecord::create(" ", " Hetzner ", " 1.2.3.4 ", -3, " Monthly ", "", " note ");
    QCOMPARE(r.name, QString());
    QCOMPARE(r.provider, QStringLiteral("Hetzner"));
    QCOMPARE(r.target, QStringLiteral("1.2.3.4"));
    QCOMPARE(r.billing_amount, 0.0);
    QCOMPARE(r.billing_cycle, QStringLiteral("monthly"));
    // A blank currency becomes CNY and, as the second record shows, a blank cycle becomes yearly.
    QCOMPARE(r.currency, QStringLiteral("CNY"));
    QCOMPARE(r.note, QStringLiteral("note"));
    QVERIFY(r.monitor_enabled);
    QVERIFY(kLocalStamp.match(r.created_at).hasMatch());
    // The display name takes the first that isn't empty of name, provider and target.
    QCOMPARE(r.display_name(), QStringLiteral("Hetzner"));
    const auto bare = ServerRecord::create("", "", "host", 5, "", " eur ");
    QCOMPARE(bare.billing_cycle, QStringLiteral("yearly"));
    QCOMPARE(bare.currency, QStringLiteral("EUR"));
    QCOMPARE(bare.display_name(), QStringLiteral("host"));
  }

  // Blank fields get defaults: the date becomes today and the note a fixed title. The clock is
  // pinned, so the day can't change between creation and comparison.
  void create_event() {
    const ScopedTestClock clock(kFixedNow);
    const auto e = ScheduleEvent::create("  ", "  ", " more ", " #ff0000 ");
    QCOMPARE(e.note, QStringLiteral("Untitled event"));
    QCOMPARE(e.date, clock_today().toString(Qt::ISODate));
    QCOMPARE(e.detail, QStringLiteral("more"));
    QCOMPARE(e.color, QStringLiteral("#ff0000"));
    QVERIFY(kLocalStamp.match(e.created_at).hasMatch());
    // A date that isn't blank is only trimmed, not checked, so code that reads it has to cope with
    // text that won't parse.
    QCOMPARE(ScheduleEvent::create(" not a date ", " Launch ").date, QStringLiteral("not a date"));
  }

  // Places are limited to 1 to 8, and rounding works on the exact binary value, with ties going to
  // the even digit.
  void fmt_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("dp");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero places gives one") << 5.0 << 0 << "5.0";
    // The sign survives rounding to zero, so very small losses show as -0.00.
    QTest::newRow("negative zero result") << -0.001 << 2 << "-0.00";
    // 0.125 and 0.375 are exact in binary and therefore true ties: they go to the even digits 2
    // and 8.
    QTest::newRow("half even on exact value") << 0.125 << 2 << "0.12";
    QTest::newRow("exact tie up to even") << 0.375 << 2 << "0.38";
    // The stored double is slightly below 1.005, so it is no tie and rounds down.
    QTest::newRow("binary below tie") << 1.005 << 2 << "1.00";
    QTest::newRow("grouping") << 1234567.891 << 2 << "1,234,567.89";
    QTest::newRow("negative grouping") << -1234.5 << 1 << "-1,234.5";
    QTest::newRow("clamped to 8") << 2.5 << 12 << "2.50000000";
    QTest::newRow("inf") << double(INFINITY) << 2 << "inf";
    QTest::newRow("-inf") << double(-INFINITY) << 2 << "-inf";
    QTest::newRow("nan") << double(NAN) << 2 << "nan";
  }
  void fmt() {
    QFETCH(double, value);
    QFETCH(int, dp);
    QFETCH(QString, text);
    QCOMPARE(_fmt(value, dp), text);
  }

  // Commas are removed wherever they stand and outer blanks are trimmed; what remains has to be a
  // number as a whole. Failure gives an empty optional, never zero.
  void parse_amt_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<double>("value");
    QTest::newRow("grouped") << "1,234.5" << true << 1234.5;
    QTest::newRow("blanks and commas") << " 1, " << true << 1.0;
    QTest::newRow("blank") << "   " << false << 0.0;
    QTest::newRow("commas only") << ",," << false << 0.0;
    QTest::newRow("unit") << "12 USD" << false << 0.0;
    QTest::newRow("byte-order mark") << QString(QChar(0xFEFF)) + "12" << false << 0.0;
    // Taking out the comma leaves the mark at the front, so it has to be refused after the commas
    // are gone, not only in the raw text.
    QTest::newRow("byte-order mark after a comma") << "," + QString(QChar(0xFEFF)) + "12" << false << 0.0;
    QTest::newRow("exponent") << "-2.5e3" << true << -2500.0;
    // Underscores between digits are accepted, as are exponents and the words for infinity and
    // NaN, so a caller who needs a finite amount has to check for it.
    QTest::newRow("underscores") << "1_000" << true << 1000.0;
    QTest::newRow("infinity") << "Infinity" << true << double(INFINITY);
  }
  void parse_amt() {
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(double, value);
    const auto got = _parse_amt(text);
    QCOMPARE(got.has_value(), ok);
    // The value column means nothing in rows that are expected to fail, and reading an empty
    // optional is not allowed.
    if (ok) QCOMPARE(*got, value);
  }

  void parse_amt_absent() {
    QVERIFY(!_parse_amt(std::nullopt));
    const auto n = _parse_amt(QStringLiteral("nan"));
    // NaN is not equal to itself, so this case needs isnan and can't be a row in the table above.
    QVERIFY(n && std::isnan(*n));
  }

  // Moves by whole months and cuts the day to the length of the target month. This cut is what
  // makes repeated steps drift from the 31st to the 28th.
  void add_months_data() {
    QTest::addColumn<QDate>("from");
    QTest::addColumn<int>("months");
    QTest::addColumn<QDate>("expected");
    QTest::newRow("into short month") << d("2026-01-31") << 1 << d("2026-02-28");
    QTest::newRow("into leap February") << d("2024-01-31") << 1 << d("2024-02-29");
    QTest::newRow("back to February") << d("2026-03-31") << -1 << d("2026-02-28");
    QTest::newRow("across year") << d("2025-11-15") << 3 << d("2026-02-15");
    // Going back 13 months from January 2026 crosses two year ends and lands in December 2024;
    // division that rounds toward zero would get the year wrong here.
    QTest::newRow("back over two years") << d("2026-01-15") << -13 << d("2024-12-15");
    QTest::newRow("zero") << d("2026-01-31") << 0 << d("2026-01-31");
    QTest::newRow("last year") << d("9999-11-30") << 1 << d("9999-12-30");
  }
  void add_months() {
    QFETCH(QDate, from);
    QFETCH(int, months);
    QFETCH(QDate, expected);
    QCOMPARE(_add_months(from, months), expected);
  }

  // Results have to stay within years 1 to 9999. One step beyond either end throws instead of
  // returning an invalid date.
  void add_months_out_of_range() {
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, _add_months(d("9999-12-01"), 1));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, _add_months(d("0001-01-31"), -1));
  }

  void iso_dates() {
    QCOMPARE(parse_iso_date("2024-02-29").value_or(QDate()), d("2024-02-29"));
    // The form is strict: two-digit month and day, dashes, no blanks, nothing after the day, a day
    // that exists and a year above zero.
    for (const char* bad : {"2026-02-30", "2026-2-03", " 2026-02-03", "2026/02/03", "0000-01-01", "", "2026-02-03T"})
      QVERIFY2(!parse_iso_date(QString::fromLatin1(bad)), bad);
  }

  // A tag is accepted only if it belongs to the item's category. Otherwise debts fall back to
  // their first group, and old cost tags map to a current group for costs only.
  void tag_normalisation_data() {
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("group");
    QTest::newRow("debt empty") << "debt" << "" << QString::fromUtf8("花呗");
    // The trailing blank matters: tags are compared untrimmed, so this one is unknown and gets the
    // debt default.
    QTest::newRow("debt with blank") << "debt" << QString::fromUtf8("信用卡 ") << QString::fromUtf8("花呗");
    QTest::newRow("debt credit card") << "debt" << QString::fromUtf8("信用卡") << QString::fromUtf8("信用卡");
    QTest::newRow("legacy cost tag") << "cost" << QString::fromUtf8("房租") << QString::fromUtf8("生活");
    QTest::newRow("legacy tag on income") << "income" << QString::fromUtf8("房租") << QString::fromUtf8("其他");
    QTest::newRow("server tag on income") << "income" << QString::fromUtf8("服务器") << QString::fromUtf8("其他");
    QTest::newRow("server cost") << "cost" << QString::fromUtf8("服务器") << QString::fromUtf8("服务器");
    // A category without a list of its own is checked against the general tags, so "AI" passes
    // while an income tag ends up in the catch-all group.
    QTest::newRow("other category") << "gift" << "AI" << "AI";
    QTest::newRow("other category foreign") << "gift" << QString::fromUtf8("工资") << QString::fromUtf8("其他");
  }
  void tag_normalisation() {
    QFETCH(QString, category);
    QFETCH(QString, tag);
    QFETCH(QString, group);
    auto item = make_item({.category = category, .amount = 1, .start_date = "2026-01-01"});
    item.tag = tag;
    QCOMPARE(_normalize_subscription_tag(item), group);
    // The group is only returned. The item keeps its stored tag, so showing it in a group never
    // rewrites the user's data.
    QCOMPARE(item.tag, tag);
  }

  void tag_labels() {
    // This tag reads the same in each language, so a missing translation would go unnoticed here;
    // the next lines use tags whose labels differ.
    for (const char* lang : {"zh", "en", "ja"}) QCOMPARE(_label_for_tag("AI", QString::fromLatin1(lang)), QStringLiteral("AI"));
    QCOMPARE(_label_for_tag(QString::fromUtf8("花呗"), "en"), QStringLiteral("Huabei"));
    QCOMPARE(_label_for_tag(QString::fromUtf8("花呗"), "zh"), QString::fromUtf8("花呗"));
    // A tag without a label is shown as it is stored.
    QCOMPARE(_label_for_tag(QString::fromUtf8("电费"), "en"), QString::fromUtf8("电费"));
    QCOMPARE(_label_for_tag(QString::fromUtf8("生活"), "de"), QStringLiteral("Living"));
    // An empty category gives the general list, the same one that unknown categories use.
    QCOMPARE(_tag_keys_for_category(""), TAG_KEYS());
    QCOMPARE(TAG_KEYS().size(), 8);
    QCOMPARE(_tag_keys_for_category("income").last(), QString::fromUtf8("其他"));
    // A retired tag has no colour of its own and gets the neutral grey.
    QCOMPARE(_color_for_tag(QString::fromUtf8("房租")), QStringLiteral("#6b7280"));
    QCOMPARE(_color_for_tag(QString::fromUtf8("副业")), QStringLiteral("#38bdf8"));
    QCOMPARE(_billing_label("once", "zh"), QString::fromUtf8("一次性"));
    QCOMPARE(_billing_label("once", "ko"), QStringLiteral("One-time"));
    QCOMPARE(_category_label("debt", "zh"), QString::fromUtf8("欠债"));
  }

  // A code is exactly two ASCII letters after trimming, returned in lower case. Anything else
  // becomes an empty string, which callers read as "unknown".
  void country_codes() {
    QCOMPARE(_normalize_country_code(" US "), QStringLiteral("us"));
    QCOMPARE(_normalize_country_code("usa"), QString());
    QCOMPARE(_normalize_country_code("u1"), QString());
    QCOMPARE(_normalize_country_code(QString::fromUtf8("ü s")), QString());
  }
};

// Runs without a GUI application, which is enough because tooltips and labels are tested as plain
// strings.
QTEST_GUILESS_MAIN(TestDashboardRecords)
#include "tst_dashboard_records.moc"
