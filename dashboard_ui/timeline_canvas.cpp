/*
 * Holds the state and input side of the canvas: handlers change the zoom, the scroll position or
 * the pointer position, refresh the hover bubble and ask for a repaint. Dates and x positions
 * convert through today's range and the widget's current width, so a zoom must resize the canvas
 * before new positions are computed. The bubble and the dot swelling both read the shared pointer
 * position, which is empty after a pan step or once the mouse leaves. Presses are tested against
 * the hit squares left by the latest paint.
 */
#include "dashboard_ui/timeline_canvas.h"

#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include "core/clock.h"
#include "ui/dialog_runner.h"

namespace varnok {

using namespace timeline;

namespace {

QFont segoe(int point_size, QFont::Weight weight = QFont::Normal) {
  QFont f(QStringLiteral("Segoe UI"));
  f.setPointSize(point_size);
  f.setWeight(weight);
  return f;
}

}  // namespace

// The metrics are built from fonts set in the same list. This works because the header declares
// the fonts first: members initialise in declaration order.
TimelineCanvas::TimelineCanvas(QScrollArea* scroll_area, QWidget* parent)
    : QWidget(parent),
      scroll_area_(scroll_area),
      font_year_(segoe(8, QFont::Bold)),
      font_small_(segoe(8)),
      font_month_(segoe(9)),
      font_hover_title_(segoe(9, QFont::Medium)),
      metrics_small_(font_small_),
      metrics_hover_title_(font_hover_title_) {
  // Tells the card drag proxy never to start a card drag from a press here.
  setProperty("_no_card_drag", true);
  // Without tracking, Qt delivers moves only while a button is held, and hovering would show
  // nothing.
  setMouseTracking(true);
  setMinimumHeight(kCanvasHeight);
  setCursor(Qt::OpenHandCursor);
  _apply_zoom();
}

void TimelineCanvas::set_events(const QList<ScheduleEvent>& events) {
  events_ = events;
  // Slots refer to events by index, so they must be rebuilt whenever the list is replaced.
  event_slots_ = layout_slots(events_);
  update();
}

void TimelineCanvas::set_zoom(int zoom) {
  zoom_ = clamp_zoom(zoom);
  _apply_zoom();
  update();
}

void TimelineCanvas::set_translations(const QString& language) {
  language_ = language;
  update();
}

void TimelineCanvas::_apply_zoom() {
  const int w = canvas_width(zoom_);
  setMinimumWidth(w);
  // A larger minimum widens the canvas but a smaller one never shrinks it, hence the explicit
  // resize. wheelEvent relies on width() being current as soon as this returns.
  resize(w, kCanvasHeight);
}

TimelineRange TimelineCanvas::_range_bounds() const { return range_bounds(clock_today()); }

double TimelineCanvas::_x_for_date(const QDate& date) const { return x_for_date(date, _range_bounds(), width()); }

QDate TimelineCanvas::_date_from_x(double x) const { return date_from_x(x, _range_bounds(), width()); }

double TimelineCanvas::_proximity_t(const QPointF& centre) const { return proximity_t(mouse_pos_, dragging_, centre); }

// Runs from the bottom tip up the left side to the notch, then down the right side to the tip.
QPainterPath TimelineCanvas::_make_heart_path(double cx, double cy, double r) {
  const HeartCurve h = heart_curve(cx, cy, r);
  QPainterPath path(h.bottom);
  path.cubicTo(h.left_c1, h.left_c2, h.notch);
  path.cubicTo(h.right_c1, h.right_c2, h.bottom);
  path.closeSubpath();
  return path;
}

QList<TooltipSection> TimelineCanvas::_tooltip_sections_for_items(const QList<ScheduleEvent>& items) const {
  QList<TooltipSection> sections;
  for (const TooltipSectionText& s : tooltip_sections(items, language_, clock_today()))
    sections << TooltipSection{.title = s.title, .meta = s.meta, .detail = s.detail, .color = s.color};
  return sections;
}

void TimelineCanvas::_update_tooltip_popup() {
  TimelineTooltipPopup* popup = _timeline_tooltip_popup();
  if (!mouse_pos_ || dragging_) {
    popup->hide_now();
    return;
  }
  // Placed again here because the mouse may have moved since the last paint; paint_dots refills
  // the same buffer.
  place_dots(event_slots_, _range_bounds(), width(), mouse_pos_, dragging_, dots_);
  const std::optional<TooltipGroup> group = nearest_group(event_slots_, dots_, events_);
  if (!group) {
    popup->hide_now();
    return;
  }
  QList<ScheduleEvent> items;
  for (int index : group->event_indices) items << events_[index];
  popup->show_group(this, mapToGlobal(group->anchor), _tooltip_sections_for_items(items));
}

const std::vector<QColor>& TimelineCanvas::festival_colors_for(const TimelineRange& range) {
  // Entry i is the colour of the day i days after the range start, so a moved start makes the
  // whole table stale.
  if (festival_range_start_ != range.start || festival_colors_.empty()) {
    festival_colors_ = festival_colors(range, lunar_calendar());
    festival_range_start_ = range.start;
  }
  return festival_colors_;
}

int TimelineCanvas::scroll_value() const {
  return scroll_area_ ? scroll_area_->horizontalScrollBar()->value() : 0;
}

void TimelineCanvas::set_scroll_value(int value) {
  if (scroll_area_) scroll_area_->horizontalScrollBar()->setValue(value);
}

void TimelineCanvas::wheelEvent(QWheelEvent* event) {
  // Accepted in every case, so the dashboard page behind never scrolls.
  event->accept();
  // A touchpad's scroll begin/end marker carries no movement at all.
  if (event->angleDelta().isNull() && event->pixelDelta().isNull()) return;
  // Only the vertical direction zooms; an event with pixels alone gives its direction by them.
  const int vertical = event->angleDelta().y() != 0 ? event->angleDelta().y() : event->pixelDelta().y();
  const int zoom = wheel_zoom(zoom_, vertical);
  if (zoom == zoom_) return;
  const double mouse_x = event->position().x();
  // Read before the resize, since the conversion uses the old width.
  const QDate anchor = _date_from_x(mouse_x);
  const int before = scroll_value();
  zoom_ = zoom;
  _apply_zoom();
  // With the pointer at x 1000 and scroll 300, an anchor now at 1500 asks for scroll 800. The
  // value is read back below because the bar limits it to its own range.
  set_scroll_value(scroll_value() + truncated_delta(_x_for_date(anchor) - mouse_x));
  // The pointer now rests over another canvas x: the one the scroll moved under it.
  if (mouse_pos_) mouse_pos_ = QPointF(mouse_x + (scroll_value() - before), event->position().y());
  _update_tooltip_popup();
  update();
  emit zoom_changed(zoom_);
}

void TimelineCanvas::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    // Reported once this handler has returned: the card answers with a dialog, whose loop must
    // not run inside the canvas's own press.
    const QString date = _date_from_x(event->position().x()).toString(Qt::ISODate);
    run_later(this, [this, date] { emit date_right_clicked(date); });
    event->accept();
    return;
  }
  if (event->button() == Qt::LeftButton) {
    for (const Hit& hit : hits_) {
      if (hit.square.contains(event->position())) {
        // A dot is no drag handle and has no click action.
        event->accept();
        return;
      }
    }
    dragging_ = true;
    // Global, because panning moves the canvas under the pointer and would shift local
    // coordinates.
    press_global_x_ = event->globalPosition().x();
    press_scroll_value_ = scroll_value();
    setCursor(Qt::ClosedHandCursor);
  }
  QWidget::mousePressEvent(event);
}

void TimelineCanvas::mouseMoveEvent(QMouseEvent* event) {
  if (dragging_) {
    // Measured from the press, so rounding does not add up: pressed at 500 with scroll 200, a move
    // to 470 gives 230.
    set_scroll_value(press_scroll_value_ - truncated_delta(event->globalPosition().x() - press_global_x_));
    mouse_pos_.reset();
    _timeline_tooltip_popup()->hide_now();
    update();
    event->accept();
    return;
  }
  mouse_pos_ = event->position();
  _update_tooltip_popup();
  update();
}

void TimelineCanvas::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && dragging_) {
    end_drag();
    // After a pan the position is empty and the bubble stays hidden until the next move; a click
    // without movement can show it again.
    _update_tooltip_popup();
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

void TimelineCanvas::leaveEvent(QEvent* event) {
  end_drag();
  mouse_pos_.reset();
  _timeline_tooltip_popup()->hide_now();
  update();
  QWidget::leaveEvent(event);
}

// Also called on leave when no drag is running, where it merely restores the open hand.
void TimelineCanvas::end_drag() {
  dragging_ = false;
  setCursor(Qt::OpenHandCursor);
}

}  // namespace varnok
