/*
 * Turns a mouse pull on a row's grip into a drag and, on drop, into a new row order. The grip's
 * drag_requested reaches start_drag, which sets dragged_ and then runs the drag executor;
 * dropEvent acts only while dragged_ is set, so it must arrive during that call. rows_ holds the
 * order, and the layout is rebuilt from it.
 */
#include "ui/reorderable_list.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMetaMethod>
#include <QMimeData>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <stdexcept>

namespace varnok {

DragHandleButton::DragHandleButton(QWidget* parent) : QPushButton(QStringLiteral("≡"), parent) {
  setObjectName(QStringLiteral("HandleButton"));
}

void DragHandleButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    press_pos_ = event->position().toPoint();
    pressed_ = true;
  }
  QPushButton::mousePressEvent(event);
}

void DragHandleButton::mouseMoveEvent(QMouseEvent* event) {
  // Fires again on further moves past the distance; start_drag ignores requests while dragged_ is
  // set.
  if (pressed_ && (event->buttons() & Qt::LeftButton) &&
      (event->position().toPoint() - press_pos_).manhattanLength() >= QApplication::startDragDistance()) {
    emit drag_requested();
  }
  QPushButton::mouseMoveEvent(event);
}

ReorderableVBoxContainer::ReorderableVBoxContainer(const QString& mime_type, PayloadFn payload, QWidget* parent)
    : QWidget(parent), mime_type_(mime_type), payload_(std::move(payload)) {
  setAcceptDrops(true);
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 8, 0);
  layout_->setSpacing(8);
  // The stretch stays the last layout item and keeps the rows at the top, which is why
  // add_row_widget inserts at count() - 1.
  layout_->addStretch(1);
  drag_executor_ = [](QDrag* drag) { drag->exec(Qt::MoveAction); };
}

void ReorderableVBoxContainer::add_row_widget(QWidget* row) {
  // The signal is looked up by name at run time, so the row needs no common base class; a failed
  // lookup throws before rows_ or the layout is touched.
  const QMetaObject* mo = row->metaObject();
  QMetaMethod signal;
  for (int i = 0; i < mo->methodCount(); ++i) {
    const QMetaMethod m = mo->method(i);
    if (m.methodType() == QMetaMethod::Signal && m.name() == "drag_requested") {
      signal = m;
      break;
    }
  }
  if (!signal.isValid()) throw std::invalid_argument("row must expose drag_requested signal");
  const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("on_row_drag_requested()"));
  connect(row, signal, this, slot);
  rows_.append(row);
  layout_->insertWidget(layout_->count() - 1, row);
}

void ReorderableVBoxContainer::remove_row_widget(QWidget* row) {
  if (!rows_.removeOne(row)) return;
  layout_->removeWidget(row);
  disconnect(row, nullptr, this, nullptr);
  row->setParent(nullptr);
  // A drop that comes after the row's removal then falls through to the base handler.
  if (dragged_ == row) dragged_ = nullptr;
}

void ReorderableVBoxContainer::on_row_drag_requested() {
  if (auto* row = qobject_cast<QWidget*>(sender())) start_drag(row);
}

void ReorderableVBoxContainer::start_drag(QWidget* row) {
  if (!rows_.contains(row) || dragged_) return;
  dragged_ = row;
  auto* drag = new QDrag(this);
  auto* mime = new QMimeData;
  mime->setData(mime_type_, payload_ ? payload_(row) : QByteArray());
  drag->setMimeData(mime);
  drag->setPixmap(row->grab());
  drag->setHotSpot(QPoint(18, 18));
  drag_executor_(drag);
  drag->deleteLater();
  dragged_ = nullptr;
}

void ReorderableVBoxContainer::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasFormat(mime_type_)) event->acceptProposedAction();
  else QWidget::dragEnterEvent(event);
}

void ReorderableVBoxContainer::dragMoveEvent(QDragMoveEvent* event) {
  if (event->mimeData()->hasFormat(mime_type_)) event->acceptProposedAction();
  else QWidget::dragMoveEvent(event);
}

void ReorderableVBoxContainer::dropEvent(QDropEvent* event) {
  if (!dragged_ || !rows_.contains(dragged_.data())) {
    QWidget::dropEvent(event);
    return;
  }
  QWidget* row = dragged_.data();
  const qsizetype current = rows_.indexOf(row);
  const int y = event->position().toPoint().y();
  qsizetype target = rows_.size();
  for (qsizetype i = 0; i < rows_.size(); ++i) {
    // Both values are in this container's coordinates: above a row's middle means before it, below
    // the last middle means the end.
    if (y < rows_[i]->geometry().center().y()) {
      target = i;
      break;
    }
  }
  rows_.removeAt(current);
  // The removal moved later rows up by one: dragging A of A, B, C, D to just above D's middle
  // gives target 3, then 2, so B, C, A, D.
  if (target > current) --target;
  target = std::clamp<qsizetype>(target, 0, rows_.size());
  rows_.insert(target, row);
  relayout();
  emit order_changed();
  event->acceptProposedAction();
}

void ReorderableVBoxContainer::relayout() {
  // The rows are taken out first, so that inserting from index 0 leaves the stretch behind the
  // last one.
  for (QWidget* r : rows_) layout_->removeWidget(r);
  for (qsizetype i = 0; i < rows_.size(); ++i) layout_->insertWidget(static_cast<int>(i), rows_[i]);
}

}  // namespace varnok
