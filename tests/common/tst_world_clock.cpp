/*
 * Checks the city tables and the sunrise and sunset arithmetic behind the day, dawn, dusk and
 * night states. Known events, exact to the second, anchor the calculation; the state tests then
 * step one second to either side of each border around the London events. The remaining tests
 * cover what depends on the calendar: places without a sunrise, events that fall on another UTC
 * date, and searches forwards and backwards from a given moment. Moments are passed in as
 * arguments, so no result depends on when the tests run.
 */
#include <QTest>
#include <QTimeZone>

#include "common/world_clock.h"

using namespace varnok;

namespace {
QDateTime utc(const char* iso) { return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toUTC(); }
// An unknown id gives a default preset instead of an error, so a mistyped id shows up only as a
// failed comparison later.
CityPreset city(const char* id) { return CITY_BY_ID().value(QString::fromLatin1(id)); }
}  // namespace

class TestWorldClock : public QObject {
  Q_OBJECT
 private slots:
  void tables() {
    QCOMPARE(CITY_PRESETS().size(), 57);
    QCOMPARE(DEFAULT_CITY_IDS().size(), 57);
    QCOMPARE(DEFAULT_CITY_IDS().first(), QStringLiteral("san_francisco"));
    QCOMPARE(DEFAULT_CITY_IDS().last(), QStringLiteral("tel_aviv"));
    QCOMPARE(CITY_BY_ID().size(), 57);
    for (const CityPreset& c : CITY_PRESETS()) {
      // Validity is decided by the time zone data available to Qt, so this line can fail on a
      // machine whose zone data is incomplete although the table is right.
      QVERIFY2(QTimeZone(c.tz.toUtf8()).isValid(), qPrintable(c.tz));
      const auto names = CITY_NAMES_ML().value(c.city_id);
      QCOMPARE(names.size(), 7);
      for (const char* lang : {"zh", "en", "es", "de", "fr", "ja", "ko"}) QVERIFY(!names.value(lang).isEmpty());
    }
    // A name need not be in the script of its language: the Japanese entry for Geneva is in Latin
    // letters.
    QCOMPARE(CITY_NAMES_ML()["geneva"]["ja"], QStringLiteral("Geneva"));
    QCOMPARE(CITY_NAMES_ML()["sao_paulo"]["en"], QString::fromUtf8("São Paulo"));
    QCOMPARE(CITY_NAMES_ML()["beijing"]["zh"], QString::fromUtf8("北京"));
  }

