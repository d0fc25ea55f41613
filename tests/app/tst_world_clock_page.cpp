/*
 * Checks the world clock from its text and time helpers up to a finished row widget. The helpers
 * turn city ids, offsets and seconds into names, day states and phrases, and the row tests see the
 * same results in labels. Row time comes from a clock function shared by the whole ClockRow class,
 * so a test sets a fixed instant before refresh and cleanup takes it away again. Visibility is
 * asked relative to the row, as the rows are not shown on screen.
 */
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>

#include "ui/reorderable_list.h"
#include "app/world_clock_page.h"

using namespace varnok;

namespace {
QDateTime utc(const char* iso) { return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toUTC(); }
// Stands in for the translator and returns the key itself, so a tooltip can be compared with its
// key.
QString identity(const QString& k) { return k; }
}  // namespace

class TestWorldClockPage : public QObject {
  Q_OBJECT
 private slots:
  // The clock is static and would otherwise stay frozen for the tests that follow.
  void cleanup() { ClockRow::set_clock(nullptr); }

  void utc_cities() {
    // Whole hours from -12 to +14 with zero included: 12 + 1 + 14 = 27.
    QCOMPARE(UTC_CITY_OFFSETS().size(), 27);
    QCOMPARE(UTC_CITY_ID_SET().size(), 27);
    QCOMPARE(_utc_city_id(-12), QStringLiteral("utc_minus_12"));
    QCOMPARE(_utc_city_id(0), QStringLiteral("utc_plus_00"));
    QCOMPARE(_utc_city_id(8), QStringLiteral("utc_plus_08"));
    // Zero exists with a plus sign only, as utc_plus_00.
    QVERIFY(!_is_utc_city_id("utc_minus_00"));
    QVERIFY(!_is_utc_city_id("utc_plus_15"));
    QCOMPARE(_utc_offset_from_city_id("utc_minus_05"), std::optional<int>(-5));
    // Parsing reads the number without checking its range, so 99 comes through. Whether a city
    // exists is for _is_utc_city_id to say.
    QCOMPARE(_utc_offset_from_city_id("utc_plus_99"), std::optional<int>(99));
    QCOMPARE(_utc_offset_from_city_id("utc_plus_x"), std::nullopt);
    QCOMPARE(_utc_label_from_offset(-12), QStringLiteral("UTC-12"));
    QCOMPARE(_utc_label_from_offset(0), QStringLiteral("UTC+00"));
    QCOMPARE(_clock_city_name("utc_plus_14", "zh"), QStringLiteral("UTC+14"));
    QCOMPARE(_clock_city_name("vienna", "de"), QStringLiteral("Wien"));
    // An unknown language gives the English name, and an unknown id, as in the next check, is
    // returned as it is.
    QCOMPARE(_clock_city_name("vienna", "xx"), QStringLiteral("Vienna"));
    QCOMPARE(_clock_city_name("bogus", "en"), QStringLiteral("bogus"));
    QCOMPARE(_clock_city_meta("tokyo"), QStringLiteral("Asia/Tokyo"));
    QCOMPARE(_clock_city_meta("utc_minus_03"), QStringLiteral("UTC-03"));
    QVERIFY(!_clock_city_flag("utc_plus_01"));
    QVERIFY(_clock_city_flag("tokyo"));
    QVERIFY(_is_valid_clock_city_id("london"));
    // Ids must match exactly; neither white space nor letter case is forgiven.
    QVERIFY(!_is_valid_clock_city_id(" london"));
    QVERIFY(!_is_valid_clock_city_id("London"));
  }

  void utc_bands_data() {
    QTest::addColumn<QString>("at");  // UTC instant; the city is utc_plus_14
    QTest::addColumn<QString>("expected");
    // 14:59 UTC plus 14 hours is 04:59 on the next day. The rows sit on both sides of the limits:
    // dawn begins at 05:00, day at 06:00, dusk at 18:00 and night at 19:00, each first minute
    // belonging to the new band.
    QTest::newRow("04:59") << "2025-01-01T14:59:00Z" << NIGHT;
    QTest::newRow("05:00") << "2025-01-01T15:00:00Z" << DAWN;
    QTest::newRow("05:59") << "2025-01-01T15:59:00Z" << DAWN;
    QTest::newRow("06:00") << "2025-01-01T16:00:00Z" << DAY;
    QTest::newRow("18:00") << "2025-01-02T04:00:00Z" << DUSK;
    QTest::newRow("18:59") << "2025-01-02T04:59:00Z" << DUSK;
    QTest::newRow("19:00") << "2025-01-02T05:00:00Z" << NIGHT;
  }
  void utc_bands() {
    QFETCH(QString, at);
    QFETCH(QString, expected);
    const TimeState st = _clock_city_state("utc_plus_14", utc(at.toLatin1().constData()));
    QCOMPARE(st.state, expected);
    // A UTC offset has no place on the map, so the bands go by the clock and no sun times are
    // given.
    QVERIFY(!st.sunrise && !st.sunset);
    // An unknown city counts as night instead of failing.
    QCOMPARE(_clock_city_state("bogus", utc("2025-01-01T00:00:00Z")).state, NIGHT);
  }

