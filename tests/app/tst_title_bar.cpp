/*
 * Checks the arithmetic behind a frameless window with tables of points and rectangles, then draws
 * the title bar's icons and drives a real title bar with the mouse. The geometry functions get all
 * they need as arguments, so those tests open no window. The last test shows a bar and listens
 * with signal spies: user clicks must be reported by signals, while state set from code must
 * change the buttons silently.
 */
#include <QtTest>
#include <QPushButton>
#include <QSignalSpy>

#include "app/frameless_resize.h"
#include "app/title_bar.h"
#include "ui/window_style.h"

using namespace varnok;

class TestTitleBar : public QObject {
  Q_OBJECT

 private slots:
  // The resize band is 6 pixels wide: 0 to 5 on the left and top, and the last six on the right
  // and bottom, so 794 to 799 for a width of 800. The rows take the pixels on both sides of each
  // limit; code 0 means no edge.
  void hit_test_data() {
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<int>("code");
    const int w = 800, h = 600;
    QTest::newRow("top-left") << QPoint(0, 0) << 13;
    QTest::newRow("top-right") << QPoint(w - 1, 0) << 14;
    QTest::newRow("bottom-left") << QPoint(0, h - 1) << 16;
    QTest::newRow("bottom-right") << QPoint(w - 1, h - 1) << 17;
    QTest::newRow("left x=5") << QPoint(5, h / 2) << 10;
    QTest::newRow("right x=w-6") << QPoint(w - 6, h / 2) << 11;
    QTest::newRow("top y=5") << QPoint(w / 2, 5) << 12;
    QTest::newRow("bottom y=h-6") << QPoint(w / 2, h - 6) << 15;
    QTest::newRow("inside x=6") << QPoint(6, h / 2) << 0;
    QTest::newRow("inside x=w-7") << QPoint(w - 7, h / 2) << 0;
    QTest::newRow("inside y=6") << QPoint(w / 2, 6) << 0;
    QTest::newRow("corner band x=5 y=h-6") << QPoint(5, h - 6) << 16;
  }
  void hit_test() {
    QFETCH(QPoint, pos);
    QFETCH(int, code);
    // The size must match w and h in the data function, from which the rows compute their points.
    QCOMPARE(hit_test_code(resize_edges_at(pos, QSize(800, 600), 6)), code);
  }

  void clamp_formula_data() {
    QTest::addColumn<QPoint>("proposed");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("result");
    // Work area 0,0 1920x1040.
    QTest::newRow("inside") << QPoint(100, 100) << QSize(800, 600) << QPoint(100, 100);
    // The right edge would be at 1500 + 800 = 2300, so x becomes 1920 - 800 = 1120.
    QTest::newRow("past right") << QPoint(1500, 100) << QSize(800, 600) << QPoint(1120, 100);
    QTest::newRow("past bottom-left") << QPoint(-50, 900) << QSize(800, 600) << QPoint(0, 440);
    QTest::newRow("above") << QPoint(10, -30) << QSize(800, 600) << QPoint(10, 0);
    // Both limits cannot hold for a window larger than the area; the top-left corner wins over the
    // far edges.
    QTest::newRow("larger than area") << QPoint(300, 300) << QSize(2000, 1200) << QPoint(0, 0);
  }
  void clamp_formula() {
    QFETCH(QPoint, proposed);
    QFETCH(QSize, size);
    QFETCH(QPoint, result);
    QCOMPARE(clamp_top_left_to_area(proposed, size, QRect(0, 0, 1920, 1040)), result);
  }

  void manual_resize_geometry_data() {
    QTest::addColumn<int>("edges");
    QTest::addColumn<QPoint>("delta");
    QTest::addColumn<QRect>("result");
    const QRect start(100, 100, 800, 700);
    // The vertical 10 is ignored, because the delta acts on the dragged edges alone.
    QTest::newRow("right grows") << int(Qt::RightEdge) << QPoint(50, 10) << QRect(100, 100, 850, 700);
    QTest::newRow("bottom-right") << int(Qt::RightEdge | Qt::BottomEdge) << QPoint(-20, 30) << QRect(100, 100, 780, 730);
    QTest::newRow("left keeps right edge") << int(Qt::LeftEdge) << QPoint(-40, 0) << QRect(60, 100, 840, 700);
    // A height of 700 - 500 = 200 is raised to 560. The bottom edge stays at 800, so y is 800 -
    // 560 = 240 and not the 600 that the mouse asks for.
    QTest::newRow("top shrinks to minimum") << int(Qt::TopEdge) << QPoint(0, 500) << QRect(100, 240, 800, 560);
    // The right edge stays at 900, so x stops at 900 - 640 = 260, while the top edge still follows
    // its own delta to 90.
    QTest::newRow("left shrinks to minimum") << int(Qt::LeftEdge | Qt::TopEdge) << QPoint(400, -10)
                                             << QRect(260, 90, 640, 710);
    QTest::newRow("right below minimum") << int(Qt::RightEdge) << QPoint(-300, 0) << QRect(100, 100, 640, 700);
  }
  void manual_resize_geometry() {
    QFETCH(int, edges);
    QFETCH(QPoint, delta);
    QFETCH(QRect, result);
    QCOMPARE(resized_geometry(QRect(100, 100, 800, 700), Qt::Edges(edges), delta, QSize(640, 560)), result);
  }

