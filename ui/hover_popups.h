#pragma once
// The dashboard's two hover windows: one instant info popup and one timeline tooltip bubble for
// the whole process. Both are frameless tool-tip windows that never take focus or mouse input.
#include <QFrame>
#include <QList>
#include <QPainterPath>
#include <QPointer>
#include <QString>
#include <functional>

class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;

namespace varnok {

// Hides a popup when the widget it is shown for is destroyed (a rebuild deleting a row), so it
// never stays over unrelated content.
class PopupOwnerWatch {
 public:
  // Watches `owner` instead of the previous one; `hide` runs once if `owner` is destroyed first.
  void watch(QObject* owner, QObject* popup, std::function<void()> hide);
  void release();
  ~PopupOwnerWatch() { release(); }

 private:
  QObject* owner_ = nullptr;
  QMetaObject::Connection connection_;
};

// A dark box of rich text that fades in beside a widget.
class InstantInfoPopup : public QFrame {
  Q_OBJECT
 public:
  InstantInfoPopup();

  // Shows `html` (rich text built from escaped data) beside `anchor`; `owner` gives the fallback
  // place near its top-right corner. Blank text hides the popup at once; so does the owner's end.
  void show_html(QWidget* owner, QWidget* anchor, const QString& html);
  // Fades out, then hides; nothing when hidden.
  void hide_animated();
  // Hides at once, whatever runs.
  void hide_now();

  qreal opacity() const;
  bool hiding() const { return hiding_; }
  QString text() const;

 private:
  void on_animation_finished();

  QLabel* label_;
  QGraphicsOpacityEffect* effect_;
  QPropertyAnimation* animation_;
  bool hiding_ = false;
  PopupOwnerWatch owner_watch_;
};

// One section of the bubble: a coloured title, a meta line and an optional detail.
struct TooltipSection {
  QString title;
  QString meta;
  QString detail;  // may be empty
  QString color;   // "#rrggbb"; empty: the default blue
  bool operator==(const TooltipSection&) const = default;
};

// A painted box with an arrow pointing down at a spot.
class TimelineTooltipPopup : public QFrame {
  Q_OBJECT
 public:
  TimelineTooltipPopup();

  // Shows the sections above `anchor` (screen coordinates) with the arrow on it; an empty list
  // hides the bubble, and so does the end of `owner`.
  void show_group(QWidget* owner, QPoint anchor, const QList<TooltipSection>& sections);
  void hide_now();

  // The bubble's size for the current sections, arrow included: for as many of them as its
  // screen's height holds.
  QSize _measure_size() const;

  QList<TooltipSection> sections() const { return sections_; }
  // How many of the sections, from the first, the bubble shows.
  qsizetype shown_sections() const { return shown_; }
  double arrow_x() const { return arrow_x_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // The bubble with its arrow, as painted and as masked.
  QPainterPath outline(QSize size) const;
  struct Layout {
    QSize size;
    qsizetype shown = 0;
  };
  Layout layout_sections() const;
  QList<TooltipSection> sections_;
  qsizetype shown_ = 0;
  // Where the shown bubble points and for whom: a move within the same group changes nothing.
  QPoint anchor_;
  QPointer<QWidget> owner_;
  double arrow_x_ = 28.0;
  // The widest the bubble may be: its screen's width less 6 px on each side.
  int max_width_ = 1920 - 12;
  // The tallest it may be: its screen's height less 6 px above and below. A day of hundreds of
  // events shows the sections that fit whole.
  int max_height_ = 1080 - 12;
  double arrow_h_ = 10.0;
  double radius_ = 10.0;
  PopupOwnerWatch owner_watch_;
};

// The process's one instant info popup, created on the first call and never destroyed.
InstantInfoPopup* _subrow_info_popup();
// The process's one timeline tooltip bubble, created on the first call and never destroyed.
TimelineTooltipPopup* _timeline_tooltip_popup();

}  // namespace varnok
