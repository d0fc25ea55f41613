// Painting of the timeline canvas. Everything is culled to the exposed rectangle: the canvas is
// up to 37,208 px wide while the card shows about 1,600 of it.
#include <QPaintEvent>
#include <QPainter>
#include <QPolygonF>
#include <algorithm>
#include <cmath>

#include "core/clock.h"
#include "dashboard_ui/timeline_canvas.h"

namespace varnok {

using namespace timeline;

namespace {

const QColor kBackground(0x17, 0x17, 0x17);
const QColor kAxisOther(0x2b, 0x2b, 0x2b);
const QColor kAxisYear(0x4a, 0x3e, 0x10);
const QColor kTickYear(0xc4, 0xa0, 0x30);
const QColor kTickOther(0x3a, 0x3a, 0x3a);
const QColor kMonthLabelYear(0xfb, 0xbf, 0x24);
const QColor kMonthLabelOther(0x60, 0x60, 0x60);
const QColor kYearLabelOther(0x50, 0x50, 0x50);
const QColor kDayTickYear(0x5c, 0x4c, 0x16);
const QColor kDayTickOther(0x30, 0x30, 0x30);
const QColor kTodayLabel(0xa3, 0xa3, 0xa3);
const QColor kHoverLine(255, 255, 255, 88);
const QColor kHoverBox(24, 24, 27, 235);
const QColor kHoverLines[] = {QColor(0xe5, 0xe7, 0xeb), QColor(0xcb, 0xd5, 0xe1), QColor(0x94, 0xa3, 0xb8)};

// Lines of one colour and width, drawn in one call.
struct LineBatch {
  QRgb rgb = 0;
  QList<QLineF> lines;
};

QList<QLineF>& batch_for(std::vector<LineBatch>& batches, const QColor& color) {
  const QRgb rgb = color.rgba();
  for (LineBatch& b : batches)
    if (b.rgb == rgb) return b.lines;
  batches.push_back({.rgb = rgb, .lines = {}});
  return batches.back().lines;
}

void draw_batches(QPainter& p, const std::vector<LineBatch>& batches, double width) {
  for (const LineBatch& b : batches) {
    if (b.lines.isEmpty()) continue;
    p.setPen(QPen(QColor::fromRgba(b.rgb), width));
    p.drawLines(b.lines);
  }
}

}  // namespace

struct TimelineCanvas::PaintContext {
  QRectF exposed;
  QDate today;
  TimelineRange range;
  int width = 0;
  int height = 0;
  double left = 0.0;
  double right = 0.0;
  const std::vector<QColor>* festivals = nullptr;

  double x_of(const QDate& d) const { return x_for_date(d, range, width); }
  // Whether [x0, x1] meets the exposed columns.
  bool meets(double x0, double x1) const { return x1 >= exposed.left() - 1 && x0 <= exposed.right() + 1; }
  QColor festival(qint64 day_index) const {
    if (day_index < 0 || day_index >= qint64(festivals->size())) return QColor();
    return (*festivals)[size_t(day_index)];
  }
};

void TimelineCanvas::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  PaintContext c;
  c.exposed = QRectF(event->rect());
  c.today = clock_today();
  c.range = range_bounds(c.today);
  c.width = width();
  c.height = height();
  c.left = axis_left();
  c.right = axis_right(c.width);
  c.festivals = &festival_colors_for(c.range);

  p.fillRect(event->rect(), kBackground);
  paint_axis(p, c);
  paint_month_marks(p, c);
  if (shows_day_ticks(zoom_)) paint_day_ticks(p, c);
  paint_today(p, c);
  if (mouse_pos_ && !dragging_) paint_hover_label(p, c);
  paint_dots(p, c);
}

