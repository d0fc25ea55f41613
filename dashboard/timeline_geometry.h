#pragma once
// Geometry of the year timeline canvas: zoom and width, the 49-month range, date <-> x, dot
// stacking, nearness and radius, wheel steps, the heart outline, the hover label's texts and box.
// GUI-free: the canvas widget paints what these functions work out.
#include <QColor>
#include <QDate>
#include <QList>
#include <QPoint>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "dashboard/dashboard_records.h"
#include "dashboard/lunar_calendar.h"

namespace varnok {

inline constexpr double MAG_RADIUS = 90.0;
inline constexpr double DOT_R_MIN = 4.5;
inline constexpr double DOT_R_MAX = 11.0;
inline constexpr int ZOOM_MIN = 1;
inline constexpr int ZOOM_MAX = 28;

namespace timeline {

inline constexpr int kDefaultZoom = 5;
inline constexpr int kCanvasHeight = 176;
inline constexpr double kBaseLineY = 100.0;
inline constexpr int kSideMargin = 28;
inline constexpr int kMonthsAround = 24;
// Dots of one date stack upwards from 20 px above the axis, 16 px apart.
inline constexpr double kFirstDotLift = 20.0;
inline constexpr double kDotStackStep = 16.0;
// A nearness at or below this counts as "not near" (no glow, no bubble).
inline constexpr double kNearThreshold = 0.05;
inline constexpr int kMonthLabelMinPx = 46;
inline constexpr int kDayTickMinPx = 120;

int clamp_zoom(int zoom);
// Nominal width of one month: 18 + (zoom - 1) * 28.
int px_per_month(int zoom);
// 48 months of that width plus both margins: 920 at zoom 1, 6,296 at 5, 37,208 at 28.
int canvas_width(int zoom);
bool shows_month_labels(int zoom);
bool shows_day_ticks(int zoom);

// First day of the month 24 months before today's, last day of the month 24 months after.
struct TimelineRange {
  QDate start;
  QDate end;
  // Days from start to end, at least 1.
  qint64 total_days() const;
  bool operator==(const TimelineRange&) const = default;
};
TimelineRange range_bounds(const QDate& today);

// The axis runs from x = 28 to the larger of 29 and width - 28.
double axis_left();
double axis_right(int width);
// Dates outside the range sit at the axis ends.
double x_for_date(const QDate& date, const TimelineRange& range, int width);
// The day nearest to x (an exact half goes to the even day), clamped to the range.
QDate date_from_x(double x, const TimelineRange& range, int width);
// The mouse x kept on the axis.
double clamp_to_axis(double x, int width);

// Whether the month starting at `month` has a year label `label_width` px wide: every January
// has one; the range's first month too, unless the next January's label would cover it (at the
// lowest zooms, when the range starts late in a year).
bool shows_year_label(const QDate& month, const TimelineRange& range, int width, double label_width);

// 0 without a mouse position or during a drag, else max(0, 1 - distance / 90).
double proximity_t(const std::optional<QPointF>& mouse, bool dragging, const QPointF& centre);
// 4.5 + 6.5 * sqrt(t).
double dot_radius(double t);
// Half side of a dot's hit square: max(r + 4, 12).
double hit_half_side(double radius);
// Pen alpha of a near dot's glow.
double glow_alpha(double t);

// The zoom after one wheel event with vertical angle delta `delta`: whole notches, at least one,
// one more from zoom 16 and another from 22; inwards for delta > 0, outwards for delta < 0, no
// change without a vertical delta; clamped.
int wheel_zoom(int zoom, int delta);
// A scroll-bar move: the difference truncated towards zero.
int truncated_delta(double difference);

// The heart of a romance event: from the bottom point by two cubic curves to the notch and back.
struct HeartCurve {
  QPointF bottom;
  QPointF left_c1, left_c2;
  QPointF notch;
  QPointF right_c1, right_c2;
};
HeartCurve heart_curve(double cx, double cy, double r);

// One schedule event prepared once when the events are handed in: its date parsed, its place in
// the stack of its date, its drawing colour and shape.
struct TimelineSlot {
  int event_index = 0;  // into the event list
  QDate date;
  double y = 0.0;       // centre y of its dot
  QColor color;         // the event's colour, "#60a5fa" when empty or unparsable
  bool heart = false;   // the romance colour
};
// Events whose date does not parse get no slot; the k-th event of a date text sits at 80 - 16k.
std::vector<TimelineSlot> layout_slots(const QList<ScheduleEvent>& events);

// A dot as drawn for one mouse position.
struct TimelineDot {
  int slot = 0;  // into the slot list
  QPointF centre;
  double t = 0.0;
  double radius = DOT_R_MIN;
};
// The dots of every slot for this range, width and mouse position; `out` is reused.
void place_dots(const std::vector<TimelineSlot>& event_slots, const TimelineRange& range, int width,
                const std::optional<QPointF>& mouse, bool dragging, std::vector<TimelineDot>& out);
// Indices into `dots` in drawing order: ascending t, equal values in list order.
void drawing_order(const std::vector<TimelineDot>& dots, std::vector<int>& out);

// The events of the dot nearest the mouse and where the bubble's arrow points (canvas pixels).
struct TooltipGroup {
  QList<int> event_indices;  // into the event list, in list order
  QPoint anchor;
};
// Nothing when no dot is nearer than the threshold; among equal nearness the first dot counts.
std::optional<TooltipGroup> nearest_group(const std::vector<TimelineSlot>& event_slots,
                                          const std::vector<TimelineDot>& dots,
                                          const QList<ScheduleEvent>& events);

// "1月".."12月" in Chinese, "Jan".."Dec" otherwise.
QString month_label(int month, const QString& language);
// "今天" / "Today" under the today marker.
QString today_label(const QString& language);

// The hover label's lines: ISO date, weekday, lunar text (or its "unavailable" text) and, on a
// festival, its note in the festival's colour.
struct HoverLabel {
  QStringList lines;
  QColor festival_color;  // valid only with a fourth line
};
HoverLabel hover_label(const QDate& date, const QString& language, const LunarCalendar* lunar);
// Box height for line heights h9 (first line) and h8 (the others).
int hover_box_height(int h9, int h8, bool with_festival);
// Box x: centred on the hover x, at least 6 px from both edges, the left bound winning.
double hover_box_x(double hover_x, int box_width, int width);

// The festival colour of every day of the range (invalid where there is no festival).
std::vector<QColor> festival_colors(const TimelineRange& range, const LunarCalendar* lunar);

}  // namespace timeline
}  // namespace varnok
