/*
 * Reorders widgets in a vertical list by drag and drop. A handle emits drag_requested once the
 * pointer has moved far enough; a container receives that signal from its widgets and runs the
 * drag in start_drag, which blocks until the drag ends. Meanwhile drag events reach
 * move_dragged_to, which moves the dragged widget within widgets_, lays out again and slides the
 * others to their new places. widgets_ is the order that counts and the layout follows it, while
 * dragged_ marks the container's own running drag. order_changed goes out when a drop moves the
 * widget and again after the loop if the order differs from the start.
 */
#include "dashboard_ui/dashboard_dnd.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGraphicsOpacityEffect>
#include <QHash>
#include <QMetaMethod>
#include <QMimeData>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QSet>
#include <QVBoxLayout>
#include <stdexcept>
#include <utility>

#include "dashboard/drag_order.h"

namespace varnok {

namespace {

constexpr char kDimmedMark[] = "_drag_preview_dimmed";

// Looks the signal up by name, inherited ones included, so widgets need no common base class. The
// result is invalid when there is no such signal, and callers test for that.
QMetaMethod drag_requested_signal(const QObject* object) {
  const QMetaObject* mo = object->metaObject();
  const int index = mo->indexOfSignal("drag_requested()");
  return index < 0 ? QMetaMethod() : mo->method(index);
}

// A signal held as a QMetaMethod can only be connected to another QMetaMethod, hence this lookup.
// The signature must match a declared slot exactly; otherwise the result is invalid and the
// connection is not made.
QMetaMethod own_slot(const QObject* object, const char* signature) {
  const QMetaObject* mo = object->metaObject();
  return mo->method(mo->indexOfSlot(signature));
}

}  // namespace

// The property records that the opacity effect was set here. Dimming twice therefore keeps one
// effect, and restoring a widget that was not dimmed leaves alone an effect set elsewhere.
void _set_drag_preview_state(QWidget* widget, bool active) {
  if (!widget) return;
  const bool dimmed = widget->property(kDimmedMark).toBool();
  if (active) {
    if (dimmed) return;
    auto* effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(0.28);
    widget->setGraphicsEffect(effect);
    widget->setProperty(kDimmedMark, true);
  } else {
    if (!dimmed) return;
    widget->setGraphicsEffect(nullptr);  // deletes the effect
    // An invalid QVariant removes the dynamic property, so the widget can be dimmed again.
    widget->setProperty(kDimmedMark, QVariant());
  }
}

// ---------------------------------------------------------------------------------------------

DragHandle::DragHandle(QWidget* parent) : QLabel(QStringLiteral("⠿"), parent) {
  setCursor(Qt::SizeAllCursor);
  setToolTip(QStringLiteral("拖拽排序"));
  setStyleSheet(QStringLiteral("color: #8a8a8a; font-size: 14px; padding: 0 4px; min-width: 18px; max-width: 18px;"));
}

void DragHandle::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) press_pos_ = event->position().toPoint();
  QLabel::mousePressEvent(event);
}

void DragHandle::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) {
    QLabel::mouseMoveEvent(event);
    return;
  }
  // The distance is the sum of both axes: with a start distance of 10, moving 6 right and 4 down
  // is enough. Nothing is latched, so further moves emit again; start_drag ignores repeats while
  // its drag runs.
  if ((event->position().toPoint() - press_pos_).manhattanLength() >= QApplication::startDragDistance())
    emit drag_requested();
}

// ---------------------------------------------------------------------------------------------

DragOrderContainer::DragOrderContainer(int spacing, bool stretch, QWidget* parent)
    : QWidget(parent), stretch_(stretch) {
  setAcceptDrops(true);
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(spacing);
  // The stretch stays last in the layout and takes the spare height, which keeps the widgets
  // packed at the top.
  if (stretch_) layout_->addStretch(1);
  drag_executor_ = [](QDrag* drag) { drag->exec(Qt::MoveAction); };
}

QStringList DragOrderContainer::current_keys() const {
  QStringList keys;
  keys.reserve(widgets_.size());
  for (const QWidget* w : widgets_) keys.append(key_of(w));
  return keys;
}

void DragOrderContainer::append_widget(QWidget* widget) {
  // Appending first makes size() - 1 the new widget's layout index: a third widget goes in at 2
  // and pushes the stretch to 3.
  widgets_.append(widget);
  // The layout holds widgets_ in order (then the stretch): only the new one goes in, so filling
  // a list stays linear.
  layout_->insertWidget(int(widgets_.size() - 1), widget);
  // A hidden list lays out when it is shown; a collapsed group never measures its rows.
  if (isVisible()) layout_->activate();
}