void TimelineCanvas::paint_axis(QPainter& p, const PaintContext& c) {
  const int year = c.today.year();
  const double band_l = std::clamp(c.x_of(QDate(year, 1, 1)), c.left, c.right);
  const double band_r = std::clamp(c.x_of(QDate(year, 12, 31)), c.left, c.right);
  if (band_r > band_l) {
    QColor band(0xfb, 0xbf, 0x24);
    band.setAlphaF(0.055f);
    const QRectF rect = QRectF(band_l, 0, band_r - band_l, c.height).intersected(c.exposed);
    if (!rect.isEmpty()) p.fillRect(rect, band);
  }
  // Only the exposed part of each stretch; a 2 px pen reaches one pixel beyond it.
  const double lo = c.exposed.left() - 2;
  const double hi = c.exposed.right() + 2;
  auto segment = [&](double x0, double x1, const QColor& color) {
    x0 = std::max(x0, lo);
    x1 = std::min(x1, hi);
    if (x1 <= x0) return;
    p.setPen(QPen(color, 2));
    p.drawLine(QPointF(x0, kBaseLineY), QPointF(x1, kBaseLineY));
  };
  segment(c.left, band_l, kAxisOther);
  segment(band_r, c.right, kAxisOther);
  segment(band_l, band_r, kAxisYear);
}

void TimelineCanvas::paint_month_marks(QPainter& p, const PaintContext& c) {
  const int this_year = c.today.year();
  const bool labels = shows_month_labels(zoom_);
  std::vector<LineBatch> january;
  std::vector<LineBatch> others;
  for (QDate d = c.range.start; d <= c.range.end; d = d.addMonths(1)) {
    const double x = c.x_of(d);
    // The widest thing a mark draws is its 44 px year label right of x.
    if (!c.meets(x - 22, x + 44)) continue;
    const bool in_year = d.year() == this_year;
    const QColor fest = c.festival(c.range.start.daysTo(d));
    const QColor tick = fest.isValid() ? fest : (in_year ? kTickYear : kTickOther);
    const QColor label = fest.isValid() ? fest : (in_year ? kMonthLabelYear : kMonthLabelOther);
    const bool jan = d.month() == 1;
    if (jan || d == c.range.start) {
      p.setFont(font_year_);
      p.setPen(in_year ? kMonthLabelYear : kYearLabelOther);
      p.drawText(QRectF(x, 3, 44, 14), Qt::AlignLeft | Qt::AlignVCenter, QString::number(d.year()));
    }
    const double h = jan ? 14.0 : 9.0;
    batch_for(jan ? january : others, tick) << QLineF(x, kBaseLineY - h, x, kBaseLineY + h);
    if (labels) {
      p.setFont(font_month_);
      p.setPen(label);
      p.drawText(QRectF(x - 22, 19, 44, 16), Qt::AlignCenter, month_label(d.month(), language_));
    }
  }
  draw_batches(p, january, 2);
  draw_batches(p, others, 1);
}

void TimelineCanvas::paint_day_ticks(QPainter& p, const PaintContext& c) {
  const qint64 total = c.range.total_days();
  const double span = c.right - c.left;
  // Day indices whose x can touch the exposed columns.
  const qint64 first = std::max<qint64>(0, qint64(std::floor((c.exposed.left() - 1 - c.left) / span * total)));
  const qint64 last = std::min<qint64>(total, qint64(std::ceil((c.exposed.right() + 1 - c.left) / span * total)));
  const int this_year = c.today.year();
  std::vector<LineBatch> batches;
  for (qint64 i = first; i <= last; ++i) {
    const QDate d = c.range.start.addDays(i);
    if (d.day() == 1) continue;
    const QColor fest = c.festival(i);
    const double h = fest.isValid() ? 8.0 : (d.dayOfWeek() == Qt::Monday ? 6.0 : 3.5);
    const QColor color = fest.isValid() ? fest : (d.year() == this_year ? kDayTickYear : kDayTickOther);
    const double x = c.left + span * (double(i) / double(total));
    batch_for(batches, color) << QLineF(x, kBaseLineY - h, x, kBaseLineY + h);
  }
  draw_batches(p, batches, 1);
}

