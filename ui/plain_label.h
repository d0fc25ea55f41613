#pragma once
// A label for data: plain text, never rich text, with its own style.
#include <QString>

class QLabel;
class QWidget;

namespace varnok {

QLabel* plain_label(const QString& text, const QString& style, QWidget* parent);

}  // namespace varnok
