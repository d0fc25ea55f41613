/*
 * Checks how a date becomes text for the dashboard: a festival's label and colour, the day of
 * Qingming, the lunar date, the weekday and a countdown. Rows from the _data slots feed the test
 * slots, which call the functions with fixed dates and compare the whole result. The festival and
 * lunar-date tests can pass a null calendar in place of the real one, which separates results that
 * need lunar data from those that follow from the solar date. Today's date matters just to the
 * countdown test that sets its own clock.
 */
#include <QtTest>

#include "core/clock.h"
#include "dashboard/festivals.h"

using namespace varnok;

namespace {
// "Now" for the tests whose results depend on today.
const QDateTime kFixedNow(QDate(2026, 3, 10), QTime(12, 0));

// Passed as the calendar by rows with with_lunar false. Null is an accepted argument: solar
// festivals must still be found, while lunar festivals and lunar text come back empty.
const LunarCalendar* const kNoLunar = nullptr;
}

// Qt Test finds the private slots through moc and pairs them by name: festival_data() fills a
// table, then festival() runs once per row. Renaming one slot of a pair without the other breaks
// the link.
class TestFestivals : public QObject {
  Q_OBJECT

 private slots:
  void festival_data() {
    QTest::addColumn<QDate>("date");
    QTest::addColumn<bool>("with_lunar");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("color");
    // An empty label marks a date without a festival: festival() then expects nullopt and does not
    // look at the colour.
    const QString none;
    QTest::newRow("valentine") << QDate(2023, 2, 14) << true << "情人节"
                               << "#f472b6";
    QTest::newRow("labour") << QDate(2024, 5, 1) << true << "劳动节"
                            << "#fb923c";
    QTest::newRow("national") << QDate(2024, 10, 1) << true << "国庆节"
                              << "#f87171";
    QTest::newRow("halloween") << QDate(2024, 10, 31) << true << "万圣节"
                               << "#fb923c";
    QTest::newRow("christmas") << QDate(2024, 12, 25) << true << "圣诞节"
                               << "#4ade80";
    QTest::newRow("solar without lunar") << QDate(2031, 12, 25) << false << "圣诞节"
                                         << "#4ade80";
    QTest::newRow("valentine without lunar") << QDate(2010, 2, 14) << false << "情人节"
                                             << "#f472b6";
    QTest::newRow("qingming 2024") << QDate(2024, 4, 4) << true << "清明节"
                                   << "#f5f5f4";
    // No calendar here, so Qingming must follow from the solar year. In 2026 it falls on 5 April,
    // and the next row checks that the 4th, right for 2024, gives nothing.
    QTest::newRow("qingming 2026") << QDate(2026, 4, 5) << false << "清明节"
                                   << "#f5f5f4";
    QTest::newRow("no qingming 2026-04-04") << QDate(2026, 4, 4) << true << none << none;
    QTest::newRow("spring festival") << QDate(2026, 2, 17) << true << "春节"
                                     << "#f87171";
    QTest::newRow("spring festival without lunar") << QDate(2026, 2, 17) << false << none << none;
    // 14 February 2010 was also the first day of the lunar year. A date gets one result, and the
    // solar festival takes precedence.
    QTest::newRow("solar wins over lunar") << QDate(2010, 2, 14) << true << "情人节"
                                           << "#f472b6";
    QTest::newRow("dragon boat") << QDate(2024, 6, 10) << true << "端午节"
                                 << "#4ade80";
    QTest::newRow("qixi") << QDate(2025, 8, 29) << true << "七夕"
                          << "#60a5fa";
    QTest::newRow("mid-autumn 1995") << QDate(1995, 9, 9) << true << "中秋节"
                                     << "#f5f5f4";
    // 1995 had a leap eighth month after the ordinary one. Its fifteenth day counts as the
    // festival too, so 9 September and 9 October both match.
    QTest::newRow("leap mid-autumn 1995") << QDate(1995, 10, 9) << true << "中秋节"
                                          << "#f5f5f4";
    QTest::newRow("lunar 10-2") << QDate(2024, 11, 2) << true << "她的生日"
                                << "#f472b6";
    QTest::newRow("ordinary day") << QDate(2024, 3, 13) << true << none << none;
    QTest::newRow("outside the table") << QDate(2200, 3, 1) << true << none << none;
  }
  void festival() {
    QFETCH(QDate, date);
    QFETCH(bool, with_lunar);
    QFETCH(QString, label);
    QFETCH(QString, color);
    // Labels are not translated: the three languages must give the same text in both name fields.
    // A failing QCOMPARE leaves the slot at once, so the row's later languages are then not tried.
    for (const QString lang : {"zh", "en", "ja"}) {
      const std::optional<FestivalInfo> info =
          _festival_info(date, lang, with_lunar ? lunar_calendar() : kNoLunar);
      if (label.isEmpty()) {
        QCOMPARE(info, std::nullopt);
      } else {
        QCOMPARE(info, std::optional(FestivalInfo{label, label, color}));
      }
    }
  }

