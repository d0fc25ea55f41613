/*
 * Checks the geometry behind a zoomable event timeline: zoom to canvas width, date to x and back,
 * pointer distance to dot size, and the text and placement of labels. The larger tests chain the
 * steps as a caller would: range_bounds gives the dates, canvas_width the pixels, layout_slots
 * turns events into slots, place_dots adds the pointer, and nearest_group picks the bubble. Slots,
 * dots and events must come from the same list, because they refer to each other by index. A
 * method ending in _data supplies rows to the one it is named after, which Qt Test runs once per
 * row.
 */
#include "dashboard/timeline_geometry.h"

#include <QtTest>
#include <cmath>

#include "dashboard/festivals.h"

using namespace varnok;
using namespace varnok::timeline;

namespace {

// The id doubles as the note, and the date stays raw text so that a test can pass a malformed one.
ScheduleEvent make_event(const QString& id, const QString& date, const QString& color = QString(),
                    const QString& created_at = QStringLiteral("2026-01-01T00:00:00")) {
  ScheduleEvent e;
  e.id = id;
  e.date = date;
  e.note = id;
  e.created_at = created_at;
  e.color = color;
  return e;
}

// Fixed rather than read from the clock, so the range is 2024-04-01 to 2028-04-30 on every run.
const QDate kToday(2026, 4, 15);

}  // namespace

class TestTimelineGeometry : public QObject {
  Q_OBJECT

 private slots:
  void widths_by_zoom_data() {
    QTest::addColumn<int>("zoom");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("month_labels");
    QTest::addColumn<bool>("day_ticks");
    // In these rows the width grows by 1344 px per zoom step: zoom 5 gives 920 + 4 * 1344 = 6296.
    // Rows 1 and 2 straddle the point where month labels appear, rows 4 and 5 the one where day
    // ticks do.
    QTest::newRow("1") << 1 << 920 << false << false;
    QTest::newRow("2") << 2 << 2264 << true << false;
    QTest::newRow("4") << 4 << 4952 << true << false;
    QTest::newRow("5") << 5 << 6296 << true << true;
    QTest::newRow("12") << 12 << 15704 << true << true;
    QTest::newRow("16") << 16 << 21080 << true << true;
    QTest::newRow("22") << 22 << 29144 << true << true;
    QTest::newRow("28") << 28 << 37208 << true << true;
  }
  void widths_by_zoom() {
    QFETCH(int, zoom);
    QFETCH(int, width);
    QCOMPARE(canvas_width(zoom), width);
    QTEST(shows_month_labels(zoom), "month_labels");
    QTEST(shows_day_ticks(zoom), "day_ticks");
  }

  void clamps_zoom() {
    QCOMPARE(clamp_zoom(0), 1);
    QCOMPARE(clamp_zoom(-7), 1);
    QCOMPARE(clamp_zoom(29), 28);
    QCOMPARE(clamp_zoom(13), 13);
  }

  void range_bounds_data() {
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QDate>("start");
    QTest::addColumn<QDate>("end");
    // The range runs from the first day of today's month two years back to the last day of that
    // month two years ahead, so the day of the month in today has no effect.
    QTest::newRow("mid-year") << kToday << QDate(2024, 4, 1) << QDate(2028, 4, 30);
    QTest::newRow("january borrows a year") << QDate(2026, 1, 31) << QDate(2024, 1, 1) << QDate(2028, 1, 31);
    QTest::newRow("december carries") << QDate(2026, 12, 1) << QDate(2024, 12, 1) << QDate(2028, 12, 31);
    // February 2026 has 28 days, yet the end is the 29th: the month's length comes from 2028, a
    // leap year.
    QTest::newRow("leap february end") << QDate(2026, 2, 10) << QDate(2024, 2, 1) << QDate(2028, 2, 29);
  }
  void range_bounds() {
    QFETCH(QDate, today);
    // The qualifier is needed: inside the class, the test method of the same name hides the free
    // function.
    const TimelineRange r = timeline::range_bounds(today);
    QTEST(r.start, "start");
    QTEST(r.end, "end");
  }

