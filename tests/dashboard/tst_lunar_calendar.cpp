/*
 * Checks the conversion of Gregorian dates to lunar month, day and leap flag by
 * TableLunarCalendar, and the shared instance that lunar_calendar() returns. Known dates anchor
 * the table at chosen points, and a walk through the whole supported range checks that the days
 * between them follow on without gaps. Dates outside the range give an empty optional.
 */
#include "dashboard/lunar_calendar.h"

#include <QtTest>

using namespace varnok;

class TestLunarCalendar : public QObject {
  Q_OBJECT

 private slots:
  void new_year_data() {
    QTest::addColumn<QDate>("date");
    // The first entry is also the first day of the table, so the test has to treat it apart from
    // the others.
    const QList<QDate> dates = {
        {1900, 1, 31}, {1901, 2, 19}, {1949, 1, 29}, {1976, 1, 31}, {1985, 2, 20},
        {2000, 2, 5},  {2008, 2, 7},  {2010, 2, 14}, {2020, 1, 25}, {2021, 2, 12},
        {2022, 2, 1},  {2023, 1, 22}, {2024, 2, 10}, {2025, 1, 29}, {2026, 2, 17},
        {2027, 2, 6},  {2028, 1, 26}, {2029, 2, 13}, {2030, 2, 3},  {2031, 1, 23},
        {2032, 2, 11}, {2033, 1, 31}, {2034, 2, 19}, {2035, 2, 8},  {2100, 2, 9},
    };
    for (const QDate& d : dates) QTest::newRow(qPrintable(d.toString(Qt::ISODate))) << d;
  }
  void new_year() {
    QFETCH(QDate, date);
    TableLunarCalendar cal;
    QCOMPARE(cal.convert(date), std::optional(LunarDate{1, 1, false}));
    const std::optional<LunarDate> eve = cal.convert(date.addDays(-1));
    // The day before 1900-01-31 lies outside the table and has no lunar date. For the later years
    // it must be the last day of month 12, which has 29 or 30 days.
    if (date.year() > 1900) {
      QVERIFY(eve.has_value());
      QCOMPARE(eve->month, 12);
      QVERIFY(eve->day == 29 || eve->day == 30);
    }
  }

  void known_dates_data() {
    QTest::addColumn<QDate>("date");
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("day");
    QTest::addColumn<bool>("leap");
    // A leap month repeats the number of the month before it and differs by the flag alone. Month
    // 6 ends on its 29th on 22 July, and leap month 6 starts the next day.
    QTest::newRow("2017 leap 6") << QDate(2017, 7, 23) << 6 << 1 << true;
    QTest::newRow("2017 before leap 6") << QDate(2017, 7, 22) << 6 << 29 << false;
    QTest::newRow("2020 leap 4") << QDate(2020, 5, 23) << 4 << 1 << true;
    QTest::newRow("2023 leap 2") << QDate(2023, 3, 22) << 2 << 1 << true;
    QTest::newRow("2025 leap 6") << QDate(2025, 7, 25) << 6 << 1 << true;
    // After a leap month the count goes on with the next number, here 7.
    QTest::newRow("2025 after leap 6") << QDate(2025, 8, 23) << 7 << 1 << false;
    QTest::newRow("2033 leap 11") << QDate(2033, 12, 22) << 11 << 1 << true;
    QTest::newRow("1995 mid-autumn") << QDate(1995, 9, 9) << 8 << 15 << false;
    // In 1995 month 8 comes twice, so day 15 does too, 30 days apart; without the leap flag the
    // two dates could not be told apart.
    QTest::newRow("1995 leap mid-autumn") << QDate(1995, 10, 9) << 8 << 15 << true;
    QTest::newRow("2024 mid-autumn") << QDate(2024, 9, 17) << 8 << 15 << false;
    QTest::newRow("2024 dragon boat") << QDate(2024, 6, 10) << 5 << 5 << false;
    QTest::newRow("2025 qixi") << QDate(2025, 8, 29) << 7 << 7 << false;
    QTest::newRow("first day") << QDate(1900, 1, 31) << 1 << 1 << false;
    // The table ends with the last day of lunar year 2100, which falls in January 2101.
    QTest::newRow("last day") << QDate(2101, 1, 28) << 12 << 29 << false;
  }
  void known_dates() {
    QFETCH(QDate, date);
    QFETCH(int, month);
    QFETCH(int, day);
    QFETCH(bool, leap);
    QCOMPARE(TableLunarCalendar().convert(date), std::optional(LunarDate{month, day, leap}));
  }

