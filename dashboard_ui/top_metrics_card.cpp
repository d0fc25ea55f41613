/*
 * Lays out three cards in a grid and lets the user reorder them by drag and drop. cards_ holds
 * them in display order, hidden ones included, and visibility_ says which are shown; after a
 * change to either, _sync_cards must run to rebuild the grid. A card's drag_requested leads to
 * _start_card_drag, which packs the card's id into the drag, and dropEvent reads it back, moves
 * the card within cards_ and announces the new order. The timeline has the lower row to itself
 * wherever it stands in that order.
 */
#include "dashboard_ui/top_metrics_card.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QMimeData>
#include <QPixmap>

#include "core/text_util.h"
#include "dashboard/dashboard_vocabulary.h"
#include "dashboard/top_metrics_order.h"
#include "dashboard_ui/mini_rate_card.h"
#include "dashboard_ui/server_monitor_card.h"
#include "dashboard_ui/timeline_schedule_card.h"
#include "ui/show_prep.h"

namespace varnok {

TopMetricsCard::TopMetricsCard(QWidget* parent) : QWidget(parent) {
  setAcceptDrops(true);
  // The full set of flags: set_card_visibility changes only keys present here, so a missing one
  // could not be added later.
  visibility_ = {{QStringLiteral("mini_rate"), true}, {QStringLiteral("server_monitor"), true},
                 {QStringLiteral("timeline"), true}};
  layout_ = new QGridLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setHorizontalSpacing(10);
  layout_->setVerticalSpacing(10);

  mini_rate = new MiniRateCard(this);
  timeline = new TimelineScheduleCard(this);
  server_status = new ServerStatusCardV2(this);
  cards_ = {mini_rate, server_status, timeline};
  // The signals carry no argument, so each connection supplies its own card.
  connect(mini_rate, &MiniRateCard::drag_requested, this, [this] { _start_card_drag(mini_rate); });
  connect(server_status, &ServerStatusCardV2::drag_requested, this, [this] { _start_card_drag(server_status); });
  connect(timeline, &TimelineScheduleCard::drag_requested, this, [this] { _start_card_drag(timeline); });
  _sync_cards();
}

QString TopMetricsCard::widget_id() { return TOP_METRICS_WIDGET_ID; }

// Gives an empty string for a widget that is none of the three cards.
QString TopMetricsCard::id_of(const QWidget* card) const {
  if (card == mini_rate) return MINI_RATE_WIDGET_ID;
  if (card == server_status) return SERVER_STATUS_WIDGET_ID;
  if (card == timeline) return TIMELINE_SCHEDULE_WIDGET_ID;
  return QString();
}

// Whatever is not one of the first two cards gets the timeline's flag, so pass only members of
// cards_.
bool TopMetricsCard::card_visible(const QWidget* card) const {
  if (card == mini_rate) return visibility_.value(QStringLiteral("mini_rate"));
  if (card == server_status) return visibility_.value(QStringLiteral("server_monitor"));
  return visibility_.value(QStringLiteral("timeline"));
}

QStringList TopMetricsCard::cards_order() const {
  QStringList out;
  for (const QWidget* card : cards_) out << id_of(card);
  return out;
}

// Emits nothing, unlike a drop, so restoring a stored order does not report it back as a change.
void TopMetricsCard::set_cards_order(const QStringList& order) {
  // The present order is passed along so that cards missing from the given order are kept. The
  // loop below rebuilds cards_ from the merged ids alone, and a card without its id there would be
  // lost.
  const QStringList merged = merge_top_card_order(order, cards_order());
  QList<QWidget*> cards;
  for (const QString& id : merged) {
    for (QWidget* card : std::as_const(cards_)) {
      if (id_of(card) == id) cards << card;
    }
  }
  cards_ = cards;
  _sync_cards();
}

void TopMetricsCard::set_card_visibility(const QMap<QString, bool>& flags) {
  // Walks the card's own keys, not the caller's, so unknown keys in flags have no effect.
  for (auto it = visibility_.begin(); it != visibility_.end(); ++it) it.value() = flags.value(it.key(), it.value());
  for (QWidget* card : std::as_const(cards_)) set_shown(card, card_visible(card));
  _sync_cards();
}

// Takes the grid apart and fills it again. Deleting a layout item does not delete its widget, so
// the cards live on as children of this widget.
void TopMetricsCard::_sync_cards() {
  while (QLayoutItem* item = layout_->takeAt(0)) delete item;
  QList<QWidget*> top;
  QWidget* below = nullptr;
  for (QWidget* card : std::as_const(cards_)) {
    if (!card_visible(card)) continue;
    if (card == timeline) {
      below = card;
    } else {
      top << card;
    }
  }
  // Columns follow the order of the visible upper cards. With timeline, server_status, mini_rate
  // in cards_, the server card gets column 0 and the rate card column 1; hide the server card and
  // the rate card moves to column 0.
  for (int i = 0; i < top.size(); ++i) layout_->addWidget(top.at(i), 0, i);
  // The timeline spans both columns only when both upper cards are shown; with one or none it
  // takes column 0 alone.
  if (below) layout_->addWidget(below, 1, 0, 1, top.size() == 2 ? 2 : 1);
  layout_->setColumnStretch(0, 1);
  layout_->setColumnStretch(1, 1);
}

// Hidden cards are included so that the rectangles line up with the positions in cards_.
int TopMetricsCard::_target_index(const QPoint& pos) const {
  QList<QRect> rects;
  for (const QWidget* card : cards_) rects << card->geometry();
  return top_card_target_index(rects, pos);
}

void TopMetricsCard::_start_card_drag(QWidget* card) {
  // A widget outside cards_ has no id to put into the drag, so nothing starts.
  if (!cards_.contains(card)) return;
  auto* drag = new QDrag(this);
  auto* mime = new QMimeData();
  mime->setData(QString::fromLatin1(kTopMetricCardMime), id_of(card).toUtf8());
  drag->setMimeData(mime);
  drag->setPixmap(card->grab());
  drag->setHotSpot(QPoint(20, 20));
  // The call normally lasts until the drag ends, and dropEvent runs inside it. On return cards_
  // may already have a new order, so nothing after this relies on positions.
  if (drag_executor_) {
    drag_executor_(drag);
  } else {
    drag->exec(Qt::MoveAction);
  }
  // Deleted from the event loop, not here, so the drag outlives any handler still using it. The
  // mime data belongs to the drag and goes with it.
  drag->deleteLater();
}

// Only drags carrying the card format are accepted; without acceptance here Qt would send no move
// or drop events for the drag.
void TopMetricsCard::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasFormat(QString::fromLatin1(kTopMetricCardMime))) {
    event->acceptProposedAction();
    return;
  }
  QWidget::dragEnterEvent(event);
}

