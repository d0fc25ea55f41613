/*
 * Tests two hover windows, an HTML popup beside a row and a bubble above a timeline point, along
 * with the functions that place them. The placement functions are checked with plain numbers and
 * no window; the later tests show the real windows and read back their position, size, opacity and
 * text. Both windows exist once per process and keep their state between calls, so cleanup() hides
 * them before the next test starts. Owners matter too: a popup must vanish with the widget it was
 * last shown for.
 */
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>

#include "ui/hover_popups.h"
#include "ui/popup_placement.h"

using namespace varnok;

namespace {
// An invented screen, so that the expected positions don't depend on the machine's display.
const QRect kArea(0, 0, 1600, 1000);  // right() is 1599, bottom() 999
}

// The choice of macro is part of these tests. QCOMPARE and QVERIFY look at the state at once,
// before a fade can advance, while the QTRY forms keep the event loop running until the value
// arrives or time runs out.
class TestHoverPopups : public QObject {
  Q_OBJECT
 private slots:
  // Qt Test calls this after each test function and each data row, also after a failed one, so a
  // popup left open or half faded doesn't leak into the next.
  void cleanup() {
    _subrow_info_popup()->hide_now();
    _timeline_tooltip_popup()->hide_now();
  }

  // The popup goes 12 px to the right of the anchor: 100 + 12 = 112. Vertically it is centred but
  // never starts above the anchor: (60 - 21) / 2 = 19.5 gives 19, while (30 - 50) / 2 = -10
  // becomes 0.
  void instant_anchor_offset_data() {
    QTest::addColumn<QSize>("anchor");
    QTest::addColumn<QSize>("popup");
    QTest::addColumn<QPoint>("expected");
    QTest::newRow("popup taller: level with the top") << QSize(100, 30) << QSize(200, 50) << QPoint(112, 0);
    QTest::newRow("anchor taller: centred, half pixel dropped") << QSize(100, 60) << QSize(200, 21) << QPoint(112, 19);
  }
  void instant_anchor_offset() {
    QFETCH(QSize, anchor);
    QFETCH(QSize, popup);
    QFETCH(QPoint, expected);
    QCOMPARE(instant_popup_anchor_offset(anchor, popup), expected);
  }

  // The popup stays at the anchor point if it fits, and is otherwise pushed to 8 px inside the
  // screen. The owner's position and width count only when the popup is too wide for that.
  void instant_position_data() {
    QTest::addColumn<QPoint>("anchor");
    QTest::addColumn<QSize>("popup");
    QTest::addColumn<QPoint>("owner");
    QTest::addColumn<int>("owner_width");
    QTest::addColumn<QPoint>("expected");
    QTest::newRow("room beside the anchor") << QPoint(500, 300) << QSize(200, 50) << QPoint(300, 290) << 188
                                            << QPoint(500, 300);
    // Right side 8 px inside: 1391 + 200 = 1591 = right() - 8.
    QTest::newRow("right edge") << QPoint(1500, 300) << QSize(200, 50) << QPoint(1300, 290) << 188
                                << QPoint(1391, 300);
    QTest::newRow("above the top") << QPoint(500, 2) << QSize(200, 50) << QPoint(300, 0) << 188 << QPoint(500, 8);
    // The same sum as at the right edge, with the height: 941 + 50 = 991 = bottom() - 8.
    QTest::newRow("below the bottom") << QPoint(500, 990) << QSize(200, 50) << QPoint(300, 980) << 188
                                      << QPoint(500, 941);
    // Pushing left would give 1599 - 8 - 1590 = 1, inside the 8 px margin. So x is taken from the
    // owner's right side instead, less the popup's width and 12 px: 1000 + 1700 - 1590 - 12 =
    // 1098.
    QTest::newRow("too wide: near the owner's top right") << QPoint(1500, 300) << QSize(1590, 50)
                                                          << QPoint(1000, 290) << 1700 << QPoint(1098, 300);
    // Here the owner's right side gives 0 + 300 - 1590 - 12 = -1302, so the left margin of 8 takes
    // over.
    QTest::newRow("too wide, owner at the left: 8 px from the edge") << QPoint(1500, 300) << QSize(1590, 50)
                                                                     << QPoint(0, 290) << 300 << QPoint(8, 300);
  }
  void instant_position() {
    QFETCH(QPoint, anchor);
    QFETCH(QSize, popup);
    QFETCH(QPoint, owner);
    QFETCH(int, owner_width);
    QFETCH(QPoint, expected);
    QCOMPARE(instant_popup_position({.anchor_point = anchor,
                                     .popup_size = popup,
                                     .area = kArea,
                                     .owner_origin = owner,
                                     .owner_width = owner_width}),
             expected);
    // Without any screen the popup goes to the anchor point unchanged.
    QCOMPARE(instant_popup_position({.anchor_point = anchor,
                                     .popup_size = popup,
                                     .area = std::nullopt,
                                     .owner_origin = owner,
                                     .owner_width = owner_width}),
             anchor);
  }

