#include "ui/elided_label.h"

#include <QEvent>
#include <QFontMetrics>
#include <algorithm>
#include <limits>

#include "core/text_util.h"

namespace varnok {

namespace {

const QString kSeparator = QStringLiteral(" \u00B7 ");
const QString kEllipsis = QStringLiteral("\u2026");

// Rich text in a label ignores the style sheet, so the link carries its own look.
QString link_html(const QString& url, const QString& text) {
  return QStringLiteral("<a href=\"%1\" style=\"color: #6b9fff; text-decoration: none;\">%2</a>")
      .arg(py_html_escape(url), py_html_escape(text));
}

}  // namespace

ElidedLabel::ElidedLabel(QWidget* parent, bool rich) : QLabel(parent), rich_(rich) {
  setTextFormat(rich ? Qt::RichText : Qt::PlainText);
  setWordWrap(false);
  setIndent(0);
}

void ElidedLabel::set_full_text(const QString& text) { set_content(text, QString(), QString()); }

void ElidedLabel::set_content(const QString& text, const QString& url, const QString& link_text) {
  text_ = text;
  url_ = url;
  link_text_ = url.isEmpty() ? QString() : link_text;
  text_advance_ = -1;
  setTextFormat(rich_ || !url_.isEmpty() ? Qt::RichText : Qt::PlainText);
  updateGeometry();
  refit();
}

void ElidedLabel::set_own_tooltip(const QString& tooltip) {
  own_tooltip_ = tooltip;
  refit();
}

QString ElidedLabel::full_text() const { return url_.isEmpty() ? text_ : text_ + kSeparator + link_text_; }

int ElidedLabel::overhead() const {
  const QMargins m = contentsMargins();
  return 2 * frameWidth() + m.left() + m.right() + 2 * margin();
}

void ElidedLabel::measure() const {
  const QFont current = font();
  if (measured_font_ == current && text_advance_ >= 0) return;
  if (!(measured_font_ == current)) ellipsis_advance_ = -1;
  measured_font_ = current;
  text_advance_ = fontMetrics().horizontalAdvance(full_text());
}

int ElidedLabel::text_advance() const {
  measure();
  return text_advance_;
}

int ElidedLabel::ellipsis_advance() const {
  measure();
  if (ellipsis_advance_ < 0) ellipsis_advance_ = fontMetrics().horizontalAdvance(kEllipsis);
  return ellipsis_advance_;
}

int ElidedLabel::full_width() const {
  // One pixel more: advances are rounded, and the last glyph may reach past its advance.
  return text_advance() + overhead() + 1;
}

QSize ElidedLabel::sizeHint() const { return {full_width(), QLabel::sizeHint().height()}; }

QSize ElidedLabel::minimumSizeHint() const {
  const int least = ellipsis_advance() + overhead() + 1;
  return {std::min(least, full_width()), QLabel::minimumSizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  refit();
}

void ElidedLabel::showEvent(QShowEvent* event) {
  QLabel::showEvent(event);
  refit();
}

void ElidedLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
    updateGeometry();
    refit();
  }
}

void ElidedLabel::refit() {
  if (fitting_) return;
  fitting_ = true;
  const QFontMetrics fm = fontMetrics();
  // Until it is laid out and shown, its size means nothing: it shows everything, and its text is
  // not measured (before its style applies, that would load a font only to measure it again).
  const bool shown_now = isVisible();
  const int room = shown_now ? contentsRect().width() - 2 * margin() : std::numeric_limits<int>::max();
  const bool fits = !shown_now || text_advance() <= room;
  QString shown;
  if (url_.isEmpty()) {
    shown = fits ? text_ : fm.elidedText(text_, Qt::ElideRight, room);
    if (rich_) shown = py_html_escape(shown);
  } else if (fits) {
    shown = py_html_escape(text_) + kSeparator + link_html(url_, link_text_);
  } else {
    const int link_room = fm.horizontalAdvance(kSeparator + link_text_);
    const QString head = fm.elidedText(text_, Qt::ElideRight, room - link_room);
    // The link stays while some of the text before it can still be read; then it goes.
    shown = head.size() > 1 ? py_html_escape(head) + kSeparator + link_html(url_, link_text_)
                            : py_html_escape(fm.elidedText(text_, Qt::ElideRight, room));
  }
  elided_ = !fits;
  if (text() != shown) setText(shown);
  setToolTip(!own_tooltip_.isEmpty() ? own_tooltip_ : elided_ ? full_text() : QString());
  fitting_ = false;
}

}  // namespace varnok
