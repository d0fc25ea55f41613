/*
 * Builds labels that show their text literally, and ties an error label to an input field through
 * that field's edit signal.
 */
#include "ui/plain_label.h"

#include <QLabel>
#include <QLineEdit>

namespace varnok {

QLabel* plain_label(const QString& text, const QString& style, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setStyleSheet(style);
  return label;
}

QLabel* field_error_label(QLineEdit* field, QWidget* parent) {
  QLabel* label = plain_label(QString(), QStringLiteral("color: #f87171; font-size: 11px;"), parent);
  label->setWordWrap(true);
  label->hide();
  // textEdited reports user typing only, so setText on the field from code leaves the error
  // visible.
  QObject::connect(field, &QLineEdit::textEdited, label, &QWidget::hide);
  return label;
}

void show_field_error(QLabel* label, const QString& text) {
  label->setText(text);
  label->show();
}

}  // namespace varnok