  void offset_texts_data() {
    QTest::addColumn<int>("minutes");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("expected");
    // The sign picks the wording and the size gives the numbers: 150 = 2 * 60 + 30.
    QTest::newRow("en behind") << -150 << "en" << "2h 30m behind";
    QTest::newRow("zh behind") << -150 << "zh" << QString::fromUtf8("比你晚 2 小时 30 分");
    // Less than an hour keeps its "0h", while whole hours, as in the rows with 120 and -60, drop
    // the minutes.
    QTest::newRow("en half ahead") << 30 << "en" << "0h 30m ahead";
    QTest::newRow("de ahead") << 90 << "de" << QString::fromUtf8("1h 30min früher");
    QTest::newRow("ja whole") << 120 << "ja" << QString::fromUtf8("あなたより2時間早い");
    QTest::newRow("ko behind") << -60 << "ko" << QString::fromUtf8("당신보다 1시간 느림");
    QTest::newRow("local") << 0 << "fr" << "Heure locale";
    QTest::newRow("unknown lang") << 60 << "xx" << "1h ahead";
  }
  void offset_texts() {
    QFETCH(int, minutes);
    QFETCH(QString, lang);
    QFETCH(QString, expected);
    QCOMPARE(_format_clock_offset(minutes, lang), expected);
  }

  void solar_texts() {
    // Seconds are cut off, not rounded, so 59 of them are 0 minutes. The flag chooses sunrise when
    // true and sunset when false.
    QCOMPARE(_format_solar_countdown(59, true, "en"), QStringLiteral("Sunrise in 0m"));
    QCOMPARE(_format_solar_elapsed(14400, true, "en"), QStringLiteral("Sunrise 4h ago"));
    // 11109 seconds are 3 hours, 5 minutes and 9 seconds; the 9 are dropped.
    QCOMPARE(_format_solar_countdown(3 * 3600 + 5 * 60 + 9, false, "zh"), QString::fromUtf8("还有 3 小时 5 分 日落"));
    // Here a span under an hour shows no hours, unlike the "0h 30m" of the offset texts.
    QCOMPARE(_format_solar_elapsed(600, false, "fr"), QString::fromUtf8("Coucher du soleil il y a 10m"));
    QCOMPARE(_format_solar_countdown(7200, true, "ko"), QString::fromUtf8("일출까지 2시간 남음"));
  }

  void icons_paint() {
    for (const QString& s : {NIGHT, DAWN, DUSK, DAY}) {
      const QImage img = _draw_time_state_icon(s, 32).toImage();
      QCOMPARE(img.size(), QSize(32, 32));
      // The corner must stay transparent, so the icon brings no background of its own.
      QCOMPARE(img.pixelColor(0, 0).alpha(), 0);
      bool painted = false;
      for (int y = 0; y < 32 && !painted; ++y)
        for (int x = 0; x < 32 && !painted; ++x) painted = img.pixelColor(x, y).alpha() > 0;
      QVERIFY(painted);
    }
    // A day sun is filled at the centre; a dawn sun is not drawn below its horizon.
    QVERIFY(_draw_time_state_icon(DAY, 32).toImage().pixelColor(16, 16).alpha() == 255);
    // Row 24 lies 8 pixels below the centre of a 32-pixel icon, under the horizon.
    QCOMPARE(_draw_time_state_icon(DAWN, 32).toImage().pixelColor(16, 24).alpha(), 0);
  }

