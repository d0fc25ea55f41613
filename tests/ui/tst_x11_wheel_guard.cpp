// On a scrolling page a combo or spin box takes the wheel only with the focus; without it the
// page scrolls. Outside a scroll area the toolkit's behaviour stays. Real wheel turns from a
// second X client: only those are handed on to the parents.
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest>

#include "support/x11_peer.h"
#include "ui/wheel_guard.h"

using namespace varnok;

namespace {

// One notch down over the middle of `over` (X button 5).
void turn_wheel(QWidget* over) {
  static test::X11Peer peer;
  QVERIFY(peer.ok());
  const QPoint at = over->mapToGlobal(QPoint(over->width() / 2, over->height() / 2));
  peer.move_pointer(at.x(), at.y());
  QTest::qWait(50);
  peer.button(5, true);
  peer.button(5, false);
  QTest::qWait(150);
}

struct Page {
  QScrollArea area;
  QWidget* body = new QWidget();
  QComboBox* combo = new QComboBox(body);
  QSpinBox* spin = new QSpinBox(body);

  Page() {
    auto* layout = new QVBoxLayout(body);
    for (int i = 0; i < 5; ++i) combo->addItem(QString::number(i));
    spin->setRange(0, 100);
    layout->addWidget(combo);
    layout->addWidget(spin);
    layout->addSpacing(2000);
    area.setWidget(body);
    area.setWidgetResizable(true);
    area.resize(300, 200);
    area.show();
  }
};

}  // namespace

class TestWheelGuard : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { install_wheel_guard(); }

  void unfocused_box_scrolls_the_page_data() {
    QTest::addColumn<bool>("spin");
    QTest::newRow("combo") << false;
    QTest::newRow("spin") << true;
  }
  void unfocused_box_scrolls_the_page() {
    QFETCH(bool, spin);
    Page page;
    QVERIFY(QTest::qWaitForWindowExposed(&page.area));
    QWidget* box = spin ? static_cast<QWidget*>(page.spin) : page.combo;
    turn_wheel(box);
    QCOMPARE(page.combo->currentIndex(), 0);
    QCOMPARE(page.spin->value(), 0);
    QVERIFY(page.area.verticalScrollBar()->value() > 0);
    // The wheel gave it no focus either.
    QVERIFY(!box->hasFocus());
  }

  void focused_box_takes_the_wheel() {
    Page page;
    QVERIFY(QTest::qWaitForWindowExposed(&page.area));
    page.area.activateWindow();
    page.combo->setFocus();
    QTRY_VERIFY(page.combo->hasFocus());
    turn_wheel(page.combo);
    QCOMPARE(page.combo->currentIndex(), 1);
    QCOMPARE(page.area.verticalScrollBar()->value(), 0);
  }

  void box_outside_a_scroll_area_keeps_the_wheel() {
    QComboBox combo;
    for (int i = 0; i < 5; ++i) combo.addItem(QString::number(i));
    combo.show();
    QVERIFY(QTest::qWaitForWindowExposed(&combo));
    turn_wheel(&combo);
    QCOMPARE(combo.currentIndex(), 1);
  }
};

QTEST_MAIN(TestWheelGuard)
#include "tst_x11_wheel_guard.moc"
