#pragma once
// What a user sees of a window, measured: every shown text fits its widget, nothing reaches past
// the window or sideways out of its page, and every text stands out from the background actually
// grabbed behind it (4.5 : 1, or 3 : 1 for text of 18 px and more or bold 14 px).
// Header-only: it needs the widget library, which the support library does not link.
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextDocument>
#include <QTextEdit>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "ui/elided_label.h"

namespace varnok::test {

// The relative luminance of a colour (sRGB, as the contrast figures define it).
inline double relative_luminance(const QColor& c) {
  const auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

inline double contrast_ratio(const QColor& a, const QColor& b) {
  const double la = relative_luminance(a), lb = relative_luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// `fg` drawn over `bg` with its alpha, as the screen shows it.
inline QColor over(const QColor& fg, const QColor& bg) {
  const double a = fg.alphaF();
  return QColor::fromRgbF(float(fg.redF() * a + bg.redF() * (1 - a)), float(fg.greenF() * a + bg.greenF() * (1 - a)),
                          float(fg.blueF() * a + bg.blueF() * (1 - a)));
}

// The most frequent colour of `rect` in `image`: behind a text, its background.
inline QColor dominant_colour(const QImage& image, const QRect& rect) {
  QHash<QRgb, int> counts;
  const QRect r = rect.intersected(image.rect());
  for (int y = r.top(); y <= r.bottom(); ++y) {
    const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = r.left(); x <= r.right(); ++x) ++counts[line[x]];
  }
  QRgb best = qRgb(0, 0, 0);
  int most = -1;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
    if (it.value() > most) {
      most = it.value();
      best = it.key();
    }
  }
  // A transparent window shows black where nothing is painted on a desktop without compositing.
  return over(QColor::fromRgba(best), Qt::black);
}

// 18 px and more, or bold 14 px and more.
inline bool is_large_text(const QFont& font) {
  const int px = QFontInfo(font).pixelSize();
  return px >= 18 || (px >= 14 && font.weight() >= QFont::Bold);
}

inline double needed_contrast(const QFont& font) { return is_large_text(font) ? 3.0 : 4.5; }

struct LookOptions {
  // The page at the minimum width: every control lies within this viewport's width.
  const QWidget* page_viewport = nullptr;
  // Scroll areas that scroll sideways by design (the timeline).
  QList<const QWidget*> sideways_areas;
  // Widgets left out, with everything inside them.
  QList<const QWidget*> skipped_areas;
  bool contrast = true;
};

inline QRect rect_in(const QWidget* w, const QWidget* ancestor) {
  return QRect(w->mapTo(ancestor, QPoint(0, 0)), w->size());
}

// The viewport of the closest scroll area around `w`, or null.
inline const QAbstractScrollArea* scroll_area_of(const QWidget* w) {
  for (const QWidget* p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget()) {
    auto* area = qobject_cast<const QAbstractScrollArea*>(p);
    if (area && area->viewport()->isAncestorOf(w)) return area;
  }
  return nullptr;
}

inline int widest_line(const QFontMetrics& fm, const QString& text) {
  int widest = 0;
  for (const QString& line : text.split(QLatin1Char('\n'))) widest = std::max(widest, fm.horizontalAdvance(line));
  return widest;
}

// The colours a rich text names ("color:#rrggbb", "color: rgb(...)").
inline QList<QColor> rich_text_colours(const QString& html) {
  QList<QColor> out;
  static const QRegularExpression re(QStringLiteral("color\\s*:\\s*(#[0-9a-fA-F]{3,8}|rgba?\\([^)]*\\))"));
  for (auto it = re.globalMatch(html); it.hasNext();) {
    const QString spec = it.next().captured(1);
    QColor c(spec);
    if (!c.isValid() && spec.startsWith(QLatin1String("rgb"))) {
      const QStringList parts = spec.mid(spec.indexOf('(') + 1).chopped(1).split(',');
      if (parts.size() >= 3)
        c = QColor(parts[0].trimmed().toInt(), parts[1].trimmed().toInt(), parts[2].trimmed().toInt());
    }
    if (c.isValid()) out << c;
  }
  return out;
}

inline QString describe(const QWidget* w) {
  QString text;
  if (auto* l = qobject_cast<const QLabel*>(w))
    text = l->text();
  else if (auto* b = qobject_cast<const QAbstractButton*>(w))
    text = b->text();
  else if (auto* e = qobject_cast<const QLineEdit*>(w))
    text = e->text().isEmpty() ? e->placeholderText() : e->text();
  else if (auto* c = qobject_cast<const QComboBox*>(w))
    text = c->currentText();
  return QStringLiteral("%1 '%2' \"%3\"")
      .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(), text.left(60));
}

