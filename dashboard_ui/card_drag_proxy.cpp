#include "dashboard_ui/card_drag_proxy.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTextBrowser>

#include "ui/searchable_picker.h"

namespace varnok {

CardDragProxy::CardDragProxy(QWidget* card, std::function<void()> callback)
    : QObject(card), card_(card), callback_(std::move(callback)) {
  card->installEventFilter(this);
  for (QWidget* child : card->findChildren<QWidget*>()) child->installEventFilter(this);
}

bool CardDragProxy::is_interactive(const QWidget* w) {
  if (!w) return false;
  if (w->property("_no_card_drag").toBool()) return true;
  return qobject_cast<const QPushButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
         qobject_cast<const QScrollArea*>(w) || qobject_cast<const QScrollBar*>(w) ||
         qobject_cast<const QSlider*>(w) || qobject_cast<const QPlainTextEdit*>(w) ||
         qobject_cast<const QTextBrowser*>(w) || qobject_cast<const QComboBox*>(w) ||
         qobject_cast<const SearchableCurrencyPicker*>(w);
}

bool CardDragProxy::inside_control(const QWidget* w) const {
  // A label inside a picker or a scroll area's viewport belongs to that control.
  for (; w && w != card_; w = w->parentWidget()) {
    if (is_interactive(w)) return true;
  }
  return false;
}

bool CardDragProxy::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
    return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget) return false;
  auto* me = static_cast<QMouseEvent*>(event);
  if (type == QEvent::MouseButtonRelease) {
    armed_ = false;
    return false;
  }
  const QPoint global = me->globalPosition().toPoint();
  if (type == QEvent::MouseButtonPress) {
    // A control that ignores a press passes it up to the card: judge by the widget under the
    // pointer, not by the watched parent that sees it next. Later moves go to the pressed widget.
    const QWidget* origin = widget->childAt(me->position().toPoint());
    if (me->button() == Qt::LeftButton && !inside_control(origin ? origin : widget)) {
      press_pos_ = global;
      armed_ = true;
    }
    return false;
  }
  if (armed_ && (me->buttons() & Qt::LeftButton) &&
      (global - press_pos_).manhattanLength() >= QApplication::startDragDistance()) {
    armed_ = false;
    if (callback_) callback_();
    return true;
  }
  return false;
}

}  // namespace varnok