  void bubble_position_data() {
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QPoint>("anchor");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<double>("arrow");
    const QSize size(268, 100);
    Q_UNUSED(size);
    // The bubble is centred on the anchor and ends 14 px above it: x = 800 - 134 = 666, y = 500 -
    // 14 - 100 = 386. The arrow's x is measured from the bubble's left side, 800 - 666 = 134.
    QTest::newRow("centred above") << kArea << QPoint(800, 500) << QRect(666, 386, 268, 100) << 134.0;
    // Centring gives x = -132, raised to the margin of 6. The arrow would then sit at 2 - 6 = -4,
    // but it keeps at least 18 px from either side of the bubble.
    QTest::newRow("left edge") << kArea << QPoint(2, 500) << QRect(6, 386, 268, 100) << 18.0;
    // The largest x is 1599 - 6 - 268 = 1325. The arrow would be at 273 and is held at 268 - 18 =
    // 250.
    QTest::newRow("right edge") << kArea << QPoint(1598, 500) << QRect(1325, 386, 268, 100) << 250.0;
    // There is no flip to below the anchor: y = 40 - 114 = -74 just becomes 6.
    QTest::newRow("top: covers the anchor") << kArea << QPoint(800, 40) << QRect(666, 6, 268, 100) << 134.0;
    QTest::newRow("second screen, left edge") << QRect(1600, 0, 1200, 900) << QPoint(1610, 500)
                                              << QRect(1606, 386, 268, 100) << 18.0;
    // The right bound is 199 - 6 - 268 = -75, which contradicts the left bound of 6. The left one
    // is applied last, so the start of the text stays visible.
    QTest::newRow("narrow screen: left bound wins") << QRect(0, 0, 200, 900) << QPoint(100, 500)
                                                    << QRect(6, 386, 268, 100) << 94.0;
  }
  void bubble_position() {
    QFETCH(QRect, area);
    QFETCH(QPoint, anchor);
    QFETCH(QRect, geometry);
    QFETCH(double, arrow);
    const BubblePlacement placed = bubble_placement(anchor, QSize(268, 100), area);
    QCOMPARE(placed.geometry, geometry);
    QCOMPARE(placed.arrow_x, arrow);
  }