// The shown text of `w` that is read against its background, with the colour it is drawn in;
// nothing for a widget without text.
inline QList<QColor> text_colours(const QWidget* w, bool* has_text) {
  *has_text = false;
  const QPalette& pal = w->palette();
  if (auto* label = qobject_cast<const QLabel*>(w)) {
    if (label->text().trimmed().isEmpty()) return {};
    *has_text = true;
    QList<QColor> out{pal.color(label->foregroundRole())};
    const bool rich = label->textFormat() == Qt::RichText ||
                      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    if (rich) out << rich_text_colours(label->text());
    return out;
  }
  if (auto* box = qobject_cast<const QComboBox*>(w)) {
    if (box->currentText().isEmpty()) return {};
    *has_text = true;
    return {pal.color(box->isEditable() ? QPalette::Text : QPalette::ButtonText)};
  }
  if (auto* button = qobject_cast<const QAbstractButton*>(w)) {
    if (button->text().trimmed().isEmpty()) return {};
    *has_text = true;
    return {pal.color(QPalette::ButtonText)};
  }
  if (auto* edit = qobject_cast<const QLineEdit*>(w)) {
    if (edit->text().isEmpty() && edit->placeholderText().isEmpty()) return {};
    // An editable combo's field is the combo's: checked there.
    if (qobject_cast<const QComboBox*>(edit->parentWidget())) return {};
    *has_text = true;
    return {pal.color(edit->text().isEmpty() ? QPalette::PlaceholderText : QPalette::Text)};
  }
  if (auto* plain = qobject_cast<const QPlainTextEdit*>(w)) {
    if (plain->toPlainText().isEmpty() && plain->placeholderText().isEmpty()) return {};
    *has_text = true;
    return {pal.color(plain->toPlainText().isEmpty() ? QPalette::PlaceholderText : QPalette::Text)};
  }
  return {};
}

// Problems of one shown widget's text fit.
inline void check_fit(const QWidget* w, QStringList& problems) {
  if (auto* label = qobject_cast<const QLabel*>(w)) {
    if (label->text().isEmpty() || !label->pixmap().isNull()) return;
    const QRect room = label->contentsRect().adjusted(label->margin(), 0, -label->margin(), 0);
    if (auto* elided = qobject_cast<const ElidedLabel*>(w)) {
      if (elided->is_elided() && elided->toolTip().isEmpty())
        problems << QStringLiteral("cut without its whole text in the tooltip: ") + describe(w);
    }
    const bool rich = label->textFormat() == Qt::RichText ||
                      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    if (label->wordWrap()) {
      if (label->height() < label->heightForWidth(label->width()))
        problems << QStringLiteral("wrapped text taller than its label (%1 < %2): ")
                            .arg(label->height())
                            .arg(label->heightForWidth(label->width())) +
                        describe(w);
      return;
    }
    int need = 0;
    if (rich) {
      QTextDocument doc;
      doc.setDefaultFont(label->font());
      doc.setDocumentMargin(0);
      doc.setHtml(label->text());
      need = int(std::ceil(doc.idealWidth()));
    } else {
      need = widest_line(label->fontMetrics(), label->text());
    }
    // A label that draws its text cut with "…" carries the whole text in its tooltip.
    const bool cut_with_tooltip = !rich && label->toolTip().contains(label->text());
    if (need > room.width() + 1 && !cut_with_tooltip)
      problems << QStringLiteral("text wider than its label (%1 > %2): ").arg(need).arg(room.width()) + describe(w);
    return;
  }
  if (qobject_cast<const QCheckBox*>(w)) return;
  if (auto* button = qobject_cast<const QPushButton*>(w)) {
    if (button->text().isEmpty()) return;
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    int need = widest_line(button->fontMetrics(), QString(button->text()).remove(QLatin1Char('&')));
    if (!button->icon().isNull()) need += button->iconSize().width() + 4;
    if (need > contents.width() + 1)
      problems << QStringLiteral("text wider than its button (%1 > %2): ").arg(need).arg(contents.width()) +
                      describe(w);
  }
}

