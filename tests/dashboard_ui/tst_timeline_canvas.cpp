/*
 * Drives a TimelineCanvas inside a real scroll area with synthetic mouse and wheel events, then
 * checks what it paints, signals and scrolls. Before each test init() builds a fresh canvas under
 * a fixed clock, because the axis range follows the month of today's date. Input goes in through
 * send_wheel() and send_mouse(); results are read back from the scroll bar, signal spies, the hit
 * list or an image made by render(). The hit list describes the dots as painted, so tests paint
 * after changing events or moving the pointer and before reading it. The tooltip popup outlives
 * the canvas and is shared between tests, so cleanup() hides it.
 */
#include "dashboard_ui/timeline_canvas.h"

#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>
#include <cmath>
#include <memory>

#include "core/clock.h"
#include "ui/hover_popups.h"

using namespace varnok;

namespace {

// With this today the axis runs from 2024-04-01 to 2028-04-30, the two dates the right-click test
// gets at its ends. Changing it shifts those dates and the festival test's date beyond the range.
const QDate kToday(2026, 4, 15);
// The colour the canvas paints behind everything else; has_ink() treats a pixel of exactly this
// value as empty.
const QColor kBackground(0x17, 0x17, 0x17);

// Events share one created_at unless a test passes its own, so order within a day matters just
// where a test sets it. The date is taken as text, which lets a test pass one that does not parse.
ScheduleEvent make_event(const QString& id, const QString& date, const QString& color = QString(),
                         const QString& created_at = QStringLiteral("2026-01-01T00:00:00")) {
  ScheduleEvent e;
  e.id = id;
  e.date = date;
  e.note = QStringLiteral("Title ") + id;
  e.created_at = created_at;
  e.color = color;
  return e;
}

// Returns whether the canvas accepted the event. Acceptance matters because Qt hands an ignored
// wheel event on to the parent, where the scroll area would scroll as well as the canvas zooming.
bool send_wheel(QWidget* w, QPointF pos, QPoint angle, QPoint pixel = QPoint()) {
  QWheelEvent e(pos, w->mapToGlobal(pos), pixel, angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(w, &e);
  return e.isAccepted();
}

// The global position is worked out from pos at the moment of sending, so it depends on the
// current scroll offset. A test that needs local and global positions to disagree, as in a pan,
// builds its own QMouseEvent.
void send_mouse(QWidget* w, QEvent::Type type, QPointF pos, Qt::MouseButton button = Qt::NoButton,
                Qt::MouseButtons buttons = Qt::NoButton) {
  QMouseEvent e(type, pos, w->mapToGlobal(pos), button, buttons, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &e);
}

// Paints the whole widget, scrolled out of view or not, at one image pixel per widget unit, so
// canvas coordinates index the image directly. The black fill differs from the canvas background,
// so an area left unpainted would count as ink.
QImage render(QWidget* w) {
  QImage image(w->size(), QImage::Format_ARGB32);
  image.fill(Qt::black);
  w->render(&image);
  return image;
}

// Whether any pixel of the rectangle differs from the background.
bool has_ink(const QImage& image, const QRect& rect) {
  // Clipping keeps pixelColor() inside the image. A rectangle wholly outside becomes empty, its
  // right and bottom lying one less than its left and top, so the loops do not run and the answer
  // is false.
  const QRect r = rect.intersected(image.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (image.pixelColor(x, y) != kBackground) return true;
  return false;
}

// Colour distance, to allow for antialiasing at the edge of a shape.
int distance(const QColor& a, const QColor& b) {
  // The sum over three channels, from 0 to 765, with alpha left out. Background 0x17 against a
  // tick of 0x30 gives 3 * 25 = 75, so a limit of 40 still tells the tick from bare background.
  return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

}  // namespace

class TestTimelineCanvas : public QObject {
  Q_OBJECT

  std::unique_ptr<ScopedTestClock> clock_;
  std::unique_ptr<QScrollArea> area_;
  // Owned by area_ once setWidget() has taken it, so it must not be deleted here and is not valid
  // between cleanup() and the next init().
  TimelineCanvas* canvas_ = nullptr;

 private slots:
  void init() {
    // The clock comes first, so that the canvas already sees the fixed date while it is being
    // constructed.
    clock_ = std::make_unique<ScopedTestClock>(QDateTime(kToday, QTime(10, 0)));
    area_ = std::make_unique<QScrollArea>();
    // The canvas sets its own width from the zoom; a resizable area would stretch it to the
    // viewport and upset the width checks.
    area_->setWidgetResizable(false);
    area_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area_->setFrameShape(QFrame::NoFrame);
    // With no frame the viewport is the full 1600 wide, and 192 leaves 16 px below the 176 px
    // canvas for the horizontal bar.
    area_->resize(1600, 192);
    canvas_ = new TimelineCanvas(area_.get(), area_.get());
    area_->setWidget(canvas_);
    area_->show();
    QVERIFY(QTest::qWaitForWindowExposed(area_.get()));
  }
  void cleanup() {
    // The canvas goes while the test clock is still in place, the reverse of the order in init().
    area_.reset();
    clock_.reset();
    _timeline_tooltip_popup()->hide_now();
  }

  void construction_defaults() {
    QCOMPARE(canvas_->_zoom(), 5);
    QCOMPARE(canvas_->width(), 6296);
    QCOMPARE(canvas_->height(), 176);
    QCOMPARE(canvas_->language(), QStringLiteral("zh"));
    QVERIFY(canvas_->property("_no_card_drag").toBool());
    QVERIFY(canvas_->hasMouseTracking());
    // Out-of-range zooms are clamped: 40 gives the width of zoom 28 and -3 that of zoom 1. At 920
    // px the canvas is narrower than the 1600 px viewport, so the bar has nothing to scroll.
    canvas_->set_zoom(40);
    QCOMPARE(canvas_->width(), 37208);
    canvas_->set_zoom(-3);
    QCOMPARE(canvas_->width(), 920);
    QCOMPARE(area_->horizontalScrollBar()->maximum(), 0);
  }

  void zoom_one_has_no_month_labels_or_day_ticks() {
    // The x is looked up at each call because it changes with the zoom. The box is centred on 1
    // March and covers the row of month labels alone, below the year labels probed at y 4 to 15.
    const auto month_label_has_ink = [this](const QImage& img) {
      const int x = int(canvas_->_x_for_date(QDate(2025, 3, 1)));
      return has_ink(img, QRect(x - 10, 21, 20, 12));
    };
    // A plain Thursday of another year, not a festival: a short day tick from zoom 5 on.
    const QDate plain_day(2025, 3, 13);
    // One pixel row at the height of the day ticks, three columns wide because the tick's
    // fractional x may round to either side.
    const auto day_tick_has_ink = [&](const QImage& img) {
      const int x = int(canvas_->_x_for_date(plain_day));
      return has_ink(img, QRect(x - 1, 97, 3, 1));
    };
    canvas_->set_zoom(1);
    QImage img = render(canvas_);
    QVERIFY(!month_label_has_ink(img));
    QVERIFY(!day_tick_has_ink(img));
    // Year labels stand at every January even at zoom 1.
    QVERIFY(has_ink(img, QRect(int(canvas_->_x_for_date(QDate(2025, 1, 1))), 4, 20, 12)));
    canvas_->set_zoom(2);
    QVERIFY(month_label_has_ink(render(canvas_)));
    canvas_->set_zoom(4);
    QVERIFY(!day_tick_has_ink(render(canvas_)));
    canvas_->set_zoom(5);
    img = render(canvas_);
    QVERIFY(day_tick_has_ink(img));
    // The tick may land on the rounded column or the one before it; one of the two being close to
    // the tick colour is enough.
    const int x = int(std::lround(canvas_->_x_for_date(plain_day)));
    QVERIFY(distance(img.pixelColor(x, 97), QColor(0x30, 0x30, 0x30)) < 40 ||
            distance(img.pixelColor(x - 1, 97), QColor(0x30, 0x30, 0x30)) < 40);
  }

  void culled_strips_paint_the_same_as_one_paint() {
    QList<ScheduleEvent> events;
    // 134 events, one each third day, so that dots, labels and ticks fall across the strip borders
    // at both zooms.
    for (int i = -200; i <= 200; i += 3) events << make_event(QString::number(i), kToday.addDays(i).toString(Qt::ISODate));
    canvas_->set_events(events);
    // A pointer near a dot brings in the hover drawing and a swollen dot, which reach further
    // sideways than a resting one and would be cut off by culling that is too tight.
    send_mouse(canvas_, QEvent::MouseMove, QPointF(canvas_->_x_for_date(kToday.addDays(3)) + 4, 78));
    for (int zoom : {5, 28}) {
      canvas_->set_zoom(zoom);
      const int x0 = int(canvas_->_x_for_date(kToday)) - 1000;
      const QRect window(x0, 0, 2000, 176);
      QImage whole(window.size(), QImage::Format_ARGB32);
      whole.fill(Qt::black);
      canvas_->render(&whole, QPoint(), QRegion(window));
      QImage strips(window.size(), QImage::Format_ARGB32);
      strips.fill(Qt::black);
      // 173 does not divide 2000: eleven full strips and a last one of 97 px. Each is painted at
      // its own offset in the same image, so an item dropped because its anchor lies in the
      // neighbouring strip shows up as a difference.
      for (int left = 0; left < window.width(); left += 173) {
        const QRect strip(x0 + left, 0, std::min(173, window.width() - left), 176);
        canvas_->render(&strips, QPoint(left, 0), QRegion(strip));
      }
      QCOMPARE(strips, whole);
    }
  }

  void festival_colours_follow_a_new_month() {
    // 1 May 2028 lies beyond the range in April 2026 and at its end in May 2026.
    const QDate labour_day(2028, 5, 1);
    canvas_->set_zoom(28);
    // This paint in April gives the canvas the chance to keep festival colours for the old range;
    // the later paint in May must not use them.
    render(canvas_);
    // The old clock has to end before the new one is built. Plain assignment would construct the
    // new clock first and run the old one's destructor last, with the two overlapping.
    clock_.reset();
    clock_ = std::make_unique<ScopedTestClock>(QDateTime(QDate(2026, 5, 15), QTime(10, 0)));
    const QImage img = render(canvas_);
    // Looked up after the clock change, since the new month moves the axis and with it the date's
    // x.
    const int x = int(std::lround(canvas_->_x_for_date(labour_day)));
    int best = 1000;
    // The best of three columns, because a tick between two pixels shares its colour with its
    // neighbour.
    for (int dx = -1; dx <= 1; ++dx) best = std::min(best, distance(img.pixelColor(x + dx, 94), QColor(0xfb, 0x92, 0x3c)));
    QVERIFY2(best < 60, "the month tick takes the festival colour");
  }

  void wheel_zooms_inwards_notch_by_notch() {
    QSignalSpy spy(canvas_, &TimelineCanvas::zoom_changed);
    const QPointF at(canvas_->_x_for_date(kToday), 120);
    for (int i = 0; i < 16; ++i) QVERIFY(send_wheel(canvas_, at, QPoint(0, 120)));
    QList<int> seen;
    for (const QList<QVariant>& args : spy) seen << args.at(0).toInt();
    // Steps are of one up to 16, then two, then three, so that a notch stays noticeable at high
    // zoom. The sequence ends exactly on the limit, 28.
    QCOMPARE(seen, (QList<int>{6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 18, 20, 22, 25, 28}));
    QCOMPARE(canvas_->width(), 37208);
    // At the limit: accepted, no change, no signal.
    QVERIFY(send_wheel(canvas_, at, QPoint(0, 120)));
    QCOMPARE(spy.size(), 16);
    QCOMPARE(canvas_->_zoom(), 28);
  }

  void wheel_zooms_outwards_from_28() {
    canvas_->set_zoom(28);
    QSignalSpy spy(canvas_, &TimelineCanvas::zoom_changed);
    // One notch more than the 19 steps down to zoom 1; the last is at the limit and must add
    // nothing to the list.
    for (int i = 0; i < 20; ++i) send_wheel(canvas_, QPointF(300, 120), QPoint(0, -120));
    QList<int> seen;
    for (const QList<QVariant>& args : spy) seen << args.at(0).toInt();
    // The way out is not the way in reversed: it passes 19 and 17, where zooming in passed 20, 18
    // and 16.
    QList<int> expected = {25, 22, 19, 17, 15};
    for (int z = 14; z >= 1; --z) expected << z;
    QCOMPARE(seen, expected);
  }

  void wheel_deltas_data() {
    QTest::addColumn<QPoint>("angle");
    QTest::addColumn<QPoint>("pixel");
    QTest::addColumn<int>("expected");
    // Rows start from zoom 10. A whole notch is 120, so 240 gives two steps, while 30 with pixels
    // still gives one full step instead of being lost. Without an angle the sign of the vertical
    // pixels decides.
    QTest::newRow("two notches") << QPoint(0, 240) << QPoint() << 12;
    QTest::newRow("a touchpad's part of a notch") << QPoint(0, 30) << QPoint(0, 4) << 11;
    QTest::newRow("begin/end marker changes nothing") << QPoint() << QPoint() << 10;
    QTest::newRow("horizontal tilt keeps the zoom") << QPoint(120, 0) << QPoint() << 10;
    QTest::newRow("sideways with pixels keeps the zoom") << QPoint(-120, 0) << QPoint(-9, 0) << 10;
    QTest::newRow("pixels only, sideways, keep the zoom") << QPoint() << QPoint(6, 0) << 10;
    QTest::newRow("pixels only, downwards, zoom out") << QPoint() << QPoint(0, -6) << 9;
    QTest::newRow("pixels only, upwards, zoom in") << QPoint() << QPoint(0, 6) << 11;
  }
  void wheel_deltas() {
    QFETCH(QPoint, angle);
    QFETCH(QPoint, pixel);
    canvas_->set_zoom(10);
    QVERIFY(send_wheel(canvas_, QPointF(400, 100), angle, pixel));
    QTEST(canvas_->_zoom(), "expected");
  }

  void wheel_keeps_the_date_under_the_pointer() {
    QScrollBar* bar = area_->horizontalScrollBar();
    const int viewport_x = 700;
    // Puts today 700 px from the viewport's left edge, away from both ends of the range, where
    // clamping of the bar would break the anchoring.
    bar->setValue(int(canvas_->_x_for_date(kToday)) - viewport_x);
    for (int step = 0; step < 8; ++step) {
      // Five single notches in take the zoom from 5 to 10, then three double notches out take it
      // to 8, 6 and 4.
      const bool inwards = step < 5;
      const double mouse_x = bar->value() + viewport_x;
      const QDate under = canvas_->_date_from_x(mouse_x);
      QVERIFY(send_wheel(canvas_, QPointF(mouse_x, 120), QPoint(0, inwards ? 120 : -240)));
      const double new_mouse_x = bar->value() + viewport_x;
      const double day_px = canvas_->_x_for_date(under.addDays(1)) - canvas_->_x_for_date(under);
      // The pointer may be anywhere within the day it was matched to, hence half a day's width.
      // The extra pixel allows for the bar holding whole numbers.
      QVERIFY2(std::abs(canvas_->_x_for_date(under) - new_mouse_x) <= day_px / 2 + 1.0,
               qPrintable(QStringLiteral("zoom %1").arg(canvas_->_zoom())));
    }
  }

  void events_stack_and_share_one_bubble() {
    const QString date = QStringLiteral("2026-04-20");
    // The second event has the letter O in its date and does not parse, so four events give three
    // hits.
    canvas_->set_events({make_event("late", date, "#4ade80", "2026-03-02T00:00:00"),
                         make_event("bad", "2026-04-2O"),
                         make_event("early", date, "#F472B6", "2026-03-01T00:00:00"),
                         make_event("far", kToday.addYears(3).toString(Qt::ISODate))});
    render(canvas_);
    const auto& hits = canvas_->hit_list();
    QCOMPARE(int(hits.size()), 3);
    const double x = canvas_->_x_for_date(QDate(2026, 4, 20));
    // Events of one day stack upwards in steps of 16 px, in the order they were passed in.
    QCOMPARE(hits[0].square.center(), QPointF(x, 80));
    QCOMPARE(hits[1].square.center(), QPointF(x, 64));
    // The index refers to the list as given and counts the skipped event: "early" is the second
    // dot but third in the list, hence 2.
    QCOMPARE(hits[1].event_index, 2);
    // Three years on: the right end of the axis.
    QCOMPARE(hits[2].square.center().x(), double(canvas_->width() - 28));

    // Between the two dots, at 80 and 64. The bubble covers the whole day, and its sections go by
    // created_at, so "early" comes first although it is stacked above "late".
    send_mouse(canvas_, QEvent::MouseMove, QPointF(x, 74));
    TimelineTooltipPopup* bubble = _timeline_tooltip_popup();
    QVERIFY(bubble->isVisible());
    const QList<TooltipSection> sections = bubble->sections();
    QCOMPARE(sections.size(), 2);
    QCOMPARE(sections[0].title, QStringLiteral("Title early"));
    QCOMPARE(sections[1].title, QStringLiteral("Title late"));
    QCOMPARE(sections[0].color, QStringLiteral("#F472B6"));

    send_mouse(canvas_, QEvent::MouseMove, QPointF(x, 170));
    QVERIFY(!bubble->isVisible());
    send_mouse(canvas_, QEvent::MouseMove, QPointF(x, 74));
    QVERIFY(bubble->isVisible());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(canvas_, &leave);
    QVERIFY(!bubble->isVisible());
    QVERIFY(!canvas_->mouse_position());
  }

  void dot_swells_under_the_pointer() {
    const QDate date(2026, 4, 22);
    canvas_->set_events({make_event("a", date.toString(Qt::ISODate))});
    const QPointF centre(canvas_->_x_for_date(date), 80);
    send_mouse(canvas_, QEvent::MouseMove, centre);
    render(canvas_);
    // With the pointer on the centre the proximity is 1 and the radius is at its largest. The hit
    // square adds 4 px on each side of the dot, so its width is twice the radius plus 4.
    QCOMPARE(canvas_->hit_list()[0].square.width(), 2 * (DOT_R_MAX + 4));
    QCOMPARE(canvas_->_proximity_t(centre), 1.0);
    send_mouse(canvas_, QEvent::MouseMove, centre + QPointF(0, 45));
    render(canvas_);
    // At 45 px the proximity is 0.5, so r = 4.5 + 6.5 * 0.7071, about 9.10, and the square is
    // about 26.19 wide. The square root makes a dot grow quickly at first.
    const double r45 = 4.5 + 6.5 * std::sqrt(0.5);
    QVERIFY(std::abs(canvas_->hit_list()[0].square.width() - 2 * (r45 + 4)) < 1e-9);
  }

  void romance_is_a_heart_and_bad_colours_are_blue() {
    const QDate heart_day(2026, 4, 22);
    const QDate circle_day(2026, 5, 6);
    // Wide enough that dots two weeks apart do not reach into each other's probes.
    canvas_->set_zoom(12);
    canvas_->set_events({make_event("h", heart_day.toString(Qt::ISODate), "#F472B6"),
                         make_event("c", circle_day.toString(Qt::ISODate), "#F472B7"),
                         make_event("x", "2026-05-20", "red; image: url(x)")});
    const QColor pink(0xf4, 0x72, 0xb6);
    // Returns the colour at the centre and seven pixels above it. The pointer moves before the
    // paint, since the dot's size comes from the pointer position at that time.
    auto probe = [&](const QDate& d) {
      const double cx = canvas_->_x_for_date(d);
      // Beside the centre so the hover line stays clear of the probes; the dot swells to ~11 px.
      send_mouse(canvas_, QEvent::MouseMove, QPointF(cx + 3, 80));
      const QImage img = render(canvas_);
      const int x = int(std::floor(cx));
      return std::pair{img.pixelColor(x, 80), img.pixelColor(x, 80 - 7)};
    };
    const auto [heart_centre, heart_top] = probe(heart_day);
    QVERIFY(distance(heart_centre, pink) < 30);
    // Seven pixels above the centre lies inside a circle of 11 but above the heart's notch.
    QVERIFY(distance(heart_top, pink) > 150);
    const auto [circle_centre, circle_top] = probe(circle_day);
    QVERIFY(distance(circle_centre, QColor(0xf4, 0x72, 0xb7)) < 30);
    QVERIFY(distance(circle_top, QColor(0xf4, 0x72, 0xb7)) < 30);
    const auto [bad_centre, bad_top] = probe(QDate(2026, 5, 20));
    QVERIFY(distance(bad_centre, QColor(0x60, 0xa5, 0xfa)) < 30);
  }

  void dots_look_as_the_plain_fill_and_stroke_data() {
    QTest::addColumn<QString>("color");
    QTest::addColumn<QPointF>("mouse_offset");
    QTest::addColumn<int>("tolerance");
    // Far dots come from cached images placed to 1/32 px: their edges may differ a little.
    QTest::newRow("far circle") << "#4ade80" << QPointF(0, 95) << 12;
    QTest::newRow("far heart") << "#f472b6" << QPointF(0, 95) << 12;
    QTest::newRow("faint circle") << "#a78bfa" << QPointF(0, 87) << 3;
    // A near circle's glow is a disc of r + 1.5 under the dot; a wide stroke's outer rim is Qt's
    // offset-curve approximation of that circle, a shade apart on the faint antialiased rim.
    QTest::newRow("near circle") << "#4ade80" << QPointF(5, 3) << 10;
    QTest::newRow("near heart") << "#f472b6" << QPointF(-4, 2) << 3;
    QTest::newRow("bad colour") << "url(x)" << QPointF(2, 2) << 10;
  }
  void dots_look_as_the_plain_fill_and_stroke() {
    QFETCH(QString, color);
    QFETCH(QPointF, mouse_offset);
    QFETCH(int, tolerance);
    const QDate date(2026, 5, 3);
    const QPointF centre(canvas_->_x_for_date(date), 80);
    // The pointer is placed once and stays for both paints below, so the hover line is in both
    // images and only the dot can differ.
    send_mouse(canvas_, QEvent::MouseMove, centre + mouse_offset);
    canvas_->set_events({make_event("a", date.toString(Qt::ISODate), color)});
    const QImage drawn = render(canvas_);
    // The same canvas without the event serves as the background on which the expected dot is
    // drawn with plain QPainter calls.
    canvas_->set_events({});
    QImage expected = render(canvas_);
    {
      QPainter p(&expected);
      p.setRenderHint(QPainter::Antialiasing, true);
      const double t = canvas_->_proximity_t(centre);
      const double r = 4.5 + 6.5 * std::sqrt(t);
      const QColor fill = QColor::fromString(color).isValid() ? QColor::fromString(color) : QColor(0x60, 0xa5, 0xfa);
      QColor glow = fill;
      glow.setAlphaF(float(0.25 * t));
      // Above a proximity of 0.05 the dot has a translucent glow 3 px wide, half of it outside the
      // shape; below that, a thin lighter outline.
      p.setPen(t > 0.05 ? QPen(glow, 3.0) : QPen(fill.lighter(140), 1));
      p.setBrush(fill);
      if (color == QStringLiteral("#f472b6"))
        p.drawPath(TimelineCanvas::_make_heart_path(centre.x(), centre.y(), r));
      else
        p.drawEllipse(centre, r, r);
    }
    int worst = 0;
    // 16 px each way holds the largest dot, 11 px, together with 1.5 px of glow and the
    // antialiased rim.
    const QRect box = QRectF(centre - QPointF(16, 16), QSizeF(32, 32)).toRect();
    for (int y = box.top(); y <= box.bottom(); ++y)
      for (int x = box.left(); x <= box.right(); ++x) {
        const QColor a = drawn.pixelColor(x, y);
        const QColor b = expected.pixelColor(x, y);
        worst = std::max({worst, std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                          std::abs(a.blue() - b.blue())});
      }
    QVERIFY2(worst <= tolerance, qPrintable(QStringLiteral("largest channel difference %1").arg(worst)));
  }

  void left_press_on_a_dot_does_not_pan() {
    const QDate date = kToday.addDays(2);
    canvas_->set_events({make_event("a", date.toString(Qt::ISODate))});
    QScrollBar* bar = area_->horizontalScrollBar();
    bar->setValue(int(canvas_->_x_for_date(kToday)) - 800);
    const QPointF centre(canvas_->_x_for_date(date), 80);
    send_mouse(canvas_, QEvent::MouseMove, centre);
    render(canvas_);
    const int before = bar->value();
    // Off the centre but within the hit square, which reaches 15 px with the pointer on the dot.
    // The press is taken by the dot, so the following 150 px drag must leave the bar alone.
    send_mouse(canvas_, QEvent::MouseButtonPress, centre + QPointF(6, 6), Qt::LeftButton, Qt::LeftButton);
    QVERIFY(!canvas_->dragging());
    send_mouse(canvas_, QEvent::MouseMove, centre + QPointF(-150, 6), Qt::NoButton, Qt::LeftButton);
    send_mouse(canvas_, QEvent::MouseButtonRelease, centre + QPointF(-150, 6), Qt::LeftButton, Qt::NoButton);
    QCOMPARE(bar->value(), before);
  }

  void left_drag_elsewhere_pans() {
    QScrollBar* bar = area_->horizontalScrollBar();
    bar->setValue(2000);
    const QPointF start(2600, 150);
    send_mouse(canvas_, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    QVERIFY(canvas_->dragging());
    QCOMPARE(canvas_->cursor().shape(), Qt::ClosedHandCursor);
    // Canvas coordinates move with the scroll; the pan follows the global x.
    QMouseEvent move(QEvent::MouseMove, start, canvas_->mapToGlobal(start) + QPointF(-120, 0), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(canvas_, &move);
    // Dragging 120 px to the left pulls the later dates in, so the bar's value rises by the same
    // amount.
    QCOMPARE(bar->value(), 2120);
    // While panning, the canvas drops its pointer position, so no dot swells and no bubble opens
    // under the moving hand.
    QVERIFY(!canvas_->mouse_position());
    QVERIFY(!_timeline_tooltip_popup()->isVisible());
    // Beyond the range the bar stops at its end.
    QMouseEvent far(QEvent::MouseMove, start, canvas_->mapToGlobal(start) + QPointF(-90000, 0), Qt::NoButton,
                    Qt::LeftButton, Qt::NoModifier);
    // By now the canvas has scrolled, so start maps 120 px further left than at the press. With a
    // drag of 90000 px this makes no difference.
    QCoreApplication::sendEvent(canvas_, &far);
    QCOMPARE(bar->value(), bar->maximum());
    send_mouse(canvas_, QEvent::MouseButtonRelease, start, Qt::LeftButton, Qt::NoButton);
    QVERIFY(!canvas_->dragging());
    QCOMPARE(canvas_->cursor().shape(), Qt::OpenHandCursor);
  }

  void right_click_reports_the_date() {
    // At this zoom 1491 dates share a canvas of 920 px, so a day is narrower than a pixel. Finding
    // 4 July again needs the click's fractional x.
    canvas_->set_zoom(1);
    QSignalSpy spy(canvas_, &TimelineCanvas::date_right_clicked);
    send_mouse(canvas_, QEvent::MouseButtonPress, QPointF(5, 60), Qt::RightButton, Qt::RightButton);
    // The axis ends 28 px before the right edge, at 892, so 915 is in the margin. Clicks in the
    // margins report the first or last date of the range.
    send_mouse(canvas_, QEvent::MouseButtonPress, QPointF(915, 60), Qt::RightButton, Qt::RightButton);
    const double x = canvas_->_x_for_date(QDate(2026, 7, 4));
    send_mouse(canvas_, QEvent::MouseButtonPress, QPointF(x, 60), Qt::RightButton, Qt::RightButton);
    // Reported after the press handler has returned, in press order.
    QCOMPARE(spy.size(), 0);
    QTRY_COMPARE(spy.size(), 3);
    QCOMPARE(spy[0].at(0).toString(), QStringLiteral("2024-04-01"));
    QCOMPARE(spy[1].at(0).toString(), QStringLiteral("2028-04-30"));
    QCOMPARE(spy[2].at(0).toString(), QStringLiteral("2026-07-04"));
    QVERIFY(!canvas_->dragging());
  }
};

QTEST_MAIN(TestTimelineCanvas)
#include "tst_timeline_canvas.moc"
