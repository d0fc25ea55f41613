#include "ui/plain_label.h"

#include <QLabel>

namespace varnok {

QLabel* plain_label(const QString& text, const QString& style, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setStyleSheet(style);
  return label;
}

}  // namespace varnok