// Everything wrong with the look of `window` as it is shown now. The window must be shown and
// laid out.
inline QStringList check_look(QWidget* window, const LookOptions& options = {}) {
  QStringList problems;
  const QImage grab = window->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  const qreal ratio = grab.devicePixelRatio();
  QList<QWidget*> widgets = window->findChildren<QWidget*>();
  widgets.prepend(window);
  for (QWidget* w : widgets) {
    if (!w->isVisible() || (w != window && w->window() != window)) continue;
    if (w->width() <= 0 || w->height() <= 0) continue;
    bool skipped = false;
    for (const QWidget* area : options.skipped_areas) skipped |= area == w || area->isAncestorOf(w);
    if (skipped) continue;
    const QRect in_window = rect_in(w, window);

    // Nothing reaches past the window, or sideways out of the scroll area it belongs to.
    const QAbstractScrollArea* area = scroll_area_of(w);
    if (area == nullptr) {
      if (!window->rect().contains(in_window))
        problems << QStringLiteral("reaches past the window (%1,%2 %3x%4 in %5x%6): ")
                            .arg(in_window.x())
                            .arg(in_window.y())
                            .arg(in_window.width())
                            .arg(in_window.height())
                            .arg(window->width())
                            .arg(window->height()) +
                        describe(w);
    } else if (!options.sideways_areas.contains(area)) {
      bool inside_sideways = false;
      for (const QWidget* a = area; a; a = scroll_area_of(a)) inside_sideways |= options.sideways_areas.contains(a);
      const QRect in_view = rect_in(w, area->viewport());
      if (!inside_sideways && (in_view.left() < 0 || in_view.right() >= area->viewport()->width()))
        problems << QStringLiteral("sideways out of its page (%1..%2 of %3): ")
                            .arg(in_view.left())
                            .arg(in_view.right())
                            .arg(area->viewport()->width()) +
                        describe(w);
    }
    if (options.page_viewport && options.page_viewport->isAncestorOf(w) &&
        (qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w))) {
      const QRect in_page = rect_in(w, options.page_viewport);
      if (in_page.left() < 0 || in_page.right() >= options.page_viewport->width())
        problems << QStringLiteral("control outside the page's visible width: ") + describe(w);
    }

    check_fit(w, problems);

    if (!options.contrast || !w->isEnabled()) continue;
    bool has_text = false;
    const QList<QColor> colours = text_colours(w, &has_text);
    if (!has_text) continue;
    // Only what shows whole is measured: a text scrolled out of view has nothing behind it.
    if (w->visibleRegion().boundingRect() != w->rect()) continue;
    const QRect px(QPoint(int(in_window.x() * ratio), int(in_window.y() * ratio)),
                   QSize(int(in_window.width() * ratio), int(in_window.height() * ratio)));
    const QColor behind = dominant_colour(grab, px);
    const double needed = needed_contrast(w->font());
    for (const QColor& c : colours) {
      const double ratio_found = contrast_ratio(over(c, behind), behind);
      if (ratio_found + 1e-9 < needed)
        problems << QStringLiteral("contrast %1 < %2 (%3 on %4): ")
                            .arg(ratio_found, 0, 'f', 2)
                            .arg(needed, 0, 'f', 1)
                            .arg(c.name(QColor::HexArgb), behind.name()) +
                        describe(w);
    }
  }
  return problems;
}

}  // namespace varnok::test
