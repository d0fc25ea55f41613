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
const QColor kMonthLabelOther(0x9a, 0x9a, 0x9a);
const QColor kYearLabelOther(0x8c, 0x8c, 0x8c);
const QColor kDayTickYear(0x5c, 0x4c, 0x16);
const QColor kDayTickOther(0x30, 0x30, 0x30);
const QColor kTodayLabel(0xa3, 0xa3, 0xa3);
const QColor kHoverLine(255, 255, 255, 88);
// #fbbf24 at alpha 0.055 over the background.
const QColor kYearBand = [] {
  const double a = qRound(0.055 * 255) / 255.0;
  auto mix = [a](int under, int over) { return int(std::lround(under + a * (over - under))); };
  return QColor(mix(0x17, 0xfb), mix(0x17, 0xbf), mix(0x17, 0x24));
}();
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

// Sub-pixel offsets of the dot images, per device pixel.
constexpr int kSpritePhases = 16;
// Half the side of a dot image, in device pixels: room for a 4.5 px dot, its pen and edge.
int sprite_half_device(qreal dpr) { return int(std::ceil(8 * dpr)); }

// Qt hands a translucent fill of more than 95 spans to its GUI thread pool and waits for it; for a
// shape of a few hundred pixels that costs far more than the fill itself. Drawn in horizontal
// bands of `rows` pixels (clipped), each band stays under that count and on this thread.
template <typename Draw>
void in_bands(QPainter& p, double top, double bottom, double rows, Draw draw) {
  constexpr double kFar = 1e6;
  for (double y = top; y < bottom; y += rows) {
    const double y0 = y == top ? -kFar : y;
    const double y1 = y + rows >= bottom ? kFar : y + rows;
    p.save();
    p.setClipRect(QRectF(-kFar, y0, 2 * kFar, y1 - y0), Qt::IntersectClip);
    draw();
    p.restore();
  }
}

void draw_dot(QPainter& p, const QPointF& centre, double radius, double t, const TimelineSlot& slot) {
  if (t > kNearThreshold) {
    QColor glow = slot.color;
    glow.setAlphaF(float(glow_alpha(t)));
    if (slot.heart) {
      p.setBrush(slot.color);
      p.setPen(Qt::NoPen);
      const QPainterPath heart = TimelineCanvas::_make_heart_path(centre.x(), centre.y(), radius);
      p.drawPath(heart);
      p.setPen(QPen(glow, 3.0));
      p.setBrush(Qt::NoBrush);
      in_bands(p, centre.y() - radius - 2, centre.y() + radius + 2, radius + 2, [&] { p.drawPath(heart); });
      return;
    }
    // The glow ring straddles the edge; its inner half lies on the dot's own colour, where a
    // translucent layer of that colour changes nothing: a wider translucent disc under the dot
    // gives the same picture as the wide stroke, at a fraction of its cost.
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    in_bands(p, centre.y() - radius - 2, centre.y() + radius + 2, radius + 2,
             [&] { p.drawEllipse(centre, radius + 1.5, radius + 1.5); });
    p.setBrush(slot.color);
    p.drawEllipse(centre, radius, radius);
    return;
  }
  p.setPen(QPen(slot.color.lighter(140), 1));
  p.setBrush(slot.color);
  if (slot.heart)
    p.drawPath(TimelineCanvas::_make_heart_path(centre.x(), centre.y(), radius));
  else
    p.drawEllipse(centre, radius, radius);
}

}  // namespace

const QImage& TimelineCanvas::dot_sprite(const TimelineSlot& slot, int phase_x, int phase_y, qreal dpr) {
  if (dpr != sprite_dpr_ || dot_sprites_.size() > 2048) {
    dot_sprites_.clear();
    sprite_dpr_ = dpr;
  }
  const quint64 key = (quint64(slot.color.rgba()) << 16) | (quint64(slot.heart) << 8) | quint64(phase_x << 4) |
                      quint64(phase_y);
  auto it = dot_sprites_.find(key);
  if (it != dot_sprites_.end()) return *it;
  const int half = sprite_half_device(dpr);
  QImage image(2 * half + 1, 2 * half + 1, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(dpr);
  image.fill(Qt::transparent);
  QPainter sp(&image);
  sp.setRenderHint(QPainter::Antialiasing, true);
  const QPointF centre((half + double(phase_x) / kSpritePhases) / dpr, (half + double(phase_y) / kSpritePhases) / dpr);
  draw_dot(sp, centre, DOT_R_MIN, 0.0, slot);
  sp.end();
  return *dot_sprites_.insert(key, image);
}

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
    // The band lies on the plain background only: the tint blended once gives an opaque colour,
    // which Qt fills on this thread.
    const QRectF rect = QRectF(band_l, 0, band_r - band_l, c.height).intersected(c.exposed);
    if (!rect.isEmpty()) p.fillRect(rect, kYearBand);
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
  const double year_label_width = QFontMetricsF(font_year_).horizontalAdvance(QString::number(c.range.start.year()));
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
    if (shows_year_label(d, c.range, width(), year_label_width)) {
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
  // In pieces of whole dash periods (6 px), so each translucent piece stays on this thread.
  const double line_end = c.height - 34;
  for (double y = 26; y < line_end; y += 36) p.drawLine(QPointF(hx, y), QPointF(hx, std::min(y + 36, line_end)));

  p.setPen(Qt::NoPen);
  p.setBrush(kHoverBox);
  in_bands(p, box_y, box_y + box_h, 16, [&] { p.drawRoundedRect(QRectF(box_x, box_y, box_w, box_h), 8, 8); });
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
  const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
  for (int index : order_) {
    const TimelineDot& d = dots_[size_t(index)];
    // The glow pen reaches 1.5 px beyond the radius. Dots stacked above the top edge are culled
    // too: a busy date stacks hundreds.
    if (!c.meets(d.centre.x() - d.radius - 2, d.centre.x() + d.radius + 2)) continue;
    if (d.centre.y() + d.radius + 2 < c.exposed.top() - 1 || d.centre.y() - d.radius - 2 > c.exposed.bottom() + 1)
      continue;
    const TimelineSlot& slot = event_slots_[size_t(d.slot)];
    if (d.t == 0.0) {
      // The sprite whose centre lies within 1/32 device pixel of the dot's.
      const double dev_x = d.centre.x() * dpr;
      const double dev_y = d.centre.y() * dpr;
      double base_x = std::floor(dev_x);
      double base_y = std::floor(dev_y);
      int phase_x = int(std::lround((dev_x - base_x) * kSpritePhases));
      int phase_y = int(std::lround((dev_y - base_y) * kSpritePhases));
      if (phase_x == kSpritePhases) {
        phase_x = 0;
        base_x += 1;
      }
      if (phase_y == kSpritePhases) {
        phase_y = 0;
        base_y += 1;
      }
      const QImage& sprite = dot_sprite(slot, phase_x, phase_y, dpr);
      const int half = sprite_half_device(dpr);
      p.drawImage(QPointF((base_x - half) / dpr, (base_y - half) / dpr), sprite);
      continue;
    }
    draw_dot(p, d.centre, d.radius, d.t, slot);
  }
  p.setBrush(Qt::NoBrush);
}

}  // namespace varnok
