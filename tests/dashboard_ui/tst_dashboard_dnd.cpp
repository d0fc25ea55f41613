/*
 * Drives drag-and-drop reordering of sortable rows and dashboard cards, and the drag handle,
 * without a real mouse drag. An executor set on the list or container runs where the blocking drag
 * would, and from inside it a test sends enter, move, drop or leave events with the drag's own
 * mime data or a foreign one. Emitting drag_requested on a row or card runs that executor and
 * returns when it has ended, so order, reports and payload can be checked right after. An entry
 * has to precede moves and drops, because the application passes those to the widget that accepted
 * it.
 */
#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include "dashboard/drag_order.h"
#include "dashboard_ui/dashboard_dnd.h"

using namespace varnok;

namespace {

class Row : public QLabel {
  Q_OBJECT
  Q_PROPERTY(QString sort_key READ sort_key CONSTANT)
 public:
  // The fixed height makes positions predictable: with 4 px between rows, three of them start at
  // 0, 44 and 88.
  explicit Row(const QString& key) : QLabel(key), key_(key) { setFixedHeight(40); }
  QString sort_key() const { return key_; }
 signals:
  void drag_requested();

 private:
  QString key_;
};

// Offers the two things add_card asks for, the drag_requested signal and the widget_id property.
// At 80 px high and 10 px apart, the second card starts at 90.
class Card : public QFrame {
  Q_OBJECT
  Q_PROPERTY(QString widget_id READ widget_id CONSTANT)
 public:
  explicit Card(const QString& id) : id_(id) { setFixedHeight(80); }
  QString widget_id() const { return id_; }
 signals:
  void drag_requested();

