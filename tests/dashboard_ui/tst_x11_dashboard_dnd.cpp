// Real pointer drags through the toolkit's drag loop on an X server: the list moves live, a
// receiver may rebuild it during the drop, and Escape keeps the order reached.
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>

#include <X11/keysym.h>

#include "dashboard/drag_order.h"
#include "dashboard_ui/dashboard_dnd.h"
#include "support/x11_peer.h"

using namespace varnok;

namespace {

// An item row with the grip the cards use.
class Row : public QFrame {
  Q_OBJECT
  Q_PROPERTY(QString sort_key READ sort_key CONSTANT)
 public:
  explicit Row(const QString& key) : key_(key) {
    setFixedHeight(40);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 0, 4, 0);
    handle_ = new DragHandle(this);
    layout->addWidget(handle_);
    layout->addWidget(new QLabel(key, this), 1);
    connect(handle_, &DragHandle::drag_requested, this, &Row::drag_requested);
  }
  QString sort_key() const { return key_; }
  QPoint grip() const { return handle_->mapToGlobal(handle_->rect().center()); }
 signals:
  void drag_requested();

 private:
  QString key_;
  DragHandle* handle_;
};

// Runs its steps one after another from a timer, so they go on inside the drag's own event
// loop; a step returns false to be tried again on the next tick.
class Script : public QObject {
 public:
  explicit Script(QList<std::function<bool()>> steps) : steps_(std::move(steps)) {
    connect(&timer_, &QTimer::timeout, this, [this] {
      while (next_ < steps_.size() && steps_[next_]()) ++next_;
      if (next_ == steps_.size()) timer_.stop();
    });
    timer_.start(10);
  }
  bool done() const { return next_ == steps_.size(); }
  qsizetype step() const { return next_; }

 private:
  QList<std::function<bool()>> steps_;
  qsizetype next_ = 0;
  QTimer timer_;
};

QStringList keys(const ReorderableList& list) {
  QStringList out;
  for (QWidget* w : list.widgets()) out << w->property("sort_key").toString();
  return out;
}

struct Scene {
  QWidget window;
  ReorderableList* list;
  QList<QPointer<Row>> rows;
  Scene() {
    window.setGeometry(200, 150, 300, 500);
    auto* layout = new QVBoxLayout(&window);
    list = new ReorderableList(QString::fromLatin1(kDashboardItemMime), QStringLiteral("g1"));
    layout->addWidget(list);
    layout->addStretch(1);
    for (const char* k : {"a", "b", "c"}) {
      rows << new Row(QString::fromLatin1(k));
      list->add_sortable_widget(rows.last());
    }
    window.show();
    window.activateWindow();
  }
  QPoint global_in_list(int y) const { return list->mapToGlobal(QPoint(list->width() / 2, y)); }
};

}  // namespace

class TestX11DashboardDnd : public QObject {
  Q_OBJECT

  // Presses a's grip and moves until the list runs a drag of a, then below b's centre.
  static QList<std::function<bool()>> start_and_move_below_b(test::X11Peer& peer, Scene& s) {
    const QPoint grip = s.rows[0]->grip();
    const QPoint below_b = s.global_in_list(s.rows[1]->geometry().center().y() + 5);
    return {
        [&peer, grip] { return peer.move_pointer(grip.x(), grip.y()), true; },
        [&peer] { return peer.button(1, true), true; },
        [&peer, grip] { return peer.move_pointer(grip.x(), grip.y() + 6), true; },
        [&peer, grip] { return peer.move_pointer(grip.x(), grip.y() + 14), true; },
        [&s] { return s.list->dragged_widget() == s.rows[0].data(); },
        [&peer, grip, below_b] { return peer.move_pointer(grip.x(), (grip.y() + below_b.y()) / 2), true; },
        [&peer, grip, below_b] { return peer.move_pointer(grip.x(), below_b.y()), true; },
        [&s] { return keys(*s.list) == QStringList{"b", "a", "c"}; },
    };
  }

 private slots:
  void initTestCase() { QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb")); }

  void drop_whose_receiver_rebuilds_the_list() {
    test::X11Peer peer;
    QVERIFY(peer.ok());
    Scene s;
    QVERIFY(QTest::qWaitForWindowExposed(&s.window));
    QList<QStringList> reports;
    QList<QPointer<Row>> rebuilt;
    connect(s.list, &ReorderableList::order_changed, s.list, [&](const QStringList& order) {
      reports << order;
      // As the cost card does: store the order, then build the rows anew in it.
      s.list->clear_widgets();
      for (const QString& k : order) {
        rebuilt << new Row(k);
        s.list->add_sortable_widget(rebuilt.last());
      }
    });
    QList<std::function<bool()>> steps = start_and_move_below_b(peer, s);
    steps.append({
        // Wait for the slide to end, then let b grow past the pointer, so that the drop itself
        // moves a once more and reports from inside the drag loop.
        [&s] { return s.rows[1]->y() == 0; },
        [&s] { return s.rows[1]->setFixedHeight(160), true; },
        [&s] { return s.rows[1]->height() == 160; },
        [&peer] { return peer.button(1, false), true; },
        [&s, &rebuilt] { return s.list->dragged_widget() == nullptr && !rebuilt.isEmpty(); },
    });
    Script script(steps);
    QTRY_VERIFY_WITH_TIMEOUT(script.done(), 10000);
    QCOMPARE(reports, (QList<QStringList>{{"a", "b", "c"}}));  // from the drop; the end sees no change
    QCOMPARE(keys(*s.list), (QStringList{"a", "b", "c"}));
    QTRY_VERIFY(!s.rows[0] && !s.rows[1] && !s.rows[2]);  // released by deferred deletion
    for (const QPointer<Row>& r : rebuilt) QVERIFY(r && r->graphicsEffect() == nullptr);
  }

  void escape_keeps_the_order_reached() {
    test::X11Peer peer;
    QVERIFY(peer.ok());
    Scene s;
    QVERIFY(QTest::qWaitForWindowExposed(&s.window));
    QTRY_VERIFY(s.window.isActiveWindow());
    QSignalSpy changed(s.list, &ReorderableList::order_changed);
    QList<std::function<bool()>> steps = start_and_move_below_b(peer, s);
    steps.append({
        [&peer] { return peer.key(XK_Escape, true), true; },
        [&peer] { return peer.key(XK_Escape, false), true; },
        [&s] { return s.list->dragged_widget() == nullptr; },
        [&peer] { return peer.button(1, false), true; },
    });
    Script script(steps);
    QTRY_VERIFY_WITH_TIMEOUT(script.done(), 10000);
    QCOMPARE(keys(*s.list), (QStringList{"b", "a", "c"}));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toStringList(), (QStringList{"b", "a", "c"}));
    QCOMPARE(s.rows[0]->graphicsEffect(), nullptr);
  }
};

QTEST_MAIN(TestX11DashboardDnd)
#include "tst_x11_dashboard_dnd.moc"