  void windows_are_single_and_pass_input_through() {
    // Each accessor must return the same window every time, since callers show and hide through
    // separate calls.
    QCOMPARE(_subrow_info_popup(), _subrow_info_popup());
    QCOMPARE(_timeline_tooltip_popup(), _timeline_tooltip_popup());
    for (QWidget* w : {static_cast<QWidget*>(_subrow_info_popup()), static_cast<QWidget*>(_timeline_tooltip_popup())}) {
      QVERIFY(w->isWindow());
      // With no parent, the window isn't destroyed along with the row it describes.
      QCOMPARE(w->parentWidget(), nullptr);
      QCOMPARE(w->windowType(), Qt::ToolTip);
      QVERIFY(w->windowFlags().testFlag(Qt::FramelessWindowHint));
      QVERIFY(w->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
      // A popup that took mouse input could pull the hover away from the row beneath it, which
      // would hide the popup and start the cycle again.
      QVERIFY(w->windowFlags().testFlag(Qt::WindowTransparentForInput));
      QVERIFY(w->testAttribute(Qt::WA_ShowWithoutActivating));
      QVERIFY(w->testAttribute(Qt::WA_TransparentForMouseEvents));
    }
    QVERIFY(_timeline_tooltip_popup()->testAttribute(Qt::WA_TranslucentBackground));
    QCOMPARE(_subrow_info_popup()->objectName(), QStringLiteral("InstantInfoPopup"));
  }

  void instant_popup_beside_the_anchor() {
    QWidget owner;
    // Near the top left of the screen there is room on the right, so the position is the plain
    // anchor offset with no edge correction.
    owner.setGeometry(40, 60, 200, 40);
    auto* name = new QLabel(QStringLiteral("Name"), &owner);
    name->setGeometry(10, 5, 80, 30);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    InstantInfoPopup* popup = _subrow_info_popup();
    popup->show_html(&owner, name, QStringLiteral("  <b>Rent</b><br>monthly  "));
    QVERIFY(popup->isVisible());
    // Blanks around the HTML are trimmed; the markup itself is kept as passed.
    QCOMPARE(popup->text(), QStringLiteral("<b>Rent</b><br>monthly"));
    // The popup's size is read after show_html because it depends on the text just set.
    const QPoint expected = name->mapToGlobal(instant_popup_anchor_offset(name->size(), popup->size()));
    QCOMPARE(popup->pos(), expected);
    // The fade-in starts from transparent and needs the event loop, which has not run since the
    // call.
    QCOMPARE(popup->opacity(), 0.0);
    QTRY_COMPARE(popup->opacity(), 1.0);
  }

  void instant_popup_fades_data() {
    QTest::addColumn<bool>("mid_fade_in");
    QTest::newRow("blank text while shown") << false;
    QTest::newRow("blank text during the fade-in") << true;
  }
  // Blank text means there is nothing to show, so the popup disappears at once, without a
  // fade-out. This must hold during a fade-in too, where an animation left running would go on
  // changing the opacity of a hidden window.
  void instant_popup_fades() {
    QFETCH(bool, mid_fade_in);
    QWidget owner;
    owner.resize(200, 40);
    owner.show();
    InstantInfoPopup* popup = _subrow_info_popup();
    popup->show_html(&owner, &owner, QStringLiteral("first"));
    if (!mid_fade_in) QTRY_COMPARE(popup->opacity(), 1.0);
    popup->show_html(&owner, &owner, QStringLiteral(" \t "));
    QVERIFY(!popup->isVisible());
    QCOMPARE(popup->opacity(), 0.0);
    QVERIFY(!popup->hiding());
  }

  // Moving from row to row calls hide_animated() and then show_html() in quick succession. The
  // fade-out of the first row must be stopped by the second call, or its end would hide the text
  // that has just been shown.
  void next_row_cancels_the_fade_out() {
    QWidget first, second;
    first.resize(200, 40);
    second.resize(200, 40);
    first.show();
    second.show();
    InstantInfoPopup* popup = _subrow_info_popup();
    popup->hide_animated();  // hidden: nothing happens
    QVERIFY(!popup->isVisible());
    QVERIFY(!popup->hiding());

    popup->show_html(&first, &first, QStringLiteral("first"));
    QTRY_COMPARE(popup->opacity(), 1.0);
    popup->hide_animated();
    QVERIFY(popup->hiding());
    popup->show_html(&second, &second, QStringLiteral("second"));
    QVERIFY(!popup->hiding());
    QCOMPARE(popup->opacity(), 0.0);  // fades in from transparent, not from where the fade-out was
    QTRY_COMPARE(popup->opacity(), 1.0);
    // Checked once the fade-in is complete, to show that the cancelled fade-out didn't hide the
    // window in the meantime.
    QVERIFY(popup->isVisible());

    popup->hide_animated();
    QTRY_VERIFY(!popup->isVisible());
    // The flag is cleared when the fade-out ends, not only when a new text interrupts it.
    QVERIFY(!popup->hiding());
  }

  // A rebuild deletes the row a popup shows for: the popup goes with it, whatever it was doing.
  void popups_hide_when_their_owner_goes_data() {
    QTest::addColumn<bool>("fading_out");
    QTest::newRow("shown") << false;
    QTest::newRow("fading out") << true;
  }
  void popups_hide_when_their_owner_goes() {
    QFETCH(bool, fading_out);
    InstantInfoPopup* popup = _subrow_info_popup();
    TimelineTooltipPopup* bubble = _timeline_tooltip_popup();
    // On the heap so that the test can delete it midway; the label is its child and goes with it.
    auto* row = new QWidget;
    row->resize(200, 40);
    row->show();
    auto* name = new QLabel(QStringLiteral("Rent"), row);
    popup->show_html(row, name, QStringLiteral("notes"));
    bubble->show_group(row, QPoint(400, 300), {{"Trip", "2025-05-01", "", ""}});
    QVERIFY(popup->isVisible());
    QVERIFY(bubble->isVisible());
    if (fading_out) popup->hide_animated();
    delete row;
    // No events are processed between the delete and these checks, so the hiding has to happen
    // during the owner's destruction.
    QVERIFY(!popup->isVisible());
    QVERIFY(!popup->hiding());
    QVERIFY(!bubble->isVisible());

    // Only the owner of the moment counts: an earlier owner's end hides nothing.
    QWidget first, second;
    first.show();
    second.show();
    popup->show_html(&first, &first, QStringLiteral("first"));
    popup->show_html(&second, &second, QStringLiteral("second"));
    {
      QWidget gone;
      popup->show_html(&gone, &gone, QStringLiteral("gone"));
      // Takes the popup over from gone before the block ends. The destruction of gone must then
      // leave it alone, so showing for a new owner has to drop the tie to the old one.
      popup->show_html(&second, &second, QStringLiteral("second again"));
    }
    QVERIFY(popup->isVisible());
    QCOMPARE(popup->text(), QStringLiteral("second again"));
  }

  // The box is 28 px wider than its text column. Short texts get a column of 240 (268 - 28) and a
  // long detail wraps at 340 (368 - 28), but a title may widen the column further, up to the
  // screen's margins.
  void bubble_size_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<int>("width");  // -1: the title's width + 28
    QTest::newRow("short texts") << "Trip" << "Two days" << 268;
    QTest::newRow("long detail wraps at 340") << "Trip" << QString(80, QLatin1Char('w')) << 368;
    QTest::newRow("long title widens the box") << QString(40, QLatin1Char('W')) << "x" << -1;
    // -2: the screen's width less 6 px on each side.
    QTest::newRow("title wider than the screen wraps") << QString(300, QLatin1Char('W')) << "x" << -2;
  }
  void bubble_size() {
    QFETCH(QString, title);
    QFETCH(QString, detail);
    QFETCH(int, width);
    // Worked out at run time because text widths depend on the fonts installed. The font here must
    // match the one the bubble uses for titles.
    if (width == -1)
      width = QFontMetrics(QFont(QStringLiteral("Segoe UI"), 12, QFont::Bold)).horizontalAdvance(title) + 28;
    if (width == -2) width = QGuiApplication::primaryScreen()->availableGeometry().width() - 12;
    TimelineTooltipPopup* bubble = _timeline_tooltip_popup();
    bubble->show_group(nullptr, QPoint(400, 300), {{title, QStringLiteral("2025-05-01"), detail, QString()}});
    QCOMPARE(bubble->width(), width);
    // Measuring again must agree with the window's size, or the text would be laid out for a box
    // other than the one painted.
    QCOMPARE(bubble->_measure_size(), bubble->size());
  }

