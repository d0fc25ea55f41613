/*
 * Checks when a press and move on a card start a drag, and when they must not. Each test builds a
 * fresh Card, sends it synthetic mouse events and reads calls, which the proxy's callback raises.
 * A drag needs a left press on a passive part of the card, then a move of at least the start-drag
 * distance with the button still held. It fires once per press, so the order of press, move and
 * release is what each test varies.
 */
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "dashboard_ui/card_drag_proxy.h"
#include "ui/searchable_picker.h"

using namespace varnok;

namespace {

// Delivered like the window system does: filters first, then up the parents while ignored.
void send_mouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons) {
  // The position is in w's own coordinates, and the global one is derived from it so that both
  // agree.
  QMouseEvent e(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

struct Card {
  QWidget card;
  // The child pointers do not own anything: the widgets are children of card and are destroyed
  // with it.
  QLabel* title;
  QLineEdit* edit;
  QPushButton* button;
  SearchableCurrencyPicker* picker;
  QWidget* canvas;
  int calls = 0;
  Card() {
    auto* layout = new QVBoxLayout(&card);
    title = new QLabel(QStringLiteral("Rates"), &card);
    edit = new QLineEdit(&card);
    button = new QPushButton(QStringLiteral("Refresh"), &card);
    picker = new SearchableCurrencyPicker(true, &card);
    canvas = new QWidget(&card);
    canvas->setProperty("_no_card_drag", true);
    canvas->setMinimumHeight(40);
    for (QWidget* w : {static_cast<QWidget*>(title), static_cast<QWidget*>(edit), static_cast<QWidget*>(button),
                       static_cast<QWidget*>(picker), canvas})
      layout->addWidget(w);
    // The proxy is created once the children and the property are in place; the test for widgets
    // added later depends on this order. The callback captures this, so a Card has to stay where
    // it was built.
    new CardDragProxy(&card, [this] { ++calls; });
    card.resize(300, 300);
    card.show();
  }
};

}  // namespace

class TestCardDragProxy : public QObject {
  Q_OBJECT
 private slots:
  void drag_from_the_body_data() {
    QTest::addColumn<int>("distance");
    QTest::addColumn<int>("calls");
    const int d = QApplication::startDragDistance();
    // The two rows sit on either side of the threshold: the exact distance already counts.
    QTest::newRow("start-drag distance") << d << 1;
    QTest::newRow("one short") << d - 1 << 0;
  }
  void drag_from_the_body() {
    QFETCH(int, distance);
    QFETCH(int, calls);
    Card c;
    const QPoint at(5, 5);
    send_mouse(c.title, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    // Split across both axes: the distance is Manhattan.
    const QPoint to = at + QPoint(distance / 2, distance - distance / 2);
    // With a threshold of 10 the rows move 5 + 5 = 10 and 4 + 5 = 9. A straight-line distance
    // would be about 7 and would not fire in the first row.
    send_mouse(c.title, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    QCOMPARE(c.calls, calls);
    // A short move leaves the proxy armed; one that has fired stays quiet until the next press.
    send_mouse(c.title, QEvent::MouseMove, to + QPoint(distance * 3 + 1, 0), Qt::NoButton, Qt::LeftButton);
    // In the short row the move before this one fires, in the other row the first move did, so
    // both end with one call.
    send_mouse(c.title, QEvent::MouseMove, to + QPoint(distance * 6 + 2, 0), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(c.calls, 1);  // at most once per press
  }

  void controls_never_start_a_drag_data() {
    QTest::addColumn<QString>("which");
    QTest::newRow("line edit") << "edit";
    QTest::newRow("button") << "button";
    QTest::newRow("picker") << "picker";
    QTest::newRow("label inside the picker") << "picker label";
    QTest::newRow("_no_card_drag") << "canvas";
  }
  void controls_never_start_a_drag() {
    QFETCH(QString, which);
    Card c;
    // The casts give the branches a common pointer type. The name "picker label" matches no branch
    // and ends in the lookup of a label inside the picker.
    QWidget* target = which == "edit"     ? static_cast<QWidget*>(c.edit)
                      : which == "button" ? static_cast<QWidget*>(c.button)
                      : which == "picker" ? static_cast<QWidget*>(c.picker)
                      : which == "canvas" ? c.canvas
                                          : c.picker->findChild<QLabel*>();
    QVERIFY(target);
    const int d = QApplication::startDragDistance();
    send_mouse(target, QEvent::MouseButtonPress, QPoint(3, 3), Qt::LeftButton, Qt::LeftButton);
    // Four times the threshold, so distance cannot be the reason why nothing fires.
    send_mouse(target, QEvent::MouseMove, QPoint(3 + 4 * d, 3), Qt::NoButton, Qt::LeftButton);
    send_mouse(target, QEvent::MouseButtonRelease, QPoint(3 + 4 * d, 3), Qt::LeftButton, Qt::NoButton);
    QCOMPARE(c.calls, 0);
  }

  void no_drag_without_a_held_left_button() {
    Card c;
    const int d = QApplication::startDragDistance();
    // Press, release, then a move with no button.
    send_mouse(c.title, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton);
    send_mouse(c.title, QEvent::MouseButtonRelease, QPoint(5, 5), Qt::LeftButton, Qt::NoButton);
    send_mouse(c.title, QEvent::MouseMove, QPoint(5 + 4 * d, 5), Qt::NoButton, Qt::NoButton);
    // A release disarms even when the left button is still reported held afterwards.
    send_mouse(c.title, QEvent::MouseMove, QPoint(5 + 8 * d, 5), Qt::NoButton, Qt::LeftButton);
    // The right button never arms.
    send_mouse(c.title, QEvent::MouseButtonPress, QPoint(5, 5), Qt::RightButton, Qt::RightButton);
    send_mouse(c.title, QEvent::MouseMove, QPoint(5 + 4 * d, 5), Qt::NoButton, Qt::RightButton);
    // One card goes through all the sequences above, so a single drag in any of them shows here.
    QCOMPARE(c.calls, 0);
  }

  void widgets_added_later_drag_through_their_parent() {
    Card c;
    auto* late = new QLabel(QStringLiteral("added later"), &c.card);
    late->setGeometry(10, 250, 100, 20);
    late->show();
    const int d = QApplication::startDragDistance();
    // The label was not there when the proxy was made. A plain label ignores the press, so Qt
    // passes it on to the card, where (3, 3) becomes (13, 253); the distance between press and
    // move stays the same.
    send_mouse(late, QEvent::MouseButtonPress, QPoint(3, 3), Qt::LeftButton, Qt::LeftButton);
    send_mouse(late, QEvent::MouseMove, QPoint(3 + d, 3), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(c.calls, 1);
  }
};

QTEST_MAIN(TestCardDragProxy)
#include "tst_card_drag_proxy.moc"
