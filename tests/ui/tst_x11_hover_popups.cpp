// Under a real X server the hover windows must stay inactive and let clicks through to the
// widget beneath them.
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include "support/x11_peer.h"
#include "ui/hover_popups.h"

using namespace varnok;

// Each popup is laid over a button and clicked through by a separate X client, so the server
// itself decides which window gets the click.
class TestX11HoverPopups : public QObject {
  Q_OBJECT

  struct Scene {
    QWidget window;
    QLabel* anchor;
    QPushButton* below;
    Scene() {
      window.setGeometry(100, 100, 500, 300);
      anchor = new QLabel(QStringLiteral("Rent"), &window);
      anchor->setGeometry(20, 100, 100, 30);
      below = new QPushButton(QStringLiteral("below"), &window);
      below->setGeometry(200, 80, 200, 120);
      window.show();
      window.activateWindow();
    }
    // Mapped at the time of the call, because a window manager may place the window elsewhere. At
    // the position asked for, the centre is (399, 239): 100 + 200 + 99 across and 100 + 80 + 59
    // down.
    QPoint below_centre() const { return below->mapToGlobal(below->rect().center()); }
  };

  // Clicks at `at` through the peer and checks that `below` got it and `popup` never took focus.
  static void click_through(Scene& s, QWidget* popup, QPoint at) {
    // A failed check returns from this helper only, so the caller still goes on to hide its popup.
    test::X11Peer peer;
    QVERIFY(peer.ok());
    // Without this overlap the click would reach the button even if the popup swallowed input.
    QVERIFY(popup->geometry().contains(at));
    QSignalSpy clicked(s.below, &QPushButton::clicked);
    peer.click(at.x(), at.y());
    // The click comes back through the X server and the event loop, hence the wait.
    QTRY_COMPARE(clicked.count(), 1);
    QVERIFY(!popup->isActiveWindow());
    QVERIFY(QGuiApplication::focusWindow() != popup->windowHandle());
    QVERIFY(QGuiApplication::focusWindow() == nullptr || QGuiApplication::focusWindow() == s.window.windowHandle());
  }

 private slots:
  void initTestCase() { QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb")); }

  // The baseline: with nothing on top the peer's click arrives, so a failure in the other tests
  // points to the popup.
  void click_reaches_the_button_without_popups() {
    Scene s;
    QVERIFY(QTest::qWaitForWindowExposed(&s.window));
    test::X11Peer peer;
    QSignalSpy clicked(s.below, &QPushButton::clicked);
    peer.click(s.below_centre().x(), s.below_centre().y());
    QTRY_COMPARE(clicked.count(), 1);
  }

  void instant_popup_lets_clicks_through() {
    Scene s;
    QVERIFY(QTest::qWaitForWindowExposed(&s.window));
    InstantInfoPopup* popup = _subrow_info_popup();
    popup->show_html(&s.window, s.anchor, QStringLiteral("<b>Rent</b><br>due on the 1st of every month"));
    QVERIFY(QTest::qWaitForWindowExposed(popup));
    // Centres the popup on the button; one of 200 x 60 goes 100 left of and 30 above the button's
    // centre.
    popup->move(s.below_centre() - QPoint(popup->width() / 2, popup->height() / 2));
    QTRY_VERIFY(popup->geometry().contains(s.below_centre()));
    click_through(s, popup, s.below_centre());
    popup->hide_now();
  }

  void bubble_lets_clicks_through() {
    Scene s;
    QVERIFY(QTest::qWaitForWindowExposed(&s.window));
    TimelineTooltipPopup* bubble = _timeline_tooltip_popup();
    const QList<TooltipSection> sections{{"Trip", "2025-05-01", "Two days by the sea", "#4ade80"}};
    // Shown once first because the anchor below is worked out from the bubble's height, which must
    // be read with these sections in it.
    bubble->show_group(nullptr, s.below_centre(), sections);
    // Put the bubble's middle on the button: the arrow's tip sits 14 px above the anchor.
    const QPoint anchor = s.below_centre() + QPoint(0, bubble->height() / 2 + 14);
    // With a height of 80 the anchor lies 40 + 14 = 54 px under the button's centre, so the tip is
    // 40 px under it and the bubble's middle falls on the centre.
    bubble->show_group(nullptr, anchor, sections);
    QVERIFY(QTest::qWaitForWindowExposed(bubble));
    click_through(s, bubble, s.below_centre());
    bubble->hide_now();
  }
};

QTEST_MAIN(TestX11HoverPopups)
#include "tst_x11_hover_popups.moc"
