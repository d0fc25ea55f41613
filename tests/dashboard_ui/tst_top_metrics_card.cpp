/*
 * Checks the dashboard's grid of three cards through its public state and its layout: which cell
 * each card lands in, how the order list is normalised, and what a drag and drop does to it. Each
 * test builds its own grid. Drops are simulated by replacing the drag executor, so the grid's own
 * drag start, enter and drop handling run without a pointer. Tests that drop first show the grid
 * at a fixed size, because the drop point is taken from card geometry.
 */
#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

#include "dashboard_ui/mini_rate_card.h"
#include "dashboard_ui/server_monitor_card.h"
#include "dashboard_ui/timeline_schedule_card.h"
#include "dashboard_ui/top_metrics_card.h"

using namespace varnok;

namespace {

struct Cell {
  int row = -1;
  int column = -1;
  int column_span = 0;
  bool operator==(const Cell&) const = default;
};

// A card missing from the layout gives the default Cell (-1, -1, 0), so comparing with Cell{}
// asserts absence. The row span is read only because getItemPosition needs somewhere to put it.
Cell cell_of(TopMetricsCard& grid, QWidget* card) {
  const int index = grid.grid_layout()->indexOf(card);
  if (index < 0) return {};
  Cell c;
  int row_span = 0;
  grid.grid_layout()->getItemPosition(index, &c.row, &c.column, &row_span, &c.column_span);
  return c;
}

// Drags `card` and drops it at the centre of `onto` (grid coordinates), through the grid's own drag.
void drag_onto(TopMetricsCard& grid, QWidget* card, QWidget* onto) {
  grid.set_drag_executor([&grid, onto](QDrag* drag) {
    const QPoint p = onto->geometry().center();
    // The application hands a drop only to the widget that took the drag's entry.
    QDragEnterEvent enter(p, Qt::MoveAction, drag->mimeData(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&grid, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent e(QPointF(p), Qt::MoveAction, drag->mimeData(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&grid, &e);
  });
  // Emitting the card's signal by name starts the grid's drag path, which calls the executor set
  // above with the prepared QDrag.
  QMetaObject::invokeMethod(card, "drag_requested");
}

void show_laid_out(TopMetricsCard& grid) {
  grid.resize(900, 700);
  grid.show();
  QVERIFY(QTest::qWaitForWindowExposed(&grid));
}

}  // namespace

class TestTopMetricsCard : public QObject {
  Q_OBJECT

 private slots:
  void order_decides_only_the_top_row() {
    TopMetricsCard grid;
    QCOMPARE(grid.property("widget_id").toString(), QStringLiteral("top_metrics"));
    QCOMPARE(grid.cards_order(), (QStringList{"mini_rate", "server_status", "timeline_schedule"}));
    grid.set_cards_order({"timeline_schedule", "server_status", "mini_rate"});
    QCOMPARE(grid.cards_order(), (QStringList{"timeline_schedule", "server_status", "mini_rate"}));
    QCOMPARE(cell_of(grid, grid.server_status), (Cell{0, 0, 1}));
    QCOMPARE(cell_of(grid, grid.mini_rate), (Cell{0, 1, 1}));
    // The timeline is first in the list, yet sits in row 1 across both columns; the list only
    // ranks the other two.
    QCOMPARE(cell_of(grid, grid.timeline), (Cell{1, 0, 2}));
  }

  void hidden_cards_leave_the_grid() {
    TopMetricsCard grid;
    // Visibility uses the key "server_monitor" for the card that the order list calls
    // "server_status".
    grid.set_card_visibility({{"mini_rate", false}});
    QCOMPARE(cell_of(grid, grid.server_status), (Cell{0, 0, 1}));
    // With one card left in the top row the timeline spans one column instead of two.
    QCOMPARE(cell_of(grid, grid.timeline), (Cell{1, 0, 1}));
    QCOMPARE(cell_of(grid, grid.mini_rate), Cell{});
    QVERIFY(grid.mini_rate->isHidden());
    // Absent keys keep their flag.
    grid.set_card_visibility({{"server_monitor", false}});
    QCOMPARE(cell_of(grid, grid.timeline), (Cell{1, 0, 1}));
    QVERIFY(grid.mini_rate->isHidden());
    grid.set_card_visibility({{"mini_rate", true}, {"server_monitor", true}});
    QCOMPARE(cell_of(grid, grid.timeline), (Cell{1, 0, 2}));
  }

  void set_cards_order_keeps_every_card_once_data() {
    QTest::addColumn<QStringList>("order");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("empty") << QStringList{} << QStringList{"mini_rate", "server_status", "timeline_schedule"};
    QTest::newRow("unknown") << QStringList{"x", ""} << QStringList{"mini_rate", "server_status", "timeline_schedule"};
    // The padded name is trimmed, its repeat is dropped, and the absent mini_rate is appended at
    // the end.
    QTest::newRow("repeats and blanks")
        << QStringList{" timeline_schedule ", "timeline_schedule", "server_status"}
        << QStringList{"timeline_schedule", "server_status", "mini_rate"};
  }
  void set_cards_order_keeps_every_card_once() {
    QFETCH(QStringList, order);
    QFETCH(QStringList, expected);
    TopMetricsCard grid;
    QSignalSpy spy(&grid, &TopMetricsCard::cards_order_changed);
    grid.set_cards_order(order);
    QCOMPARE(grid.cards_order(), expected);
    // Setting the order from code stays silent; the signal reports drops that change it.
    QCOMPARE(spy.count(), 0);
  }

  void drops_reorder() {
    TopMetricsCard grid;
    show_laid_out(grid);
    QSignalSpy spy(&grid, &TopMetricsCard::cards_order_changed);
    // The cards' own drag requests must not surface as a request from the grid itself.
    QSignalSpy never(&grid, &TopMetricsCard::drag_requested);

    drag_onto(grid, grid.mini_rate, grid.server_status);  // left onto right: target 1 becomes 0
    QCOMPARE(spy.count(), 0);
    drag_onto(grid, grid.mini_rate, grid.mini_rate);
    QCOMPARE(spy.count(), 0);

    drag_onto(grid, grid.server_status, grid.mini_rate);  // right onto left swaps
    QCOMPARE(spy.count(), 1);
    QCOMPARE(grid.cards_order(), (QStringList{"server_status", "mini_rate", "timeline_schedule"}));
    // takeFirst also empties the spy, so the next count covers the next drop alone.
    QCOMPARE(spy.takeFirst().at(0).toStringList(), grid.cards_order());
    QCOMPARE(cell_of(grid, grid.server_status), (Cell{0, 0, 1}));
    // Lets posted layout work finish, since the next drop reads the target's geometry.
    QApplication::processEvents();

    drag_onto(grid, grid.timeline, grid.server_status);  // the timeline goes first, still below
    QCOMPARE(spy.count(), 1);
    QCOMPARE(grid.cards_order(), (QStringList{"timeline_schedule", "server_status", "mini_rate"}));
    QCOMPARE(cell_of(grid, grid.timeline), (Cell{1, 0, 2}));
    QCOMPARE(cell_of(grid, grid.server_status), (Cell{0, 0, 1}));
    QCOMPARE(never.count(), 0);
  }

  void drag_carries_the_id() {
    TopMetricsCard grid;
    show_laid_out(grid);
    QByteArray payload;
    QPoint hot;
    grid.set_drag_executor([&](QDrag* drag) {
      payload = drag->mimeData()->data(kTopMetricCardMime);
      hot = drag->hotSpot();
    });
    grid._start_card_drag(grid.timeline);
    QCOMPARE(payload, QByteArray("timeline_schedule"));
    QCOMPARE(hot, QPoint(20, 20));
    // Cleared so that an id left from the first drag cannot hide a second one.
    payload.clear();
    grid._start_card_drag(&grid);  // not a card of the grid
    QVERIFY(payload.isEmpty());
  }
};

QTEST_MAIN(TestTopMetricsCard)
#include "tst_top_metrics_card.moc"
