/*
 * Gives the chat input its keyboard, focus and height behaviour and paints the send button by
 * hand. The editor only turns key and focus events into signals: submitting neither reads nor
 * clears the text here. The button stores one colour that setEnabled picks and paintEvent reads,
 * so disc and state change together.
 */
#include "assistant_ui/ai_composer_widgets.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QTextBlock>

#include "assistant/dashboard_ai_text.h"

namespace varnok {

ComposerEdit::ComposerEdit(QWidget* parent) : QPlainTextEdit(parent) {}

double ComposerEdit::laid_out_text_height() const {
  double height = 0.0;
  for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
    height += blockBoundingRect(block).height();
  }
  return height;
}

void ComposerEdit::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  // Ctrl or Alt with Enter submits too; only Shift reaches the base class, which breaks the line.
  // Returning early keeps the newline out of the text.
  if (enter && !(event->modifiers() & Qt::ShiftModifier)) {
    emit submit_requested();
    event->accept();
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

void ComposerEdit::focusInEvent(QFocusEvent* event) {
  QPlainTextEdit::focusInEvent(event);
  emit focus_in();
}

void ComposerEdit::focusOutEvent(QFocusEvent* event) {
  QPlainTextEdit::focusOutEvent(event);
  emit focus_out();
}

SendButton::SendButton(QWidget* parent) : QPushButton(parent), _color(QString::fromLatin1(SEND_IDLE)) {
  setFixedSize(36, 36);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
}

void SendButton::setEnabled(bool enabled) {
  QPushButton::setEnabled(enabled);
  _color = QColor(QString::fromLatin1(enabled ? SEND_ACTIVE : SEND_IDLE));
  update();
}

void SendButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRect r = rect().adjusted(1, 1, -1, -1);
  p.setPen(Qt::NoPen);
  p.setBrush(_color);
  p.drawEllipse(r);
  QPen pen{QColor(QString::fromLatin1(BG))};
  pen.setWidthF(1.8);
  p.setPen(pen);
  const int cx = r.center().x();
  const int cy = r.center().y();
  // In the 36 px button the centre is (17, 17), so the shaft runs from (17, 23) to (17, 12) and
  // both arms meet at that tip.
  p.drawLine(QPoint(cx, cy + 6), QPoint(cx, cy - 5));
  p.drawLine(QPoint(cx - 5, cy), QPoint(cx, cy - 5));
  p.drawLine(QPoint(cx + 5, cy), QPoint(cx, cy - 5));
}

}  // namespace varnok