  // The day moves within the leap-year cycle: 4, 4, 5, 5 for 2024 to 2027, then 4 again. 2100 is
  // no leap year, which the century rows cover along with 2000.
  void qingming_day_data() {
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("day");
    QTest::newRow("2024") << 2024 << 4;
    QTest::newRow("2025") << 2025 << 4;
    QTest::newRow("2026") << 2026 << 5;
    QTest::newRow("2027") << 2027 << 5;
    QTest::newRow("2028") << 2028 << 4;
    QTest::newRow("2000") << 2000 << 4;
    QTest::newRow("1999") << 1999 << 5;
    QTest::newRow("2100") << 2100 << 5;
  }
  void qingming_day() {
    QFETCH(int, year);
    QFETCH(int, day);
    QCOMPARE(_qingming_day(year), day);
  }

  void lunar_text_data() {
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<bool>("with_lunar");
    QTest::addColumn<QString>("text");
    QTest::newRow("new year") << QDate(2026, 2, 17) << "zh" << true << "农历 正月初一";
    // A leap month takes the name of the month before it with 闰 in front, so it needs no entry of
    // its own in the month names.
    QTest::newRow("leap 4") << QDate(2020, 5, 23) << "zh" << true << "农历 闰四月初一";
    QTest::newRow("leap 4 mid") << QDate(2020, 6, 6) << "zh" << true << "农历 闰四月十五";
    QTest::newRow("leap 11") << QDate(2033, 12, 22) << "zh" << true << "农历 闰冬月初一";
    // The last lunar month has 29 or 30 days, so the day before New Year is 廿九 here and 三十 in the
    // next row.
    QTest::newRow("short year end") << QDate(2026, 2, 16) << "zh" << true << "农历 腊月廿九";
    QTest::newRow("long year end") << QDate(2024, 2, 9) << "zh" << true << "农历 腊月三十";
    QTest::newRow("day 21") << QDate(2024, 3, 31) << "zh" << true << "农历 二月廿二";
    QTest::newRow("english") << QDate(2026, 2, 17) << "en" << true << "";
    // The language code is compared whole, so a regional form of zh gets no lunar text.
    QTest::newRow("zh-CN is not zh") << QDate(2026, 2, 17) << "zh_CN" << true << "";
    QTest::newRow("without lunar") << QDate(2026, 2, 17) << "zh" << false << "";
    QTest::newRow("outside the table") << QDate(1899, 12, 31) << "zh" << true << "";
  }
  void lunar_text() {
    QFETCH(QDate, date);
    QFETCH(QString, lang);
    QFETCH(bool, with_lunar);
    QFETCH(QString, text);
    QCOMPARE(_lunar_date_text(date, lang, with_lunar ? lunar_calendar() : kNoLunar), text);
  }

  void weekday_data() {
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("text");
    QTest::newRow("mon zh") << QDate(2026, 12, 21) << "zh"
                            << "周一";
    QTest::newRow("sun zh") << QDate(2026, 12, 27) << "zh"
                            << "周日";
    QTest::newRow("mon en") << QDate(2026, 12, 21) << "en"
                            << "Mon";
    // Languages other than zh fall back to the English names.
    QTest::newRow("sat de") << QDate(2026, 12, 26) << "de"
                            << "Sat";
  }
  void weekday() {
    QFETCH(QDate, date);
    QFETCH(QString, lang);
    QFETCH(QString, text);
    QCOMPARE(_weekday_text(date, lang), text);
  }

  void countdown_data() {
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("text");
    QTest::newRow("yesterday zh") << -1 << "zh"
                                  << "已过 1 天";
    QTest::newRow("yesterday en") << -1 << "en"
                                  << "1 days ago";
    QTest::newRow("long ago fr") << -400 << "fr"
                                 << "400 days ago";
    QTest::newRow("today zh") << 0 << "zh"
                              << "今天";
    QTest::newRow("today en") << 0 << "en"
                              << "Today";
    // The number goes in without plural forms, so one day reads "In 1 days" and "1 days ago".
    QTest::newRow("tomorrow en") << 1 << "en"
                                 << "In 1 days";
    QTest::newRow("ten days zh") << 10 << "zh"
                                 << "还有 10 天";
    QTest::newRow("ten days en") << 10 << "en"
                                 << "In 10 days";
  }
  void countdown() {
    QFETCH(int, offset);
    QFETCH(QString, lang);
    QFETCH(QString, text);
    // From 28 February 2024, +1 is the 29th and +10 is 9 March, where a common year would give 10
    // March.
    const QDate today(2024, 2, 28);  // across a leap day
    QCOMPARE(_countdown_text(today.addDays(offset), lang, today), text);
  }

  void countdown_defaults_to_today() {
    // The argument and the default for today both read the clock. Fixing it keeps a midnight
    // between the two reads from turning "今天" into "已过 1 天". The language is left out too, so its
    // default must be zh.
    const ScopedTestClock clock(kFixedNow);
    QCOMPARE(_countdown_text(clock_today()), QString::fromUtf8("今天"));
  }

  void tables() {
    // Twelve ordinary months, and thirty names because a lunar month has at most thirty days.
    QCOMPARE(LUNAR_MONTH_NAMES().size(), 12);
    QCOMPARE(LUNAR_DAY_NAMES().size(), 30);
    QCOMPARE(FESTIVAL_COLORS().size(), 6);
  }
};

// Runs without a GUI application. The moc output is included below because a class with Q_OBJECT
// is defined in this .cpp.
QTEST_GUILESS_MAIN(TestFestivals)
#include "tst_festivals.moc"