  void outside_the_table_data() {
    QTest::addColumn<QDate>("date");
    QTest::newRow("before") << QDate(1900, 1, 30);
    QTest::newRow("after") << QDate(2101, 1, 29);
    QTest::newRow("far") << QDate(1600, 6, 1);
    // A default QDate is invalid and must give an empty result as well.
    QTest::newRow("invalid") << QDate();
  }
  void outside_the_table() {
    QFETCH(QDate, date);
    QCOMPARE(TableLunarCalendar().convert(date), std::nullopt);
  }

  void supported_range() {
    QCOMPARE(TableLunarCalendar::first_supported_date(), QDate(1900, 1, 31));
    QCOMPARE(TableLunarCalendar::last_supported_date(), QDate(2101, 1, 28));
  }

  // Walks every day of the table: days count up by one inside a month, months last 29 or 30
  // days, months follow 1..12 with at most one leap month (repeating the previous number) a year.
  void every_day_is_consistent() {
    TableLunarCalendar cal;
    const QDate first = TableLunarCalendar::first_supported_date();
    const QDate last = TableLunarCalendar::last_supported_date();
    // Read without a check, so the walk relies on the first supported date converting.
    LunarDate prev = *cal.convert(first);
    int leaps_this_year = 0;
    // Starts at 1 because the walk begins on a New Year's Day, and that year is not counted inside
    // the loop.
    int lunar_years = 1;
    for (QDate d = first.addDays(1); d <= last; d = d.addDays(1)) {
      const std::optional<LunarDate> cur = cal.convert(d);
      QVERIFY2(cur.has_value(), qPrintable(d.toString(Qt::ISODate)));
      if (cur->day != 1) {
        // Inside a month the number and the leap flag must stay the same too, or a wrong month
        // length could go unnoticed.
        QVERIFY2(cur->day == prev.day + 1 && cur->month == prev.month && cur->leap == prev.leap,
                 qPrintable(d.toString(Qt::ISODate)));
      } else {
        // Day 1 starts a new month, so prev now holds the last day, and with it the length, of the
        // month just ended.
        QVERIFY2(prev.day == 29 || prev.day == 30, qPrintable(d.toString(Qt::ISODate)));
        if (cur->leap) {
          // Two leap months can't follow each other, and a leap month takes the number of the
          // ordinary month before it.
          QVERIFY(!prev.leap);
          QCOMPARE(cur->month, prev.month);
          ++leaps_this_year;
          QVERIFY(leaps_this_year <= 1);
        } else {
          // Month 12 wraps to 1. The same step holds after a leap month, since that carries the
          // number it repeats: leap 6 is followed by 7.
          QCOMPARE(cur->month, prev.month % 12 + 1);
          if (cur->month == 1) {
            // The limit of one leap month is per lunar year, so the count starts again with month
            // 1.
            leaps_this_year = 0;
            ++lunar_years;
          }
        }
      }
      prev = *cur;
    }
    // Lunar years 1900 to 2100, both included, make 201.
    QCOMPARE(lunar_years, 201);
    QCOMPARE(prev, (LunarDate{12, 29, false}));
  }

  void facility_is_available() {
    QVERIFY(lunar_calendar() != nullptr);
    // Both calls must give the same pointer, so callers share one instance.
    QCOMPARE(lunar_calendar(), lunar_calendar());
    QCOMPARE(lunar_calendar()->convert(QDate(2026, 2, 17)), std::optional(LunarDate{1, 1, false}));
  }
};

QTEST_GUILESS_MAIN(TestLunarCalendar)
#include "tst_lunar_calendar.moc"