 private:
  QString id_;
};

// Has the signal but no widget_id, so add_card gets past its first check and fails on the second.
class SignalOnly : public QWidget {
  Q_OBJECT
 signals:
  void drag_requested();
};

// Drag events as the application delivers them: the widget that takes the entry gets the
// moves and the drop that follow.
bool send_drag(QEvent::Type type, QWidget* w, QPoint p, const QMimeData* mime) {
  // The result is whether the receiver accepted the event, which is how tests tell a refused
  // payload from one that was taken. The position is in the coordinates of w.
  if (type == QEvent::DragEnter) {
    QDragEnterEvent e(p, Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
    return e.isAccepted();
  }
  if (type == QEvent::DragMove) {
    QDragMoveEvent e(p, Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
    return e.isAccepted();
  }
  // Whatever is neither an entry nor a move is sent as a drop, so a leave has to go through
  // leave() instead.
  QDropEvent e(p, Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
  return e.isAccepted();
}

// A leave event has no position and no data. Sent instead of a drop, it lets a test end a drag as
// a cancel does.
void leave(QWidget* w) {
  QDragLeaveEvent e;
  QApplication::sendEvent(w, &e);
}

// The point is in the coordinates of w's parent, so it suits events sent to the list and not to
// the row itself. For a row 40 high at y 44 the integer centre is 63 and the result 67, which lies
// in the lower half and so puts the dragged row after w.
QPoint below_centre(QWidget* w, int dy = 4) { return {w->geometry().center().x(), w->geometry().center().y() + dy}; }

QStringList keys(const QList<QWidget*>& widgets) {
  QStringList out;
  // A row has only sort_key and a card only widget_id. The missing property reads as an empty
  // string, so joining the two gives the one key either kind has.
  for (QWidget* w : widgets) out << w->property("sort_key").toString() + w->property("widget_id").toString();
  return out;
}

struct ListFixture {
  // The group "g1" ends up in this list's drag payloads, and payloads naming another group are
  // refused. Tests that build a payload by hand must use the same name.
  ReorderableList list{QString::fromLatin1(kDashboardItemMime), QStringLiteral("g1")};
  QList<Row*> rows;
  // The list releases the rows it is given, so the pointers in rows dangle once clear_widgets has
  // run and deferred deletes are handled. Tests that go that far hold a QPointer.
  explicit ListFixture(const QStringList& names = {"a", "b", "c"}) {
    for (const QString& n : names) {
      rows << new Row(n);
      list.add_sortable_widget(rows.last());
    }
    // Sized to its hint and shown, the list gives the rows real geometry, which below_centre and
    // the position checks read.
    list.resize(200, list.sizeHint().height());
    list.show();
  }
};

}  // namespace

class TestDashboardDnd : public QObject {
  Q_OBJECT
 private slots:
  void contracts_are_checked_in_order() {
    CardContainer cards;
    QWidget plain;
    SignalOnly no_id;
    QLabel unsorted;
    // Runs f and returns the text of the std::invalid_argument it throws. No exception gives an
    // empty string, so a check that should have failed but passed shows up as a mismatch.
    auto message = [](auto&& f) {
      try {
        f();
      } catch (const std::invalid_argument& e) {
        return QString::fromUtf8(e.what());
      }
      return QString();
    };
    QCOMPARE(message([&] { cards.add_card(&plain); }), QStringLiteral("card 需要 drag_requested 信号"));
    plain.setProperty("widget_id", "x");  // the signal is still missing and is named first
    QCOMPARE(message([&] { cards.add_card(&plain); }), QStringLiteral("card 需要 drag_requested 信号"));
    QCOMPARE(message([&] { cards.add_card(&no_id); }), QStringLiteral("card 需要 widget_id 属性"));
    // The refused widgets live on the stack, so the container must not have kept them after
    // throwing.
    QVERIFY(cards.cards().isEmpty());

    ReorderableList list(QString::fromLatin1(kDashboardItemMime));
    QCOMPARE(message([&] { list.add_sortable_widget(&unsorted); }), QStringLiteral("sortable widget requires sort_key"));
    QVERIFY(list.widgets().isEmpty());
    // A dynamic sort_key will do, and a widget without drag_requested can still be moved.
    auto* dynamic = new QLabel(QStringLiteral("d"));
    // The key is an int here and comes back as "7", since keys are compared as text.
    dynamic->setProperty("sort_key", 7);
    list.add_sortable_widget(dynamic);
    QCOMPARE(keys(list.widgets()), QStringList{"7"});
    QVERIFY(dynamic->acceptDrops());
  }

  void one_widget_never_reports() {
    // With a single row there is no other place to go, so neither the move nor the drop, both far
    // below the row, may lead to a report.
    ListFixture f({"a"});
    QSignalSpy changed(&f.list, &ReorderableList::order_changed);
    f.list.set_drag_executor([&](QDrag* drag) {
      send_drag(QEvent::DragEnter, &f.list, QPoint(5, 5), drag->mimeData());
      send_drag(QEvent::DragMove, &f.list, QPoint(5, 500), drag->mimeData());
      send_drag(QEvent::Drop, &f.list, QPoint(5, 500), drag->mimeData());
    });
    emit f.rows[0]->drag_requested();
    QCOMPARE(changed.count(), 0);
  }

  void drag_moves_live_and_reports_at_the_end_data() {
    QTest::addColumn<QString>("drop_at");  // "" = cancelled (Escape), else the row whose lower half takes the drop
    QTest::addColumn<QStringList>("order");
    QTest::addColumn<int>("reports");
    // After the live move a already sits in b's old place, so dropping it there changes nothing
    // and only the end of the drag reports.
    QTest::newRow("drop in place after the move") << "b" << QStringList{"b", "a", "c"} << 1;
    // The drop puts a behind c and reports, then the end of the drag reports once more, as the
    // order is not the one it started with. Both reports carry b, c, a.
    QTest::newRow("drop moves it again") << "c" << QStringList{"b", "c", "a"} << 2;
    // A cancel does not bring the old order back: the live move stays and is reported once.
    QTest::newRow("cancelled after the move") << "" << QStringList{"b", "a", "c"} << 1;
  }
  void drag_moves_live_and_reports_at_the_end() {
    QFETCH(QString, drop_at);
    QFETCH(QStringList, order);
    QFETCH(int, reports);
    ListFixture f;
    Row* a = f.rows[0];
    Row* b = f.rows[1];
    Row* c = f.rows[2];
    const QRect b_before = b->geometry();
    QSignalSpy changed(&f.list, &ReorderableList::order_changed);
    QByteArray payload;
    int runs = 0;
    // A failed QVERIFY or QCOMPARE in here returns from the executor only, and the rest of the
    // test still runs.
    f.list.set_drag_executor([&](QDrag* drag) {
      ++runs;
      // The bytes are copied out because the mime data belongs to the QDrag, while the comparison
      // comes after the drag has ended.
      payload = drag->mimeData()->data(QString::fromLatin1(kDashboardItemMime));
      // A second request while this drag runs is ignored.
      emit b->drag_requested();
      const QMimeData* m = drag->mimeData();
      QVERIFY(send_drag(QEvent::DragEnter, &f.list, QPoint(5, 5), m));
      QVERIFY(send_drag(QEvent::DragMove, &f.list, below_centre(b), m));
      // Moved at once, without a report; the others slide from where they were.
      QCOMPARE(keys(f.list.widgets()), (QStringList{"b", "a", "c"}));
      QCOMPARE(changed.count(), 0);
      // The dragged row takes its new place at once, while b starts its slide from the old
      // position and reaches y 0 only later, which the last check of this test waits for.
      QCOMPARE(a->y(), b_before.y());
      QCOMPARE(b->pos(), b_before.topLeft());
      if (drop_at.isEmpty()) {
        leave(&f.list);
        return;
      }
      QWidget* onto = drop_at == "b" ? static_cast<QWidget*>(a) : c;  // a holds b's old place now
      QVERIFY(send_drag(QEvent::Drop, &f.list, below_centre(onto), m));
    });
    emit a->drag_requested();
    // One run proves that the nested request from b was dropped and not queued for later.
    QCOMPARE(runs, 1);
    QCOMPARE(payload, make_drag_payload(QStringLiteral("g1"), QStringLiteral("a")));
    QCOMPARE(keys(f.list.widgets()), order);
    QCOMPARE(changed.count(), reports);
    for (const QList<QVariant>& report : changed) QCOMPARE(report.at(0).toStringList(), order);
    QCOMPARE(f.list.dragged_widget(), nullptr);
    QTRY_COMPARE(b->y(), 0);  // slid into the first place
  }

  void drops_refused_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<QByteArray>("bytes");
    // The first two rows fail on content, a wrong group and an empty key. The array holds the
    // right values but is no object, and the last two carry a valid payload under a format the
    // list does not take.
    QTest::newRow("another list") << kDashboardItemMime << make_drag_payload("g2", "a");
    QTest::newRow("empty key") << kDashboardItemMime << make_drag_payload("g1", "");
    QTest::newRow("JSON array") << kDashboardItemMime << QByteArray("[\"g1\", \"a\"]");
    QTest::newRow("not JSON") << kDashboardItemMime << QByteArray("a");
    QTest::newRow("foreign format") << "text/plain" << make_drag_payload("g1", "a");
    QTest::newRow("group format") << kDashboardGroupMime << make_drag_payload("g1", "a");
  }
  void drops_refused() {
    QFETCH(QString, format);
    QFETCH(QByteArray, bytes);
    ListFixture f;
    QSignalSpy changed(&f.list, &ReorderableList::order_changed);
    QMimeData foreign;
    foreign.setData(format, bytes);
    // The list has a dragged row of its own while the foreign data arrives, so only the check of
    // the payload can be what refuses it.
    f.list.set_drag_executor([&](QDrag*) {
      // Over the list itself and over one of its rows (the list's event filter).
      for (QWidget* target : {static_cast<QWidget*>(&f.list), static_cast<QWidget*>(f.rows[2])}) {
        // A point for the list is in list coordinates, one for the row in the row's own, where 30
        // of 40 is the lower half.
        const QPoint p = target == &f.list ? below_centre(f.rows[2]) : QPoint(5, 30);
        QVERIFY(!send_drag(QEvent::DragEnter, target, p, &foreign));
        QVERIFY(!send_drag(QEvent::DragMove, target, p, &foreign));
        QVERIFY(!send_drag(QEvent::Drop, target, p, &foreign));
      }
    });
    emit f.rows[0]->drag_requested();
    QCOMPARE(keys(f.list.widgets()), (QStringList{"a", "b", "c"}));
    QCOMPARE(changed.count(), 0);
  }

  void events_over_a_row_reach_the_list() {
    ListFixture f;
    QSignalSpy changed(&f.list, &ReorderableList::order_changed);
    f.list.set_drag_executor([&](QDrag* drag) {
      Row* c = f.rows[2];
      QVERIFY(send_drag(QEvent::DragEnter, c, QPoint(5, 5), drag->mimeData()));
      // No move comes first, so the drop itself does the reordering: it reports once and the end
      // of the drag again, two in all.
      QVERIFY(send_drag(QEvent::Drop, c, QPoint(5, 30), drag->mimeData()));  // c's lower half
    });
    emit f.rows[0]->drag_requested();
    QCOMPARE(keys(f.list.widgets()), (QStringList{"b", "c", "a"}));
    QCOMPARE(changed.count(), 2);
  }

  void a_drop_without_a_drag_of_its_own_moves_nothing() {
    ListFixture f;
    QSignalSpy changed(&f.list, &ReorderableList::order_changed);
    QMimeData mime;
    mime.setData(QString::fromLatin1(kDashboardItemMime), make_drag_payload("g1", "a"));
    QVERIFY(send_drag(QEvent::DragEnter, &f.list, QPoint(5, 5), &mime));  // the payload passes
    // The drop is accepted as an event but finds no dragged row, so a payload naming an existing
    // key is not enough to move that row.
    QVERIFY(send_drag(QEvent::Drop, &f.list, below_centre(f.rows[2]), &mime));
    QCOMPARE(keys(f.list.widgets()), (QStringList{"a", "b", "c"}));
    QCOMPARE(changed.count(), 0);
  }

  void dragged_widget_is_dimmed_while_it_runs() {
    ListFixture f;
    Row* a = f.rows[0];
    QList<qreal> seen;
    f.list.set_drag_executor([&](QDrag*) {
      auto* effect = qobject_cast<QGraphicsOpacityEffect*>(a->graphicsEffect());
      // A missing effect is recorded as -1, which can't be mistaken for an opacity.
      seen << (effect ? effect->opacity() : -1.0);
    });
    // Several drags in a row show that the effect is made anew each time and removed at the end,
    // not left over or stacked.
    for (int i = 0; i < 3; ++i) {
      emit a->drag_requested();
      QCOMPARE(a->graphicsEffect(), nullptr);
    }
    QCOMPARE(seen, (QList<qreal>{0.28, 0.28, 0.28}));
    _set_drag_preview_state(a, false);  // not dimmed: nothing
    QCOMPARE(a->graphicsEffect(), nullptr);
    _set_drag_preview_state(a, true);
    QGraphicsEffect* first = a->graphicsEffect();
    _set_drag_preview_state(a, true);  // already dimmed: the same effect stays
    QCOMPARE(a->graphicsEffect(), first);
    _set_drag_preview_state(a, false);
    QCOMPARE(a->graphicsEffect(), nullptr);
  }

  void receiver_rebuilds_the_list_during_the_drop() {
    ListFixture f;
    QPointer<Row> old_a = f.rows[0];
    QList<QStringList> reports;
    // The drop emits this from inside the list's own event handler, so the list must cope with
    // losing its rows, the dragged one included, before the emit returns.
    connect(&f.list, &ReorderableList::order_changed, &f.list, [&](const QStringList& order) {
      reports << order;
      // The end of the drag reports again, now with x and y. Without this return that report would
      // rebuild the list a second time.
      if (reports.size() > 1) return;
      // The card stores the order and builds its rows anew, as after every change.
      f.list.clear_widgets();
      for (const QString& k : QStringList{"x", "y"}) f.list.add_sortable_widget(new Row(k));
    });
    f.list.set_drag_executor([&](QDrag* drag) {
      const QMimeData* m = drag->mimeData();
      send_drag(QEvent::DragEnter, &f.list, QPoint(5, 5), m);
      QVERIFY(send_drag(QEvent::Drop, &f.list, below_centre(f.rows[2]), m));
      QCOMPARE(keys(f.list.widgets()), (QStringList{"x", "y"}));
      QVERIFY(old_a);  // released only once control is back in the event loop
      QVERIFY(!old_a->isVisible());
      // Later events of the same drag find no dragged widget of the list's own.
      send_drag(QEvent::DragEnter, &f.list, QPoint(5, 5), m);
      send_drag(QEvent::DragMove, &f.list, QPoint(5, 2), m);
      leave(&f.list);
    });
    emit old_a->drag_requested();
    QCOMPARE(reports, (QList<QStringList>{{"b", "c", "a"}, {"x", "y"}}));
    QVERIFY(old_a);
    QCOMPARE(old_a->graphicsEffect(), nullptr);  // undimmed although it left the list
    // Deferred deletes are dispatched by hand, as no event loop runs here. The QPointer then turns
    // null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!old_a);
  }

  void widgets_added_after_a_move_go_last() {
    ListFixture f;
    f.list.set_drag_executor([&](QDrag* drag) {
      send_drag(QEvent::DragEnter, &f.list, QPoint(5, 5), drag->mimeData());
      QVERIFY(send_drag(QEvent::Drop, &f.list, below_centre(f.rows[2]), drag->mimeData()));
    });
    emit f.rows[0]->drag_requested();
    auto* d = new Row(QStringLiteral("d"));
    f.list.add_sortable_widget(d);
    // The list was sized for three rows and needs room for the fourth.
    f.list.resize(200, f.list.sizeHint().height());
    QCOMPARE(keys(f.list.widgets()), (QStringList{"b", "c", "a", "d"}));
    // Once the slide is over and the new row shows, the rows stand in that order, 4 px apart.
    QTRY_VERIFY(d->isVisible());
    // Each step is 40 px of row and 4 px of gap, so the fourth row starts at 3 * 44 = 132. The
    // QTRY checks run the event loop, which lets the slide finish.
    QTRY_COMPARE(d->y(), 132);
    QTRY_COMPARE(f.rows[0]->y(), 88);
    QTRY_COMPARE(f.rows[1]->y(), 0);
    QTRY_COMPARE(f.rows[2]->y(), 44);
  }

  void clear_widgets_releases_later() {
    ListFixture f;
    QSignalSpy changed(&f.list, &ReorderableList::order_changed);
    QPointer<Row> b = f.rows[1];
    f.list.clear_widgets();
    QVERIFY(f.list.widgets().isEmpty());
    QVERIFY(b);
    // The row still exists but is already cut off from the list, so a drop on it can't reach the
    // list in the meantime.
    QVERIFY(!b->acceptDrops());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!b);
    QCOMPARE(changed.count(), 0);
  }

  void cards_reorder() {
    CardContainer container;
    auto* top = new Card(QStringLiteral("top_metrics"));
    auto* frame = new Card(QStringLiteral("subscription"));
    container.add_card(top);
    container.add_card(frame);
    container.resize(400, 400);
    container.show();
    QCOMPARE(top->y(), 0);
    QCOMPARE(frame->y(), 90);  // 10 px apart, from the top
    QSignalSpy changed(&container, &CardContainer::order_changed);
    QByteArray payload;
    bool foreign_refused = false;
    container.set_drag_executor([&](QDrag* drag) {
      payload = drag->mimeData()->data(QString::fromLatin1(kDashboardCardMime));
      QMimeData foreign;
      foreign.setData(QStringLiteral("application/x-top-metric-card"), "x");
      foreign_refused = !send_drag(QEvent::DragEnter, &container, QPoint(5, 5), &foreign);
      QVERIFY(send_drag(QEvent::DragEnter, &container, QPoint(5, 5), drag->mimeData()));
      // The first card spans 0 to 79, so y 10 is in its upper half and the dragged card goes
      // before it. The drop at the same point then changes nothing more, hence a single report.
      QVERIFY(send_drag(QEvent::DragMove, &container, QPoint(5, 10), drag->mimeData()));
      QVERIFY(send_drag(QEvent::Drop, &container, QPoint(5, 10), drag->mimeData()));
    });
    emit frame->drag_requested();
    QVERIFY(foreign_refused);
    // A card's payload is the bare widget_id, without the group that rows put into theirs.
    QCOMPARE(payload, QByteArray("subscription"));
    QCOMPARE(keys(container.cards()), (QStringList{"subscription", "top_metrics"}));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toStringList(), (QStringList{"subscription", "top_metrics"}));

    // Without a drag of its own the container takes no drop.
    QMimeData mime;
    mime.setData(QString::fromLatin1(kDashboardCardMime), "top_metrics");
    QVERIFY(send_drag(QEvent::DragEnter, &container, QPoint(5, 5), &mime));
    // Unlike the list, which accepts such a drop and moves nothing, the container refuses it.
    QVERIFY(!send_drag(QEvent::Drop, &container, QPoint(5, 300), &mime));
    QCOMPARE(changed.count(), 1);
  }