  // A range that starts in December puts its first month's year label 18 px left of the next
  // January's at zoom 1, where the two would run into each other: only January's is drawn.
  void year_labels_data() {
    QTest::addColumn<QDate>("today");
    QTest::addColumn<int>("zoom");
    QTest::addColumn<bool>("start_labelled");
    QTest::newRow("december start, zoom 1") << QDate(2026, 12, 27) << 1 << false;
    // The first month starts 31 days before the next January. That is about 18 px of the 864 px
    // axis at zoom 1, but about 46 px of 2208 at zoom 2, more than the 30 a label takes. A
    // November start has 61 days, about 35 px, and so keeps its label even at zoom 1.
    QTest::newRow("december start, zoom 2") << QDate(2026, 12, 27) << 2 << true;
    QTest::newRow("november start, zoom 1") << QDate(2026, 11, 3) << 1 << true;
    QTest::newRow("january start, zoom 1") << QDate(2026, 1, 31) << 1 << true;
    QTest::newRow("april start, zoom 5") << kToday << 5 << true;
  }
  void year_labels() {
    QFETCH(QDate, today);
    QFETCH(int, zoom);
    QFETCH(bool, start_labelled);
    const TimelineRange r = timeline::range_bounds(today);
    const int w = canvas_width(zoom);
    constexpr double kLabel = 30.0;  // "2024" in the 8 pt bold label font, about
    QCOMPARE(shows_year_label(r.start, r, w, kLabel), start_labelled);
    // Every January keeps its label; other months have none.
    for (QDate d = r.start.addMonths(1); d <= r.end; d = d.addMonths(1))
      QCOMPARE(shows_year_label(d, r, w, kLabel), d.month() == 1);
  }

  void x_and_date_round_trip() {
    const TimelineRange r = timeline::range_bounds(kToday);
    const int w = canvas_width(5);
    QCOMPARE(x_for_date(r.start, r, w), 28.0);
    QCOMPARE(x_for_date(r.end, r, w), double(w - 28));
    // A date before the start, and on the next line one in 2029 past the end, are held at the ends
    // of the axis and never enter the 28 px margins.
    QCOMPARE(x_for_date(r.start.addDays(-40), r, w), 28.0);
    QCOMPARE(x_for_date(kToday.addYears(3), r, w), double(w - 28));
    // At zoom 5 a day is a little over 4 px wide, so rounding to the nearest day recovers the
    // exact date.
    for (const QDate d : {r.start, kToday, QDate(2027, 2, 6), r.end})
      QCOMPARE(date_from_x(x_for_date(d, r, w), r, w), d);
    // Off the axis on either side: the range's ends.
    QCOMPARE(date_from_x(3.0, r, w), r.start);
    QCOMPARE(date_from_x(w - 2.0, r, w), r.end);
    // A canvas narrower than both margins keeps a one-pixel axis.
    QCOMPARE(axis_right(40), 29.0);
  }

  void date_from_x_rounds_half_to_even() {
    const TimelineRange r = timeline::range_bounds(kToday);
    // One pixel per day: x = 28 + k + 0.5 lies half-way between day k and k + 1. Only the x whose
    // ratio multiplies back to exactly k + 0.5 are true halves; those go to the even day.
    const int w = int(r.total_days()) + 56;
    const double span = axis_right(w) - axis_left();
    int even = 0;
    int odd = 0;
    for (int k = 0; k < 200; ++k) {
      const double x = 28.0 + k + 0.5;
      if ((x - 28.0) / span * double(r.total_days()) != k + 0.5) continue;
      // For k = 2, x lies between days 2 and 3 and goes to 2; for k = 3 it lies between 3 and 4
      // and goes to 4.
      QCOMPARE(date_from_x(x, r, w), r.start.addDays(k % 2 == 0 ? k : k + 1));
      ++(k % 2 == 0 ? even : odd);
    }
    // Without this check the loop could pass by skipping every k, or by meeting halves of one
    // parity only.
    QVERIFY(even > 0 && odd > 0);
    QCOMPARE(date_from_x(28.0 + 3.49, r, w), r.start.addDays(3));
    QCOMPARE(date_from_x(28.0 + 3.51, r, w), r.start.addDays(4));
  }