// Widgets are taken out and put back at 0, 1, 2 and so on, ahead of any stretch. Activating at
// once gives them their final positions, which move_dragged_to needs right afterwards to start the
// slide.
void DragOrderContainer::relayout() {
  for (QWidget* w : widgets_) layout_->removeWidget(w);
  for (qsizetype i = 0; i < widgets_.size(); ++i) layout_->insertWidget(int(i), widgets_[i]);
  layout_->activate();
}

void DragOrderContainer::start_drag(QWidget* widget) {
  // A second request while this container's own drag runs is ignored.
  if (dragged_ || !widgets_.contains(widget)) return;
  // A receiver may rebuild the list (or the whole card) inside the drag loop: everything used
  // after the executor is checked again.
  const QPointer<DragOrderContainer> self(this);
  const QPointer<QWidget> guard(widget);
  // Set before the loop starts: move_dragged_to does nothing without it, and it blocks a second
  // drag.
  dragged_ = widget;
  order_at_start_ = current_keys();
  auto* drag = new QDrag(widget);
  const QPointer<QDrag> drag_guard(drag);
  drag->setMimeData(make_mime_data(widget));
  drag->setPixmap(widget->grab());
  drag->setHotSpot(hot_spot());
  _set_drag_preview_state(widget, true);

  // Blocks until the drop or cancel. The container's own drag events are handled inside this call,
  // so widgets_ may be in another order afterwards.
  drag_executor_(drag);

  // Drag moves reorder the list without reporting, and a cancelled drag does not put the old order
  // back, so the order is reported here. A drop that moved the widget has already emitted;
  // receivers must cope with getting the same order twice.
  if (self) _emit_order_if_changed();
  if (guard) _set_drag_preview_state(guard, false);
  // Checked again because a receiver of order_changed may have deleted the container. dragged_ is
  // cleared only after that signal, so a drag request made by a receiver is still ignored.
  if (self) {
    dragged_ = nullptr;
    order_at_start_.clear();
  }
  // QDrag::exec releases the drag itself; a replaced executor may not have.
  if (drag_guard) drag_guard->deleteLater();
}

// Compares with the order at the start of the drag: a, b, c changed to b, a, c is reported, while
// a widget dragged away and back is not.
void DragOrderContainer::_emit_order_if_changed() {
  const QStringList keys = current_keys();
  if (keys != order_at_start_) emit order_changed(keys);
}

// Moves the dragged widget to the place that fits y, given in this container's coordinates.
// Without a drag of its own, or when a rebuild has dropped the widget from the list, it does
// nothing.
void DragOrderContainer::move_dragged_to(int y, bool report) {
  QWidget* dragged = dragged_.data();
  if (!dragged || !widgets_.contains(dragged)) return;
  QList<int> centres;
  centres.reserve(widgets_.size());
  for (const QWidget* w : widgets_) centres.append(w->geometry().center().y());
  const qsizetype current = widgets_.indexOf(dragged);
  const qsizetype target = drag_target_index(centres, current, y);
  // This also skips the report. Usually the last drag move has already put the widget in place, so
  // the drop ends here and start_drag reports the order after the loop.
  if (target == current) return;

  // Positions are kept per widget because the indices change with the move. Say a is at 0 and b at
  // 40, and a is dragged below b: the new order is b, a, the old positions become 40, 0, and b
  // slides up from 40.
  QHash<QWidget*, QPoint> before;
  for (QWidget* w : widgets_) before.insert(w, w->pos());
  widgets_.move(current, target);
  relayout();
  QList<QPoint> old_positions;
  old_positions.reserve(widgets_.size());
  for (QWidget* w : widgets_) old_positions.append(before.value(w));
  slide_from(old_positions);
  if (report) emit order_changed(current_keys());
}

void DragOrderContainer::stop_slide() {
  // The member list is emptied before anything is deleted, so it never holds a dead animation.
  const QList<QPropertyAnimation*> running = std::exchange(animations_, {});
  for (QPropertyAnimation* a : running) {
    a->stop();
    delete a;
  }
}