  void bubble_sections_and_hiding() {
    TimelineTooltipPopup* bubble = _timeline_tooltip_popup();
    const TooltipSection a{"Trip", "2025-05-01", "", "#4ade80"};
    const TooltipSection b{"Dinner", "2025-05-01 19:00", "Book a table", ""};
    bubble->show_group(nullptr, QPoint(400, 300), {a});
    const int one = bubble->height();
    bubble->show_group(nullptr, QPoint(400, 300), {a, b});
    QVERIFY(bubble->isVisible());
    QCOMPARE(bubble->sections().size(), 2);
    QVERIFY(bubble->height() > 2 * one - 12);  // second section, its detail and 12 px between
    // QRect's bottom() is the last row inside, so one is added to get the edge: it lies at 286, 14
    // px above the anchor.
    QCOMPARE(bubble->geometry().bottom() + 1, 300 - 14);
    QCOMPARE(bubble->arrow_x(), 400.0 - bubble->x());
    QVERIFY(!bubble->grab().isNull());  // paints without markup or crash

    // An empty group hides a bubble that is already showing.
    bubble->show_group(nullptr, QPoint(400, 300), {});
    QVERIFY(!bubble->isVisible());
  }

  // A day of hundreds of events: the bubble keeps within its screen, 6 px from the top and the
  // bottom, and shows the sections that fit whole, every text inside its box.
  void busy_day_bubble_stays_on_the_screen_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("all_shown");
    QTest::newRow("three") << 3 << true;
    QTest::newRow("eight") << 8 << true;
    QTest::newRow("three hundred and twenty-three") << 323 << false;
  }
  void busy_day_bubble_stays_on_the_screen() {
    QFETCH(int, count);
    QFETCH(bool, all_shown);
    QList<TooltipSection> sections;
    for (int i = 0; i < count; ++i) {
      sections << TooltipSection{QStringLiteral("Event %1").arg(i), QStringLiteral("2026-12-27  ·  Today"),
                                 i % 4 == 0 ? QStringLiteral("Detail of event %1").arg(i) : QString(), "#60a5fa"};
    }
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The group's topmost dot is far above the screen: the bubble starts at its top.
    const QPoint anchor(area.center().x(), area.top() + (count > 100 ? -4000 : area.height() - 40));
    TimelineTooltipPopup* bubble = _timeline_tooltip_popup();
    bubble->show_group(nullptr, anchor, sections);
    QVERIFY(bubble->isVisible());
    // sections() keeps the full list even when only part of it is drawn; shown_sections() tells
    // how many are.
    QCOMPARE(bubble->sections().size(), count);
    QVERIFY2(bubble->geometry().top() >= area.top() + 6, qPrintable(QString::number(bubble->geometry().top())));
    QVERIFY2(bubble->geometry().bottom() <= area.bottom() - 6, qPrintable(QString::number(bubble->height())));
    QCOMPARE(bubble->_measure_size(), bubble->size());
    // Comparing two truths checks both cases in one line: everything shown for 3 and 8, something
    // left out for 323.
    QCOMPARE(bubble->shown_sections() == count, all_shown);
    QVERIFY(bubble->shown_sections() >= 1);
    if (!all_shown) {
      // One section more would not fit.
      QList<TooltipSection> more = sections.mid(0, bubble->shown_sections() + 1);
      // Saved first, because the next show_group() replaces the count.
      const qsizetype shown = bubble->shown_sections();
      bubble->show_group(nullptr, QPoint(anchor.x() + 1, anchor.y()), more);
      QCOMPARE(bubble->shown_sections(), shown);
    }
    // No text reaches the box's last 6 px: they hold only the bubble's fill and border.
    const QImage image = bubble->grab().toImage();
    // The box ends 10 px above the window's lower edge, so its last rows are counted from there.
    const int box_bottom = bubble->height() - 10;
    const QColor fill(0x1e, 0x1e, 0x1e);
    // The last row is left out because of the border, and 14 px are skipped on both sides for the
    // same reason.
    for (int y = box_bottom - 6; y < box_bottom - 1; ++y) {
      for (int x = 14; x < image.width() - 14; ++x) {
        const QColor c = image.pixelColor(x, y);
        // Differences are summed over the three channels to allow for slight blending. With the
        // fill at 30 each, a pixel of 33, 33, 33 differs by 9 and passes, while 34, 34, 34 reaches
        // 12 and counts as text.
        QVERIFY2(qAbs(c.red() - fill.red()) + qAbs(c.green() - fill.green()) + qAbs(c.blue() - fill.blue()) < 12,
                 qPrintable(QStringLiteral("text at %1,%2").arg(x).arg(y)));
      }
    }
  }
};

QTEST_MAIN(TestHoverPopups)
#include "tst_hover_popups.moc"