  void proximity_and_radius() {
    const QPointF centre(500, 80);
    QCOMPARE(proximity_t(centre, false, centre), 1.0);
    QCOMPARE(dot_radius(1.0), DOT_R_MAX);
    QCOMPARE(glow_alpha(1.0), 0.25);
    // Nearness is 1 on the centre, 0.5 at 45 px and 0 at 90 px (y 170 below) and beyond.
    const double t45 = proximity_t(QPointF(545, 80), false, centre);
    QCOMPARE(t45, 0.5);
    QVERIFY(std::abs(dot_radius(t45) - 9.096) < 0.001);
    QCOMPARE(proximity_t(QPointF(500, 170), false, centre), 0.0);
    QCOMPARE(proximity_t(QPointF(500, 300), false, centre), 0.0);
    // No pointer, or a true second argument, gives 0 whatever the distance. QCOMPARE on doubles
    // allows a relative error, so against 0.0 it passes for an exact zero only.
    QCOMPARE(proximity_t(std::nullopt, false, centre), 0.0);
    QCOMPARE(proximity_t(centre, true, centre), 0.0);
    QCOMPARE(dot_radius(0.0), DOT_R_MIN);
    QCOMPARE(hit_half_side(DOT_R_MIN), 12.0);
    QCOMPARE(hit_half_side(DOT_R_MAX), 15.0);
  }

  void wheel_inwards_one_notch_at_a_time() {
    QList<int> seen;
    int zoom = 5;
    // Each result feeds the next call, so one wrong step shifts the rest of the list. Up to 16 a
    // notch adds 1, from there 2, and from 22 on 3.
    for (int i = 0; i < 16; ++i) seen << (zoom = wheel_zoom(zoom, 120));
    const QList<int> expected = {6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 18, 20, 22, 25, 28};
    QCOMPARE(seen, expected);
    QCOMPARE(wheel_zoom(28, 120), 28);
  }

  void wheel_outwards_one_notch_at_a_time() {
    QList<int> seen;
    // The way out has other stops than the way in: 22 drops to 19 and 17, where zooming in passed
    // 18 and 20. The loop ends only because each notch lowers the zoom.
    int zoom = 28;
    while (zoom > 1) seen << (zoom = wheel_zoom(zoom, -120));
    QList<int> expected = {25, 22, 19, 17, 15};
    for (int z = 14; z >= 1; --z) expected << z;
    QCOMPARE(seen, expected);
    QCOMPARE(wheel_zoom(1, -120), 1);
  }

  void wheel_steps_data() {
    QTest::addColumn<int>("zoom");
    QTest::addColumn<int>("delta");
    QTest::addColumn<int>("expected");
    QTest::newRow("two notches") << 10 << 240 << 12;
    // A quarter of a notch (30 of 120) still moves one whole step.
    QTest::newRow("part of a notch") << 10 << 30 << 11;
    QTest::newRow("three notches out") << 10 << -360 << 7;
    QTest::newRow("no vertical delta keeps the zoom") << 10 << 0 << 10;
    QTest::newRow("no vertical delta at the top") << 28 << 0 << 28;
    // One event of 240 gives 26, while two events of 120 would go 22, 25, 28: a large delta is not
    // the same as its notches sent one by one.
    QTest::newRow("two notches at 22") << 22 << 240 << 26;
  }
  void wheel_steps() {
    QFETCH(int, zoom);
    QFETCH(int, delta);
    QTEST(wheel_zoom(zoom, delta), "expected");
  }

  void truncates_towards_zero() {
    QCOMPARE(truncated_delta(12.9), 12);
    // Flooring would give -13. With truncation -0.5 becomes 0, which wheel_zoom takes as no
    // vertical movement.
    QCOMPARE(truncated_delta(-12.9), -12);
    QCOMPARE(truncated_delta(-0.5), 0);
  }

  void heart_curve_points() {
    const HeartCurve h = heart_curve(100, 80, 10);  // s = 7.2
    // The size 10 is scaled by 0.72, and the control points sit 2 * 7.2 = 14.4 to either side, so
    // the curve is symmetric about x = 100.
    QCOMPARE(h.bottom, QPointF(100, 80 + 0.95 * 7.2));
    QCOMPARE(h.left_c1, QPointF(100 - 14.4, 80 + 0.25 * 7.2));
    QCOMPARE(h.left_c2, QPointF(100 - 14.4, 80 - 1.25 * 7.2));
    QCOMPARE(h.notch, QPointF(100, 80 - 0.3 * 7.2));
    QCOMPARE(h.right_c1, QPointF(100 + 14.4, 80 - 1.25 * 7.2));
    QCOMPARE(h.right_c2, QPointF(100 + 14.4, 80 + 0.25 * 7.2));
  }

