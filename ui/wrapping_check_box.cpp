#include "ui/wrapping_check_box.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTextLayout>
#include <QtMath>
#include <algorithm>

namespace varnok {

namespace {
constexpr int kTextFlags = Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignVCenter;
}  // namespace

WrappingCheckBox::WrappingCheckBox(QWidget* parent) : QCheckBox(parent) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

int WrappingCheckBox::indicator_width() const {
  QStyleOptionButton option;
  initStyleOption(&option);
  option.text.clear();
  const QRect contents = style()->subElementRect(QStyle::SE_CheckBoxContents, &option, this);
  return std::max(0, contents.left() - rect().left());
}

int WrappingCheckBox::text_height(int text_width) const {
  if (text().isEmpty()) return 0;
  return fontMetrics().boundingRect(QRect(0, 0, std::max(1, text_width), 100000), kTextFlags, text()).height();
}

QSize WrappingCheckBox::sizeHint() const {
  // On one line when there is room; the layout narrows it, and it wraps.
  const int indicator = indicator_width();
  const int width = indicator + fontMetrics().horizontalAdvance(text()) + 2;
  return {width, heightForWidth(width)};
}

QSize WrappingCheckBox::minimumSizeHint() const {
  // The widest piece that cannot be broken (a word, or a character of Chinese or Japanese text)
  // must still fit on a line of its own.
  QTextLayout layout(text(), font());
  QTextOption option;
  option.setWrapMode(QTextOption::WordWrap);
  layout.setTextOption(option);
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) line.setLineWidth(0);
  layout.endLayout();
  const int width = indicator_width() + qCeil(layout.minimumWidth()) + 2;
  return {width, heightForWidth(width)};
}

int WrappingCheckBox::heightForWidth(int width) const {
  const int indicator_height = QCheckBox::sizeHint().height();
  return std::max(indicator_height, text_height(width - indicator_width()));
}

void WrappingCheckBox::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  option.text.clear();
  // The indicator (with focus frame) as the style draws it, vertically centred.
  painter.drawControl(QStyle::CE_CheckBox, option);
  const QRect text_rect = rect().adjusted(indicator_width(), 0, 0, 0);
  painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
  painter.drawText(text_rect, kTextFlags, text());
}

bool WrappingCheckBox::hitButton(const QPoint& pos) const { return rect().contains(pos); }

}  // namespace varnok
