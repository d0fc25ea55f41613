/*
 * Shows a frameless tool window and hides it when the user presses outside it or hits Escape.
 * Showing installs an application-wide event filter and hiding removes it, with _tracking_clicks
 * keeping the two paired. A close request raises closing_as_dialog_, which the following hide
 * turns into finished; the default _dismiss() hides without raising it.
 */
#include "assistant_ui/floating_ai_dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>

namespace varnok {

FloatingAIDialog::FloatingAIDialog(QWidget* parent) : AiPopupHandle(parent) {
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
  setAttribute(Qt::WA_TranslucentBackground);
  setWindowModality(Qt::NonModal);
}

FloatingAIDialog::~FloatingAIDialog() {
  if (_tracking_clicks) qApp->removeEventFilter(this);
}

void FloatingAIDialog::showEvent(QShowEvent* event) {
  AiPopupHandle::showEvent(event);
  if (!_tracking_clicks) {
    qApp->installEventFilter(this);
    _tracking_clicks = true;
  }
  emit visibility_changed(true);
}

void FloatingAIDialog::hideEvent(QHideEvent* event) {
  AiPopupHandle::hideEvent(event);
  if (_tracking_clicks) {
    qApp->removeEventFilter(this);
    _tracking_clicks = false;
  }
  emit visibility_changed(false);
  if (closing_as_dialog_) {
    // Lowered before the signal, so a later plain hide is not reported as a close.
    closing_as_dialog_ = false;
    if (!_hold_finished()) emit finished();
  }
}

void FloatingAIDialog::closeEvent(QCloseEvent* event) {
  closing_as_dialog_ = true;
  event->accept();
  // A popup that was hidden already gets no hide event.
  if (!isVisible()) {
    closing_as_dialog_ = false;
    if (!_hold_finished()) emit finished();
  }
}

QList<QWidget*> FloatingAIDialog::_safe_click_widgets() { return {this}; }

void FloatingAIDialog::_dismiss() { hide(); }

bool FloatingAIDialog::eventFilter(QObject* watched, QEvent* event) {
  if (!isVisible()) return false;
  // An open menu or other popup gets the press or Escape first, and this window stays.
  if (QApplication::activePopupWidget()) return false;
  QWidget* modal = QApplication::activeModalWidget();
  if (modal && modal != this) return false;
  if (event->type() == QEvent::MouseButtonPress) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint pos = mouse->globalPosition().toPoint();
    for (QWidget* w : _safe_click_widgets()) {
      if (!w || !w->isVisible()) continue;
      // In screen coordinates, like the press: a widget at (100, 100) sized 300 x 200 covers x 100
      // to 399.
      const QRect r(w->mapToGlobal(QPoint(0, 0)), w->size());
      if (r.contains(pos)) return false;
    }
    _dismiss();
    // The press still reaches the widget under it, whereas Escape below is consumed.
    return false;
  }
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    _dismiss();
    return true;
  }
  Q_UNUSED(watched);
  return false;
}

}  // namespace varnok