  void slots_stack_by_date_and_skip_bad_dates() {
    const QList<ScheduleEvent> events = {
        make_event("a", "2026-04-20"), make_event("bad", "2026-4-20"), make_event("b", "2026-04-20", "#F472B6"),
        make_event("c", "2026-04-21", "red; image: url(x)"), make_event("d", "2026-04-20", "#4ade80")};
    // The event at index 1 has a one-digit month and gets no slot, yet event_index still counts
    // it: s[1] refers to event 2. Events on one date stack upwards by 16 px in list order, at 80,
    // 64 and 48, and another date starts at 80 again.
    const std::vector<TimelineSlot> s = layout_slots(events);
    QCOMPARE(s.size(), size_t(4));
    QCOMPARE(s[0].event_index, 0);
    QCOMPARE(s[0].y, 80.0);
    QCOMPARE(s[1].event_index, 2);
    QCOMPARE(s[1].y, 64.0);
    QVERIFY(s[1].heart);
    QCOMPARE(s[1].color, QColor(0xf4, 0x72, 0xb6));
    QCOMPARE(s[2].y, 80.0);
    // The colour text of c is more than a plain colour, so it gets the same default as the empty
    // colour of a.
    QCOMPARE(s[2].color.name(), QStringLiteral("#60a5fa"));
    QVERIFY(!s[2].heart);
    QCOMPARE(s[3].y, 48.0);
    QCOMPARE(s[0].color.name(), QStringLiteral("#60a5fa"));
  }

  void drawing_order_puts_nearest_last() {
    std::vector<TimelineDot> dots(4);
    // Nearness ascends and ties keep index order, so the two zeros stay 1, 3 and the dot with 0.7
    // comes last, on top of its neighbours.
    const double ts[] = {0.3, 0.0, 0.7, 0.0};
    for (int i = 0; i < 4; ++i) dots[size_t(i)].t = ts[i];
    std::vector<int> order;
    drawing_order(dots, order);
    // The extra parentheses keep the macro from splitting the braced list at its commas.
    QCOMPARE(order, (std::vector<int>{1, 3, 0, 2}));
  }

  void nearest_group_shares_one_bubble() {
    const QList<ScheduleEvent> events = {make_event("a", "2026-04-20"), make_event("b", "2026-04-20"),
                                         make_event("c", "2026-04-21")};
    const std::vector<TimelineSlot> s = layout_slots(events);
    const TimelineRange r = timeline::range_bounds(kToday);
    const int w = canvas_width(5);
    const double x20 = x_for_date(QDate(2026, 4, 20), r, w);
    std::vector<TimelineDot> dots;
    // The pointer is 2 px from a's dot at y 80 and 18 px from b's at 64. The dot of c is only
    // about 4 px to the right, but its date differs, so it stays out of the bubble.
    place_dots(s, r, w, QPointF(x20, 82), false, dots);
    const std::optional<TooltipGroup> g = nearest_group(s, dots, events);
    QVERIFY(g);
    QCOMPARE(g->event_indices, (QList<int>{0, 1}));
    QCOMPARE(g->anchor, QPoint(int(std::nearbyint(x20)), 62));
    // 86 px away nearness is below the threshold: no bubble.
    place_dots(s, r, w, QPointF(x20, 80 + 86), false, dots);
    QVERIFY(!nearest_group(s, dots, events));
    place_dots(s, r, w, QPointF(x20, 82), true, dots);
    QVERIFY(!nearest_group(s, dots, events));
  }

  void nearest_group_ties_go_to_the_first_dot() {
    // Two dates one day apart, mouse exactly half-way: equal nearness, the first in list order wins.
    const QList<ScheduleEvent> events = {make_event("late", "2026-04-21"), make_event("early", "2026-04-20")};
    const std::vector<TimelineSlot> s = layout_slots(events);
    const TimelineRange r = timeline::range_bounds(kToday);
    const int w = canvas_width(28);
    // At zoom 28 a day is about 25 px, so the pointer is some 12 px from either dot. Index 0 holds
    // the later date, which shows that list order decides and not the calendar.
    const double mid = (x_for_date(QDate(2026, 4, 20), r, w) + x_for_date(QDate(2026, 4, 21), r, w)) / 2;
    std::vector<TimelineDot> dots;
    place_dots(s, r, w, QPointF(mid, 80), false, dots);
    QCOMPARE(dots[0].t, dots[1].t);
    const std::optional<TooltipGroup> g = nearest_group(s, dots, events);
    QVERIFY(g);
    QCOMPARE(g->event_indices, QList<int>{0});
  }

