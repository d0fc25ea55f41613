/*
 * Exercises drag-and-drop reordering without a real mouse drag: an executor given to the container
 * takes the place of running the QDrag and sends the enter and drop events itself. Emitting a
 * row's drag_requested starts the chain, the container hands over its QDrag, and the drop ends in
 * order_changed. All of this happens inside the emit, so the results can be checked right after
 * it.
 */
#include <QDrag>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

#include "ui/reorderable_list.h"

using namespace varnok;

namespace {
// A row has to carry the drag_requested signal; add_row_widget() throws std::invalid_argument for
// a plain QLabel.
class Row : public QLabel {
  Q_OBJECT
 public:
  explicit Row(const QString& name) : QLabel(name) { setFixedHeight(40); }
 signals:
  void drag_requested(Row* row);
};
}  // namespace

class TestReorderableList : public QObject {
  Q_OBJECT
 private slots:
  void drop_positions_data() {
    QTest::addColumn<int>("dragged");
    QTest::addColumn<int>("onto");
    QTest::addColumn<bool>("lower_half");
    QTest::addColumn<QString>("expected");
    // With B lifted out, ACD remains: the upper half of D inserts before it (ACBD), the lower half
    // after it (ACDB).
    QTest::newRow("B onto upper D") << 1 << 3 << false << "ACBD";
    QTest::newRow("B onto lower D") << 1 << 3 << true << "ACDB";
    QTest::newRow("B onto upper A") << 1 << 0 << false << "BACD";
    // Dropping a row on itself keeps ABCD, yet order_changed is still expected once.
    QTest::newRow("B onto lower B") << 1 << 1 << true << "ABCD";
    QTest::newRow("D onto upper A") << 3 << 0 << false << "DABC";
  }
  void drop_positions() {
    QFETCH(int, dragged);
    QFETCH(int, onto);
    QFETCH(bool, lower_half);
    QFETCH(QString, expected);

    ReorderableVBoxContainer box("application/x-test-row", [](QWidget* w) {
      return static_cast<QLabel*>(w)->text().toUtf8();
    });
    QList<Row*> rows;
    for (const char* n : {"A", "B", "C", "D"}) {
      rows.append(new Row(QString::fromLatin1(n)));
      box.add_row_widget(rows.last());
    }
    box.resize(200, 400);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));

    QByteArray payload;
    box.set_drag_executor([&](QDrag* drag) {
      payload = drag->mimeData()->data("application/x-test-row");
      const QRect g = rows[onto]->geometry();
      // QRect::bottom() is top + height - 1, so in a 40-pixel row these points lie at offsets 2
      // and 37, one on each side of the middle.
      const QPoint p(g.center().x(), lower_half ? g.bottom() - 2 : g.top() + 2);
      // The application routes a drop only to the widget that took the drag's enter event.
      QDragEnterEvent enter(p, Qt::MoveAction, drag->mimeData(), Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(&box, &enter);
      QDropEvent drop(p, Qt::MoveAction, drag->mimeData(), Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(&box, &drop);
    });
    QSignalSpy changed(&box, &ReorderableVBoxContainer::order_changed);
    emit rows[dragged]->drag_requested(rows[dragged]);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(payload, rows[dragged]->text().toUtf8());
    QString order;
    for (QWidget* w : box.rows()) order += static_cast<QLabel*>(w)->text();
    QCOMPARE(order, expected);
  }

  void foreign_drop_and_bad_rows() {
    ReorderableVBoxContainer box("application/x-test-row", nullptr);
    auto* a = new Row("A");
    box.add_row_widget(a);
    QSignalSpy changed(&box, &ReorderableVBoxContainer::order_changed);
    QMimeData mime;
    mime.setData("application/x-test-row", "A");
    QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&box, &enter);
    QDropEvent drop(QPoint(5, 5), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&box, &drop);  // no drag of ours under way
    QCOMPARE(changed.count(), 0);

    QLabel plain("x");
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, box.add_row_widget(&plain));
    // Removal leaves the row without a parent, so it belongs to the caller again, who has to
    // delete it.
    box.remove_row_widget(a);
    QVERIFY(box.rows().isEmpty());
    QCOMPARE(a->parent(), nullptr);
    delete a;
  }
};

QTEST_MAIN(TestReorderableList)
#include "tst_reorderable_list.moc"