void TopMetricsCard::dragMoveEvent(QDragMoveEvent* event) {
  if (event->mimeData()->hasFormat(QString::fromLatin1(kTopMetricCardMime))) {
    event->acceptProposedAction();
    return;
  }
  QWidget::dragMoveEvent(event);
}

void TopMetricsCard::dropEvent(QDropEvent* event) {
  const QString format = QString::fromLatin1(kTopMetricCardMime);
  if (!event->mimeData()->hasFormat(format)) {
    QWidget::dropEvent(event);
    return;
  }
  const QByteArray bytes = event->mimeData()->data(format);
  // Bytes that are not valid UTF-8 decode to replacement characters, which are removed before the
  // id is compared.
  const QString id = py_strip(QString::fromUtf8(bytes).remove(QChar::ReplacementCharacter));
  int source = -1;
  for (int i = 0; i < cards_.size(); ++i) {
    if (id_of(cards_.at(i)) == id) source = i;
  }
  // The data may name no card of this widget; the drop is then left to the base class and the
  // order stays.
  if (source < 0) {
    QWidget::dropEvent(event);
    return;
  }
  // _target_index may give 3, one past the last position, so the count goes along; move() below
  // needs both indices inside the list.
  const int target =
      top_card_move_index(source, _target_index(event->position().toPoint()), static_cast<int>(cards_.size()));
  // Moving from 0 to 2 turns A, B, C into B, C, A: the cards between shift by one rather than two
  // cards swapping. A drop on the card's own place changes nothing and emits no signal, but is
  // still accepted.
  if (target != source) {
    cards_.move(source, target);
    _sync_cards();
    emit cards_order_changed(cards_order());
  }
  event->acceptProposedAction();
}

}  // namespace varnok