  void labels_by_language() {
    QCOMPARE(month_label(1, "zh"), QStringLiteral("1月"));
    QCOMPARE(month_label(12, "zh"), QStringLiteral("12月"));
    QCOMPARE(month_label(9, "en"), QStringLiteral("Sep"));
    // A language without labels of its own gets the English ones; German would have Mai.
    QCOMPARE(month_label(5, "de"), QStringLiteral("May"));
    QCOMPARE(today_label("zh"), QStringLiteral("今天"));
    QCOMPARE(today_label("fr"), QStringLiteral("Today"));
  }

  void hover_label_lines_data() {
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("festival_color");
    // English shows no lunar date although a calendar is passed, but keeps the festival line and
    // its colour, with the name untranslated.
    QTest::newRow("english") << QDate(2027, 2, 6) << "en"
                             << QStringList{"2027-02-06", "Sat", "Lunar date unavailable", "春节"} << "#f87171";
    QTest::newRow("chinese new year") << QDate(2027, 2, 6) << "zh"
                                      << QStringList{"2027-02-06", "周六", "农历 正月初一", "春节"} << "#f87171";
    QTest::newRow("ordinary day") << QDate(2026, 4, 15) << "zh"
                                  << QStringList{"2026-04-15", "周三", "农历 二月廿八"} << QString();
  }
  void hover_label_lines() {
    QFETCH(QDate, date);
    QFETCH(QString, language);
    QFETCH(QString, festival_color);
    const HoverLabel label = hover_label(date, language, lunar_calendar());
    QTEST(label.lines, "lines");
    // Validity is tested first because name() on an invalid colour returns black, not an empty
    // string.
    QCOMPARE(label.festival_color.isValid() ? label.festival_color.name() : QString(), festival_color);
  }

  void hover_label_without_lunar_facility() {
    // Without a calendar the festival line goes too, which leaves three lines: this festival falls
    // on the date by lunar reckoning.
    const HoverLabel label = hover_label(QDate(2027, 2, 6), "zh", nullptr);
    QCOMPARE(label.lines, (QStringList{"2027-02-06", "周六", "农历暂不可用"}));
  }

  void hover_box() {
    QCOMPARE(hover_box_height(15, 13, false), 15 + 2 * 13 + 16);
    QCOMPARE(hover_box_height(15, 13, true), 15 + 3 * 13 + 18);
    // The box is centred on x, 500 - 100 / 2 = 450, and held 6 px inside the canvas: 30 would give
    // -20 and becomes 6, and 6270 would give 6220 and becomes 6296 - 100 - 6 = 6190.
    QCOMPARE(hover_box_x(500, 100, 6296), 450.0);
    QCOMPARE(hover_box_x(30, 100, 6296), 6.0);
    QCOMPARE(hover_box_x(6270, 100, 6296), 6190.0);
    // Too narrow for both bounds: the left bound wins.
    QCOMPARE(hover_box_x(50, 100, 90), 6.0);
    QCOMPARE(clamp_to_axis(3, 6296), 28.0);
    QCOMPARE(clamp_to_axis(6290, 6296), 6268.0);
  }

  void festival_cache_equals_the_rule() {
    const TimelineRange r = timeline::range_bounds(kToday);
    const std::vector<QColor> colors = festival_colors(r, lunar_calendar());
    // There is one entry per day with both ends included, so index i is the day i days after the
    // start. A day without a festival holds an invalid colour.
    QCOMPARE(qint64(colors.size()), r.start.daysTo(r.end) + 1);
    int festivals = 0;
    for (size_t i = 0; i < colors.size(); ++i) {
      const std::optional<FestivalInfo> f = _festival_info(r.start.addDays(qint64(i)));
      QCOMPARE(colors[i].isValid(), f.has_value());
      if (f) {
        QCOMPARE(colors[i].name(), f->color);
        ++festivals;
      }
    }
    // Eleven festivals a year over about four years.
    QVERIFY(festivals > 40);
  }
};

QTEST_GUILESS_MAIN(TestTimelineGeometry)
#include "tst_timeline_geometry.moc"