// Expects the layout to be final and before[i] to belong to widgets_[i]. Each moved widget is put
// back at its old position and animated to the one the layout gave it. The dragged widget is
// skipped and takes its new place at once.
void DragOrderContainer::slide_from(const QList<QPoint>& before) {
  stop_slide();
  for (qsizetype i = 0; i < widgets_.size(); ++i) {
    QWidget* w = widgets_[i];
    if (w == dragged_ || w->pos() == before[i]) continue;
    const QPoint target = w->pos();
    w->move(before[i]);
    w->raise();
    auto* a = new QPropertyAnimation(w, "pos", this);
    a->setDuration(140);
    a->setEasingCurve(QEasingCurve::OutCubic);
    a->setStartValue(before[i]);
    a->setEndValue(target);
    a->start();
    animations_.append(a);
  }
}

// ---------------------------------------------------------------------------------------------

CardContainer::CardContainer(QWidget* parent) : DragOrderContainer(10, true, parent) {}

// Both checks come before the connection, so a refused card is neither connected nor listed. The
// widget_id is required because key_of builds the reported order and the drag data from it.
void CardContainer::add_card(QWidget* card) {
  const QMetaMethod signal = drag_requested_signal(card);
  if (!signal.isValid()) throw std::invalid_argument("card 需要 drag_requested 信号");
  if (!card->property("widget_id").isValid()) throw std::invalid_argument("card 需要 widget_id 属性");
  connect(card, signal, this, own_slot(this, "on_card_drag_requested()"));
  append_widget(card);
}

QString CardContainer::key_of(const QWidget* widget) const { return widget->property("widget_id").toString(); }

QMimeData* CardContainer::make_mime_data(QWidget* widget) const {
  auto* mime = new QMimeData;
  // The caller's QDrag takes ownership of the data through setMimeData.
  mime->setData(QString::fromLatin1(kDashboardCardMime), key_of(widget).toUtf8());
  return mime;
}

void CardContainer::on_card_drag_requested() {
  // sender() is set only while a signal is being delivered; called directly, the slot does
  // nothing.
  if (auto* card = qobject_cast<QWidget*>(sender())) start_drag(card);
}

void CardContainer::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasFormat(QString::fromLatin1(kDashboardCardMime))) event->acceptProposedAction();
  else QWidget::dragEnterEvent(event);
}

void CardContainer::dragMoveEvent(QDragMoveEvent* event) {
  if (!event->mimeData()->hasFormat(QString::fromLatin1(kDashboardCardMime))) {
    QWidget::dragMoveEvent(event);
    return;
  }
  // Reorders live under the pointer but reports nothing, so receivers are not called for each
  // step.
  move_dragged_to(event->position().toPoint().y(), false);
  event->acceptProposedAction();
}

void CardContainer::dropEvent(QDropEvent* event) {
  // Goes by the container's own drag rather than the data format: a drop with no listed widget
  // being dragged is left to the base class.
  if (!dragged_widget() || !widgets_.contains(dragged_widget())) {
    QWidget::dropEvent(event);
    return;
  }
  event->acceptProposedAction();
  move_dragged_to(event->position().toPoint().y(), true);
}

// ---------------------------------------------------------------------------------------------

ReorderableList::ReorderableList(const QString& mime_type, const QString& list_key, int spacing, QWidget* parent)
    : DragOrderContainer(spacing, false, parent), mime_type_(mime_type), list_key_(list_key) {}

void ReorderableList::add_sortable_widget(QWidget* widget) {
  if (!widget->property("sort_key").isValid()) throw std::invalid_argument("sortable widget requires sort_key");
  // Unlike a card, a widget without the signal is accepted; it cannot start a drag but still takes
  // part in the order.
  const QMetaMethod signal = drag_requested_signal(widget);
  if (signal.isValid()) connect(widget, signal, this, own_slot(this, "on_widget_drag_requested()"));
  // Drag events over a child go to the child, not to the list. It accepts drops so that
  // eventFilter can catch them and act for the list.
  widget->setAcceptDrops(true);
  widget->installEventFilter(this);
  append_widget(widget);
}

void ReorderableList::clear_widgets() {
  stop_slide();
  for (QWidget* w : std::as_const(widgets_)) {
    w->removeEventFilter(this);
    w->setAcceptDrops(false);
  }
  widgets_.clear();
  // A receiver may clear the list inside a drop, while the drag loop still holds the dragged
  // widget: nothing is destroyed at once.
  while (QLayoutItem* item = layout_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // Deletion waits for the event loop, so the widget is hidden to disappear at once.
      w->hide();
      w->deleteLater();
    }
    // takeAt hands the layout item over to the caller; deleting it does not delete the widget.
    delete item;
  }
}

