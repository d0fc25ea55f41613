#pragma once
// The drawing surface of the year timeline card: a 176 px strip over 49 months around today with
// month and day ticks, festivals, today's marker, a hover label and the schedule events as dots
// that swell near the mouse. Wheel zooms about the pointer, a left drag pans the card's scroll
// area, a right click reports the date under it.
#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <optional>
#include <vector>

#include "dashboard/dashboard_records.h"
#include "dashboard/schedule_event_rules.h"
#include "dashboard/timeline_geometry.h"
#include "ui/hover_popups.h"

class QPainter;
class QScrollArea;

namespace varnok {

class TimelineCanvas : public QWidget {
  Q_OBJECT

 public:
  static constexpr double MAG_RADIUS = varnok::MAG_RADIUS;
  static constexpr double DOT_R_MIN = varnok::DOT_R_MIN;
  static constexpr double DOT_R_MAX = varnok::DOT_R_MAX;
  static constexpr int ZOOM_MIN = varnok::ZOOM_MIN;
  static constexpr int ZOOM_MAX = varnok::ZOOM_MAX;
  static constexpr const char* SCHEDULE_PINK = varnok::SCHEDULE_PINK;

  // A drawn dot's hit square and the index of its event.
  struct Hit {
    QRectF square;
    int event_index = 0;
  };

  // `scroll_area` is the card's (not owned); its horizontal bar follows pans and zooms.
  TimelineCanvas(QScrollArea* scroll_area, QWidget* parent = nullptr);

  void set_events(const QList<ScheduleEvent>& events);
  // Clamped to 1..28; emits nothing.
  void set_zoom(int zoom);
  void set_translations(const QString& language);

  int _zoom() const { return zoom_; }
  QString language() const { return language_; }
  const QList<ScheduleEvent>& events() const { return events_; }
  std::optional<QPointF> mouse_position() const { return mouse_pos_; }
  bool dragging() const { return dragging_; }
  const std::vector<Hit>& hit_list() const { return hits_; }

  // Today's 49-month range, worked out afresh at every call.
  timeline::TimelineRange _range_bounds() const;
  double _x_for_date(const QDate& date) const;
  QDate _date_from_x(double x) const;
  // Nearness of the mouse to a dot centre, 0 without a mouse position or during a drag.
  double _proximity_t(const QPointF& centre) const;
  static QPainterPath _make_heart_path(double cx, double cy, double r);
  // One bubble section per event, by created_at then id.
  QList<TooltipSection> _tooltip_sections_for_items(const QList<ScheduleEvent>& items) const;
  // Shows the bubble for the group nearest the mouse, or hides it.
  void _update_tooltip_popup();

 signals:
  void date_right_clicked(const QString& iso_date);
  void zoom_changed(int zoom);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void _apply_zoom();
  int scroll_value() const;
  void set_scroll_value(int value);
  void end_drag();
  // Rebuilt only when the range start moves (a new month).
  const std::vector<QColor>& festival_colors_for(const timeline::TimelineRange& range);

  // A dot far from the mouse (the smallest, unlit) from a small image made once per colour, shape
  // and sixteenth-pixel offset: hundreds of them are in view at low zoom.
  const QImage& dot_sprite(const timeline::TimelineSlot& slot, int phase_x, int phase_y, qreal dpr);

  // Painting, split by layer (timeline_canvas_paint.cpp).
  struct PaintContext;
  void paint_axis(QPainter& p, const PaintContext& c);
  void paint_month_marks(QPainter& p, const PaintContext& c);
  void paint_day_ticks(QPainter& p, const PaintContext& c);
  void paint_today(QPainter& p, const PaintContext& c);
  void paint_hover_label(QPainter& p, const PaintContext& c);
  void paint_dots(QPainter& p, const PaintContext& c);

  QPointer<QScrollArea> scroll_area_;
  QList<ScheduleEvent> events_;
  std::vector<timeline::TimelineSlot> event_slots_;
  int zoom_ = timeline::kDefaultZoom;
  QString language_ = QStringLiteral("zh");
  std::vector<Hit> hits_;
  bool dragging_ = false;
  double press_global_x_ = 0.0;
  int press_scroll_value_ = 0;
  std::optional<QPointF> mouse_pos_;

  QDate festival_range_start_;
  std::vector<QColor> festival_colors_;
  // Reused between paints and bubble updates.
  std::vector<timeline::TimelineDot> dots_;
  std::vector<int> order_;
  QHash<quint64, QImage> dot_sprites_;
  qreal sprite_dpr_ = 0.0;

  QFont font_year_;
  QFont font_small_;
  QFont font_month_;
  QFont font_hover_title_;
  QFontMetrics metrics_small_;
  QFontMetrics metrics_hover_title_;
};

}  // namespace varnok