  void worked_examples_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QDateTime>("sunrise");
    QTest::addColumn<QDateTime>("sunset");
    QTest::newRow("london midsummer") << "london" << QDate(2025, 6, 21) << utc("2025-06-21T03:44:22Z") << utc("2025-06-21T20:22:44Z");
    // The date is the city's local date, so an event may carry a neighbouring UTC date. This
    // sunset at 00:31:55Z on 22 June is 20:31:55 on 21 June in New York, and Beijing's sunrise at
    // 20:47:13Z on 20 June is 04:47:13 on the 21st there.
    QTest::newRow("new york midsummer") << "new_york" << QDate(2025, 6, 21) << utc("2025-06-21T09:26:17Z") << utc("2025-06-22T00:31:55Z");
    QTest::newRow("beijing midsummer") << "beijing" << QDate(2025, 6, 21) << utc("2025-06-20T20:47:13Z") << utc("2025-06-21T11:47:29Z");
    QTest::newRow("new york midwinter") << "new_york" << QDate(2025, 12, 21) << utc("2025-12-21T12:17:58Z") << utc("2025-12-21T21:33:00Z");
  }
  void worked_examples() {
    QFETCH(QString, id);
    QFETCH(QDate, date);
    QFETCH(QDateTime, sunrise);
    QFETCH(QDateTime, sunset);
    const CityPreset c = CITY_BY_ID().value(id);
    const auto [rise, set] = _sunrise_sunset_utc(c.lat, c.lon, date);
    // Both results are optional and have to be tested before they are dereferenced below.
    QVERIFY(rise && set);
    QCOMPARE(*rise, sunrise);
    QCOMPARE(*set, sunset);
  }

  void state_boundaries_data() {
    QTest::addColumn<int>("offset_s");  // relative to the London midsummer event named below
    QTest::addColumn<bool>("from_sunset");
    QTest::addColumn<QString>("expected");
    // Both ends of each twilight belong to it. Dawn runs from 3600 s before sunrise to 1800 s
    // after it, here 02:44:22Z to 04:14:22Z; dusk mirrors this around sunset, 19:52:44Z to
    // 21:22:44Z. One second outside gives night or day.
    QTest::newRow("dawn start") << -3600 << false << DAWN;
    QTest::newRow("before dawn") << -3601 << false << NIGHT;
    QTest::newRow("dawn end") << 1800 << false << DAWN;
    QTest::newRow("after dawn") << 1801 << false << DAY;
    QTest::newRow("dusk start") << -1800 << true << DUSK;
    QTest::newRow("before dusk") << -1801 << true << DAY;
    QTest::newRow("dusk end") << 3600 << true << DUSK;
    QTest::newRow("after dusk") << 3601 << true << NIGHT;
  }
  void state_boundaries() {
    QFETCH(int, offset_s);
    QFETCH(bool, from_sunset);
    QFETCH(QString, expected);
    const QDateTime event = from_sunset ? utc("2025-06-21T20:22:44Z") : utc("2025-06-21T03:44:22Z");
    const TimeState st = get_time_state(city("london"), event.addSecs(offset_s));
    QCOMPARE(st.state, expected);
    // The eight moments all lie on 21 June in London, so the same sunrise is reported even for
    // those before dawn and after dusk.
    QCOMPARE(*st.sunrise, utc("2025-06-21T03:44:22Z"));
  }

  void polar_fallback() {
    const CityPreset north{"north", "Europe/Oslo", 70.0, 20.0};
    // At 70 degrees north the sun does not set on the first date and does not rise on the second.
    // With no events to go by, the state follows the local clock alike on both: 06:00 and 12:00
    // are day, 20:00 is night.
    for (const char* d : {"2025-06-21", "2025-12-21"}) {
      const QDate date = QDate::fromString(QString::fromLatin1(d), Qt::ISODate);
      const QDateTime noon(date, QTime(12, 0), QTimeZone("Europe/Oslo"));
      const QDateTime late(date, QTime(20, 0), QTimeZone("Europe/Oslo"));
      const QDateTime six(date, QTime(6, 0), QTimeZone("Europe/Oslo"));
      TimeState st = get_time_state(north, noon.toUTC());
      QCOMPARE(st.state, DAY);
      QVERIFY(!st.sunrise && !st.sunset);
      QCOMPARE(get_time_state(north, late.toUTC()).state, NIGHT);
      QCOMPARE(get_time_state(north, six.toUTC()).state, DAY);
    }
    const QDateTime mid(QDate(2025, 6, 21), QTime(12, 0), QTimeZone("Europe/Oslo"));
    auto [next_rise, next_set] = get_next_solar_events(north, mid.toUTC());
    // The search ends with both results empty instead of running on to the first sunset weeks
    // later, so callers must be ready for no event.
    QVERIFY(!next_rise && !next_set);
  }

  void next_and_recent() {
    const CityPreset ny = city("new_york");
    const QDateTime sunrise = utc("2025-06-21T09:26:17Z");
    // An event exactly at now is neither next nor recent.
    auto [next_rise, next_set] = get_next_solar_events(ny, sunrise);
    QVERIFY(next_rise && *next_rise > sunrise);
    QCOMPARE(next_rise->date(), QDate(2025, 6, 22));
    // The sunset that follows is still that of 21 June in local time, though its UTC date is
    // already the 22nd.
    QCOMPARE(*next_set, utc("2025-06-22T00:31:55Z"));
    auto [last_rise, last_set] = get_recent_solar_events(ny, sunrise);
    QVERIFY(last_rise && *last_rise < sunrise);
    QVERIFY(last_set && *last_set < sunrise);
    // Just before local midnight: next sunrise tomorrow, last sunset today.
    const QDateTime before_midnight(QDate(2025, 6, 21), QTime(23, 59, 0), QTimeZone("America/New_York"));
    auto [r2, s2] = get_next_solar_events(ny, before_midnight.toUTC());
    QCOMPARE(r2->toTimeZone(QTimeZone("America/New_York")).date(), QDate(2025, 6, 22));
    auto [lr, ls] = get_recent_solar_events(ny, before_midnight.toUTC());
    QCOMPARE(*ls, utc("2025-06-22T00:31:55Z"));
  }

  void before_2000_and_west_noon() {
    const auto [rise, set] = _sunrise_sunset_utc(51.5074, -0.1278, QDate(1990, 3, 1));
    QVERIFY(rise && set && *rise < *set);
    // Julian days begin at noon, so midnight falls on a half. Dates before this one give negative
    // day counts from 2000, which the 1990 case above exercises.
    QCOMPARE(_julian_day(QDate(2000, 1, 1)), 2451544.5);
    for (const char* id : {"san_francisco", "new_york", "lima", "london"}) {
      const CityPreset c = city(id);
      // Noon is taken on each city's own clock, for example 19:00Z in San Francisco, where the
      // sunset of that day falls on the next UTC date.
      const QDateTime noon(QDate(2025, 6, 21), QTime(12, 0), QTimeZone(c.tz.toUtf8()));
      QCOMPARE(get_time_state(c, noon.toUTC()).state, DAY);
    }
  }
};

QTEST_GUILESS_MAIN(TestWorldClock)
#include "tst_world_clock.moc"