// Makes the list hold exactly these widgets in this order. Kept widgets stay as they are, new ones
// are wired up and those left out are deleted later, so callers must not go on using them. The
// keys are checked before anything changes, so a throw leaves the list as it was.
void ReorderableList::set_sortable_widgets(const QList<QWidget*>& widgets) {
  if (widgets == widgets_) return;
  for (QWidget* w : widgets)
    if (!w->property("sort_key").isValid()) throw std::invalid_argument("sortable widget requires sort_key");
  stop_slide();
  const QSet<QWidget*> keep(widgets.cbegin(), widgets.cend());
  const QSet<QWidget*> held(widgets_.cbegin(), widgets_.cend());
  for (QWidget* w : std::as_const(widgets_)) {
    if (keep.contains(w)) continue;
    w->removeEventFilter(this);
    w->setAcceptDrops(false);
    layout_->removeWidget(w);
    w->hide();
    w->deleteLater();
  }
  for (QWidget* w : widgets) {
    // Widgets already held keep their connection; connecting again would run the drag slot twice
    // per request.
    if (held.contains(w)) continue;
    const QMetaMethod signal = drag_requested_signal(w);
    if (signal.isValid()) connect(w, signal, this, own_slot(this, "on_widget_drag_requested()"));
    w->setAcceptDrops(true);
    w->installEventFilter(this);
  }
  widgets_ = widgets;
  // Only what is out of place moves in the layout.
  for (qsizetype i = 0; i < widgets_.size(); ++i) {
    QWidget* w = widgets_[i];
    // After step i, positions 0 to i are right. From a, b, c to c, a, b only c moves: once it is
    // at 0, a and b are already at 1 and 2. A new widget has index -1 and so is inserted.
    if (layout_->indexOf(w) == i) continue;
    layout_->removeWidget(w);
    layout_->insertWidget(int(i), w);
  }
  if (isVisible()) layout_->activate();
}

QString ReorderableList::key_of(const QWidget* widget) const { return widget->property("sort_key").toString(); }

QMimeData* ReorderableList::make_mime_data(QWidget* widget) const {
  auto* mime = new QMimeData;
  mime->setData(mime_type_, make_drag_payload(list_key_, key_of(widget)));
  return mime;
}

// Takes only data of this list's format whose payload fits its list_key_, so lists sharing a
// format can still refuse each other's drags. Missing data is refused.
bool ReorderableList::payload_accepted(const QMimeData* mime) const {
  return mime && mime->hasFormat(mime_type_) && drag_payload_accepted(mime->data(mime_type_), list_key_);
}

void ReorderableList::on_widget_drag_requested() {
  if (auto* w = qobject_cast<QWidget*>(sender())) start_drag(w);
}

void ReorderableList::dragEnterEvent(QDragEnterEvent* event) {
  if (payload_accepted(event->mimeData())) event->acceptProposedAction();
  else QWidget::dragEnterEvent(event);
}

void ReorderableList::dragMoveEvent(QDragMoveEvent* event) {
  if (!payload_accepted(event->mimeData())) {
    QWidget::dragMoveEvent(event);
    return;
  }
  move_dragged_to(event->position().toPoint().y(), false);
  event->acceptProposedAction();
}

void ReorderableList::dropEvent(QDropEvent* event) {
  if (!payload_accepted(event->mimeData())) {
    QWidget::dropEvent(event);
    return;
  }
  event->acceptProposedAction();
  move_dragged_to(event->position().toPoint().y(), true);
}

// Handles drag events that land on a child widget as if they had landed on the list; other events
// pass through.
bool ReorderableList::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
    return QWidget::eventFilter(watched, event);
  auto* w = qobject_cast<QWidget*>(watched);
  if (!w || !widgets_.contains(w)) return QWidget::eventFilter(watched, event);
  auto* drop = static_cast<QDropEvent*>(event);  // QDragEnterEvent and QDragMoveEvent derive from it
  // Returning false lets the child handle a payload that is not for this list.
  if (!payload_accepted(drop->mimeData())) return false;
  // The position is relative to the child, while move_dragged_to needs list coordinates: 12 inside
  // a direct child whose top is at 80 becomes 92.
  const int y = w->mapTo(this, drop->position().toPoint()).y();
  drop->acceptProposedAction();
  if (type == QEvent::DragMove) move_dragged_to(y, false);
  else if (type == QEvent::Drop) move_dragged_to(y, true);
  // Returning true keeps the event from the child, so the move is not handled a second time there.
  return true;
}

}  // namespace varnok