  void handle_requests_after_the_start_drag_distance() {
    DragHandle handle;
    QCOMPARE(handle.text(), QStringLiteral("⠿"));
    QCOMPARE(handle.toolTip(), QStringLiteral("拖拽排序"));
    QCOMPARE(handle.cursor().shape(), Qt::SizeAllCursor);
    QSignalSpy requested(&handle, &DragHandle::drag_requested);
    const int d = QApplication::startDragDistance();
    auto mouse = [&](QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons) {
      QMouseEvent e(type, QPointF(p), QPointF(handle.mapToGlobal(p)), button, buttons, Qt::NoModifier);
      QApplication::sendEvent(&handle, &e);
    };
    mouse(QEvent::MouseButtonPress, QPoint(2, 2), Qt::LeftButton, Qt::LeftButton);
    // One pixel short of the start distance, measured from the press at x 2, does not count as a
    // drag yet. The next move covers exactly that distance and does.
    mouse(QEvent::MouseMove, QPoint(2 + d - 1, 2), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(requested.count(), 0);
    mouse(QEvent::MouseMove, QPoint(2 + d, 2), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(requested.count(), 1);
    // With no button held, even a move three times as far asks for nothing.
    mouse(QEvent::MouseMove, QPoint(2 + 3 * d, 2), Qt::NoButton, Qt::NoButton);
    QCOMPARE(requested.count(), 1);
  }
};

QTEST_MAIN(TestDashboardDnd)
#include "tst_dashboard_dnd.moc"