void TimelineCanvas::paint_today(QPainter& p, const PaintContext& c) {
  const double x = c.x_of(c.today);
  if (!c.meets(x - 22, x + 22)) return;
  p.setPen(QPen(Qt::white, 2));
  p.drawLine(QPointF(x, 68), QPointF(x, 118));
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawPolygon(QPolygonF({QPointF(x - 5, 118), QPointF(x + 5, 118), QPointF(x, 126)}));
  p.setBrush(Qt::NoBrush);
  p.setFont(font_small_);
  p.setPen(kTodayLabel);
  p.drawText(QRectF(x - 22, 127, 44, 13), Qt::AlignCenter, today_label(language_));
}

void TimelineCanvas::paint_hover_label(QPainter& p, const PaintContext& c) {
  const double hx = clamp_to_axis(mouse_pos_->x(), c.width);
  const HoverLabel label = hover_label(date_from_x(hx, c.range, c.width), language_, lunar_calendar());
  const int h9 = metrics_hover_title_.height();
  const int h8 = metrics_small_.height();
  int text_w = metrics_hover_title_.horizontalAdvance(label.lines[0]);
  for (int i = 1; i < label.lines.size(); ++i) text_w = std::max(text_w, metrics_small_.horizontalAdvance(label.lines[i]));
  const int box_w = text_w + 20;
  const bool fest = label.lines.size() > 3;
  const int box_h = hover_box_height(h9, h8, fest);
  const double box_x = hover_box_x(hx, box_w, c.width);
  const double box_y = c.height - box_h - 6;
  if (!c.meets(std::min(hx, box_x), std::max(hx, box_x + box_w))) return;

  QPen dashed(kHoverLine, 1);
  dashed.setStyle(Qt::DashLine);
  p.setPen(dashed);
  p.drawLine(QPointF(hx, 26), QPointF(hx, c.height - 34));

  p.setPen(Qt::NoPen);
  p.setBrush(kHoverBox);
  p.drawRoundedRect(QRectF(box_x, box_y, box_w, box_h), 8, 8);
  p.setBrush(Qt::NoBrush);
  const double inner_x = box_x + 10;
  const double inner_w = box_w - 20;
  p.setFont(font_hover_title_);
  p.setPen(kHoverLines[0]);
  p.drawText(QRectF(inner_x, box_y + 4, inner_w, h9), Qt::AlignCenter, label.lines[0]);
  p.setFont(font_small_);
  const double ys[] = {box_y + 6 + h9, box_y + 8 + h9 + h8, box_y + 10 + h9 + 2.0 * h8};
  for (int i = 1; i < label.lines.size(); ++i) {
    p.setPen(i < 3 ? kHoverLines[i] : label.festival_color);
    p.drawText(QRectF(inner_x, ys[i - 1], inner_w, h8), Qt::AlignCenter, label.lines[i]);
  }
}

void TimelineCanvas::paint_dots(QPainter& p, const PaintContext& c) {
  place_dots(event_slots_, c.range, c.width, mouse_pos_, dragging_, dots_);
  hits_.clear();
  for (const TimelineDot& d : dots_) {
    const double half = hit_half_side(d.radius);
    hits_.push_back({.square = QRectF(d.centre.x() - half, d.centre.y() - half, 2 * half, 2 * half),
                     .event_index = event_slots_[size_t(d.slot)].event_index});
  }
  drawing_order(dots_, order_);
  for (int index : order_) {
    const TimelineDot& d = dots_[size_t(index)];
    // The glow pen reaches 1.5 px beyond the radius.
    if (!c.meets(d.centre.x() - d.radius - 2, d.centre.x() + d.radius + 2)) continue;
    const TimelineSlot& slot = event_slots_[size_t(d.slot)];
    if (d.t > kNearThreshold) {
      QColor glow = slot.color;
      glow.setAlphaF(float(glow_alpha(d.t)));
      p.setPen(QPen(glow, 3.0));
    } else {
      p.setPen(QPen(slot.color.lighter(140), 1));
    }
    p.setBrush(slot.color);
    if (slot.heart)
      p.drawPath(_make_heart_path(d.centre.x(), d.centre.y(), d.radius));
    else
      p.drawEllipse(d.centre, d.radius, d.radius);
  }
  p.setBrush(Qt::NoBrush);
}

}  // namespace varnok