  void flat_icons() {
    for (const char* name : {"refresh", "gear", "min", "max", "close", "clock", "money", "dashboard", "pin"}) {
      const QIcon icon = _make_flat_icon(18, QColor("#c4c4c4"), name);
      // At a pixel ratio of 4 the image has 72 by 72 device pixels for a logical size of 18 by 18.
      const QPixmap pm = icon.pixmap(QSize(18, 18), 4.0);
      QCOMPARE(pm.deviceIndependentSize().toSize(), QSize(18, 18));
      const QImage img = pm.toImage();
      bool painted = false;
      for (int y = 0; y < img.height() && !painted; ++y)
        for (int x = 0; x < img.width() && !painted; ++x) painted = qAlpha(img.pixel(x, y)) > 0;
      QVERIFY2(painted, name);
    }
    // An unknown name gives a fully transparent image of the normal size, 14 * 4 = 56 pixels a
    // side, instead of a null one.
    const QImage blank = _make_flat_icon(14, Qt::white, "nope").pixmap(QSize(14, 14), 4.0).toImage();
    QCOMPARE(blank.size(), QSize(56, 56));
    for (int y = 0; y < blank.height(); ++y)
      for (int x = 0; x < blank.width(); ++x) QCOMPARE(qAlpha(blank.pixel(x, y)), 0);
  }

  void buttons_and_signals() {
    TitleBar bar;
    bar.setStyleSheet(WINDOW_STYLESHEET);
    bar.resize(800, 44);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    QCOMPARE(bar.objectName(), QStringLiteral("TitleBar"));
    QCOMPARE(bar.tab_rate_button->size(), QSize(48, 30));
    QCOMPARE(bar.close_button->size(), QSize(30, 30));
    QCOMPARE(bar.tab_clock_button->iconSize(), QSize(16, 16));
    QCOMPARE(bar.pin_button->iconSize(), QSize(18, 18));

    QSignalSpy tabs(&bar, &TitleBar::tab_changed);
    QSignalSpy pins(&bar, &TitleBar::stay_on_top_toggled);
    QSignalSpy maxes(&bar, &TitleBar::maximize_requested);
    bar.set_active_tab("dashboard");
    QVERIFY(bar.tab_dashboard_button->isChecked());
    // An unknown tab name selects the rate tab, so one tab is still checked.
    bar.set_active_tab("bogus");
    QVERIFY(bar.tab_rate_button->isChecked());
    bar.set_stay_on_top(true);
    QVERIFY(bar.pin_button->isChecked());
    // The spies were attached before the setters ran, so a signal sent by a setter would be
    // counted here.
    QCOMPARE(tabs.count(), 0);
    QCOMPARE(pins.count(), 0);

    QTest::mouseClick(bar.tab_clock_button, Qt::LeftButton);
    QTest::mouseClick(bar.tab_dashboard_button, Qt::LeftButton);
    QCOMPARE(tabs.count(), 2);
    QCOMPARE(tabs.at(0).at(0).toString(), QStringLiteral("clock"));
    QCOMPARE(tabs.at(1).at(0).toString(), QStringLiteral("dashboard"));
    QTest::mouseClick(bar.pin_button, Qt::LeftButton);
    QCOMPARE(pins.count(), 1);
    // The pin was switched on by set_stay_on_top above, so this click switches it off.
    QCOMPARE(pins.at(0).at(0).toBool(), false);

    QTest::mouseDClick(&bar, Qt::LeftButton, {}, QPoint(300, 20));
    QCOMPARE(maxes.count(), 1);
    // The count stays at 1, as a right double-click must not ask for maximizing.
    QTest::mouseDClick(&bar, Qt::RightButton, {}, QPoint(300, 20));
    QCOMPARE(maxes.count(), 1);
    QSignalSpy closes(&bar, &TitleBar::close_requested);
    QTest::mouseClick(bar.close_button, Qt::LeftButton);
    QCOMPARE(closes.count(), 1);
  }
};

QTEST_MAIN(TestTitleBar)
#include "tst_title_bar.moc"
