#pragma once
// A one-line label that gives way first in a tight row: it asks for the width of its whole text
// but can shrink to a few characters, shows as much as fits with "…", and carries the whole text
// in its tooltip while it is cut. An optional trailing link (" · " and the link) is kept whole
// as long as there is room for it; the text before it is cut first.
#include <QFont>
#include <QLabel>
#include <QString>

namespace varnok {

class ElidedLabel : public QLabel {
  Q_OBJECT
 public:
  // `rich`: always shown as rich text (escaped here), so lines with and without a link look alike.
  explicit ElidedLabel(QWidget* parent = nullptr, bool rich = false);

  // Plain text, shown as plain text.
  void set_full_text(const QString& text);
  // Plain text followed by " · " and a link to `url` with `link_text` (both plain; escaped here),
  // shown as rich text; an empty url gives no link.
  void set_content(const QString& text, const QString& url, const QString& link_text);

  // A tooltip of its own, shown whether or not the text is cut (it must hold the whole text);
  // empty: the whole text while it is cut.
  void set_own_tooltip(const QString& tooltip);

  // The text as a whole, with the link text when there is one.
  QString full_text() const;
  bool is_elided() const { return elided_; }
  // The width that shows the whole content.
  int full_width() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void refit();
  int overhead() const;
  // The advance of the whole content and of "…" in the current font, measured once per text and font.
  int text_advance() const;
  int ellipsis_advance() const;
  void measure() const;

  QString text_;
  QString url_;
  QString link_text_;
  QString own_tooltip_;
  bool rich_ = false;
  bool elided_ = false;
  bool fitting_ = false;
  // Shaping a text is the costly part of measuring it, and layouts ask again and again.
  mutable QFont measured_font_;
  mutable int text_advance_ = -1;
  mutable int ellipsis_advance_ = -1;
};

}  // namespace varnok