  void row_time_formats_data() {
    QTest::addColumn<QString>("at");  // UTC; the row shows utc_plus_00
    QTest::addColumn<bool>("use_12h");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("ampm");
    // On the 12-hour clock, hour 0 is written as 12 AM and hour 12 as 12 PM. The hour has no
    // leading zero there, while the 24-hour form keeps it.
    QTest::newRow("00:05 12h") << "2025-03-01T00:05:00Z" << true << "12:05" << "AM";
    QTest::newRow("12:00 12h") << "2025-03-01T12:00:00Z" << true << "12:00" << "PM";
    QTest::newRow("09:07 12h") << "2025-03-01T09:07:00Z" << true << "9:07" << "AM";
    QTest::newRow("09:07 24h") << "2025-03-01T09:07:00Z" << false << "09:07" << "";
  }
  void row_time_formats() {
    QFETCH(QString, at);
    QFETCH(bool, use_12h);
    QFETCH(QString, time);
    QFETCH(QString, ampm);
    const QDateTime now = utc(at.toLatin1().constData());
    ClockRow::set_clock([now] { return now; });
    ClockRow row("utc_plus_00", "en", use_12h, identity);
    row.refresh();
    QCOMPARE(row.time_label()->text(), time);
    // isVisibleTo asks whether the label would appear if the row were shown.
    QCOMPARE(row.ampm_label()->isVisibleTo(&row), !ampm.isEmpty());
    if (!ampm.isEmpty()) QCOMPARE(row.ampm_label()->text(), ampm);
    QCOMPARE(row.name_label()->text(), QStringLiteral("UTC+00"));
    QVERIFY(!row.hint_label()->isVisibleTo(&row));
  }

  void row_hints_data() {
    QTest::addColumn<int>("offset_s");
    QTest::addColumn<bool>("from_sunset");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QString>("colour");
    // London, 21 June 2025: sunrise 03:44:22Z, sunset 20:22:44Z.
    QTest::newRow("sunrise 4h ago") << 14400 << false << "Sunrise 4h ago" << "#5fa8ff";
    // The limit is inclusive: 14400 seconds after sunrise, at 07:44:22Z, the hint is still there,
    // and one second later it is gone.
    QTest::newRow("one second later") << 14401 << false << "" << "";
    QTest::newRow("59 s before sunrise") << -59 << false << "Sunrise in 0m" << "#c8943a";
    // 600 seconds before sunset is 20:12:44Z. A coming event is coloured #c8943a and a past one
    // #5fa8ff.
    QTest::newRow("dusk before sunset") << -600 << true << "Sunset in 10m" << "#c8943a";
    QTest::newRow("after sunset") << 1800 << true << "Sunset 30m ago" << "#5fa8ff";
  }
  void row_hints() {
    QFETCH(int, offset_s);
    QFETCH(bool, from_sunset);
    QFETCH(QString, hint);
    QFETCH(QString, colour);
    const QDateTime base = from_sunset ? utc("2025-06-21T20:22:44Z") : utc("2025-06-21T03:44:22Z");
    const QDateTime now = base.addSecs(offset_s);
    ClockRow::set_clock([now] { return now; });
    ClockRow row("london", "en", false, identity);
    row.refresh();
    QCOMPARE(row.hint_label()->text(), hint);
    // An empty hint has to be hidden as well, not just blank.
    QCOMPARE(row.hint_label()->isVisibleTo(&row), !hint.isEmpty());
    if (!colour.isEmpty()) QVERIFY(row.hint_label()->styleSheet().contains(colour));
  }

  void row_signals() {
    ClockRow row("tokyo", "ja", false, identity);
    QVERIFY(!row.flag_label()->pixmap().isNull());
    ClockRow utc_row("utc_plus_14", "ja", false, identity);
    // A UTC offset belongs to no country, so the row has no flag to draw.
    QVERIFY(utc_row.flag_label()->pixmap().isNull());
    QSignalSpy removed(&row, &ClockRow::remove_requested);
    row.remove_button()->click();
    QCOMPARE(removed.count(), 1);
    // The signal carries the row itself, which tells the receiver which one to remove.
    QCOMPARE(removed.first().first().value<ClockRow*>(), &row);
    row.set_language_tooltips(identity);
    QCOMPARE(row.handle_button()->toolTip(), QStringLiteral("drag_sort"));
    ReorderableVBoxContainer box("application/x-clock-row", nullptr);
    box.add_row_widget(new ClockRow("paris", "fr", false, identity));
    QCOMPARE(box.rows().size(), 1);
  }
};

QTEST_MAIN(TestWorldClockPage)
#include "tst_world_clock_page.moc"
