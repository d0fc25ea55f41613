#pragma once
// A label for data: plain text, never rich text, with its own style.
#include <QString>

class QLabel;
class QLineEdit;
class QWidget;

namespace varnok {

QLabel* plain_label(const QString& text, const QString& style, QWidget* parent);

// Says beside `field` why Save refused it: hidden until show_field_error, hidden again at the
// field's next edit.
QLabel* field_error_label(QLineEdit* field, QWidget* parent);
void show_field_error(QLabel* label, const QString& text);

}  // namespace varnok
