/*
 * Computes where the timeline's axis, event dots, labels and hover box go, without painting or
 * keeping state. layout_slots gives each event with a valid date a height and colour; place_dots
 * adds the x position and the swelling near the mouse; drawing_order and nearest_group work on
 * those dots. Slots depend on the event list alone, so they can be reused when the range, width or
 * mouse changes. Dots refer to slots and slots to events by index, so all three passed together
 * must stem from the same list.
 */
#include "dashboard/timeline_geometry.h"

#include <QHash>
#include <algorithm>
#include <cmath>

#include "common/bilingual.h"
#include "dashboard/festivals.h"
#include "dashboard/schedule_event_rules.h"

namespace varnok::timeline {

namespace {

constexpr int kMonths = 48;
constexpr int kMonthBase = 18;
constexpr int kMonthStep = 28;

}  // namespace

int clamp_zoom(int zoom) { return std::clamp(zoom, ZOOM_MIN, ZOOM_MAX); }

// Grows linearly from 18 px at zoom 1: zoom 2 gives 46 and zoom 3 gives 74.
int px_per_month(int zoom) { return kMonthBase + (zoom - 1) * kMonthStep; }

int canvas_width(int zoom) { return kMonths * px_per_month(zoom) + 2 * kSideMargin; }

bool shows_month_labels(int zoom) { return px_per_month(zoom) >= kMonthLabelMinPx; }

bool shows_day_ticks(int zoom) { return px_per_month(zoom) >= kDayTickMinPx; }

// Never below 1, so x_for_date can divide by it even when start and end are the same day.
qint64 TimelineRange::total_days() const { return std::max<qint64>(1, start.daysTo(end)); }

TimelineRange range_bounds(const QDate& today) {
  // Counting months from year 0 turns crossing a year into plain arithmetic: March 2024 is 2024 *
  // 12 + 2 = 24290, and three months earlier is 24287 = 2023 * 12 + 11, December 2023. The range
  // ends on the last day of its last month.
  const int current = today.year() * 12 + (today.month() - 1);
  const int first = current - kMonthsAround;
  const int last = current + kMonthsAround;
  const QDate start(first / 12, first % 12 + 1, 1);
  const QDate last_month(last / 12, last % 12 + 1, 1);
  return {.start = start, .end = last_month.addDays(last_month.daysInMonth() - 1)};
}

double axis_left() { return double(kSideMargin); }

// Stays at least one pixel right of axis_left, however narrow the widget, because date_from_x
// divides by the distance between the two.
double axis_right(int width) { return std::max(double(kSideMargin) + 1.0, double(width) - kSideMargin); }

// The first day falls exactly on the left end of the axis and the last day exactly on the right
// end; dates outside the range are held at the nearer end.
double x_for_date(const QDate& date, const TimelineRange& range, int width) {
  const double ratio = std::clamp(double(range.start.daysTo(date)) / double(range.total_days()), 0.0, 1.0);
  return axis_left() + (axis_right(width) - axis_left()) * ratio;
}

QDate date_from_x(double x, const TimelineRange& range, int width) {
  const double ratio = std::clamp((x - axis_left()) / (axis_right(width) - axis_left()), 0.0, 1.0);
  // Half days go to the even day, as the default floating-point rounding does.
  return range.start.addDays(qint64(std::nearbyint(double(range.total_days()) * ratio)));
}

// January carries the year. The range's first month carries it too, unless the label would run
// into that of the next January: a start in December at about 18 px per month has no room for a 30
// px label plus the gap. The month must be given as its first day, since it is compared with
// range.start.
bool shows_year_label(const QDate& month, const TimelineRange& range, int width, double label_width) {
  if (month.month() == 1) return true;
  if (month != range.start) return false;
  constexpr double kGap = 4.0;
  const QDate next_january(month.year() + 1, 1, 1);
  if (next_january > range.end) return true;
  return x_for_date(next_january, range, width) - x_for_date(month, range, width) >= label_width + kGap;
}

double clamp_to_axis(double x, int width) {
  // The inner maximum keeps the upper bound from falling below the lower one in a very narrow
  // widget, which std::clamp does not allow.
  return std::clamp(x, axis_left(), std::max(axis_left(), double(width) - kSideMargin));
}

// 1 with the mouse on the centre, falling in a straight line to 0 at MAG_RADIUS. Without a mouse,
// or during a drag, each dot keeps its resting size.
double proximity_t(const std::optional<QPointF>& mouse, bool dragging, const QPointF& centre) {
  if (!mouse || dragging) return 0.0;
  const double d = std::hypot(mouse->x() - centre.x(), mouse->y() - centre.y());
  return std::max(0.0, 1.0 - d / MAG_RADIUS);
}

// The root makes a dot swell early as the mouse comes near: t = 0.25 already gives half the
// growth. t must not be negative, which proximity_t ensures.
double dot_radius(double t) { return DOT_R_MIN + (DOT_R_MAX - DOT_R_MIN) * std::sqrt(t); }

// Small dots keep a target at least 24 px across: radius 5 gives 12 on each side of the centre,
// radius 10 gives 14.
double hit_half_side(double radius) { return std::max(radius + 4.0, 12.0); }

double glow_alpha(double t) { return 0.25 * t; }

int wheel_zoom(int zoom, int delta) {
  // Only the vertical direction zooms: a sideways tilt or shift-scroll has no vertical delta.
  if (delta == 0) return zoom;
  // One wheel notch is 120, and a smaller delta still moves one step. High zooms go faster because
  // a step there changes the scale by a smaller share: one notch moves 10 to 11, 16 to 18 and 22
  // to 25, before clamping.
  int steps = std::max(1, std::abs(delta) / 120);
  if (zoom >= 16) ++steps;
  if (zoom >= 22) ++steps;
  return clamp_zoom(delta > 0 ? zoom + steps : zoom - steps);
}

// Cuts toward zero, so drags to the left and right are treated alike: 2.9 gives 2 and -2.9 gives
// -2.
int truncated_delta(double difference) { return int(std::trunc(difference)); }

HeartCurve heart_curve(double cx, double cy, double r) {
  const double s = 0.72 * r;
  return {
      .bottom = {cx, cy + 0.95 * s},
      .left_c1 = {cx - 2 * s, cy + 0.25 * s},
      .left_c2 = {cx - 2 * s, cy - 1.25 * s},
      .notch = {cx, cy - 0.3 * s},
      .right_c1 = {cx + 2 * s, cy - 1.25 * s},
      .right_c2 = {cx + 2 * s, cy + 0.25 * s},
  };
}

std::vector<TimelineSlot> layout_slots(const QList<ScheduleEvent>& events) {
  std::vector<TimelineSlot> event_slots;
  event_slots.reserve(size_t(events.size()));
  // The card's list is sorted by date text, so a date's events stand together and the stack
  // height is a count along the run; a date seen before outside its run needs the table.
  QHash<QString, int> stacked;
  const QString* run_date = nullptr;
  int run_count = 0;
  // Five colours serve thousands of events: each text is parsed once.
  QHash<QString, std::pair<QColor, bool>> colors;
  QDate run_day;
  for (int i = 0; i < events.size(); ++i) {
    const ScheduleEvent& e = events[i];
    int k = 0;
    // For dates A, A, B, A the stack positions come out as 0, 1, 0, 2: the count of A is stored
    // when B begins and picked up again at the last A. run_date points into the event list, which
    // does not change during the loop.
    if (run_date && *run_date == e.date) {
      k = run_count++;
    } else {
      const std::optional<QDate> date = parse_iso_date(e.date);
      // An event with an unreadable date gets no slot, so slot numbers and event numbers can
      // differ and event_index is needed. It does not interrupt the current run.
      if (!date) continue;
      if (run_date) stacked.insert(*run_date, run_count);
      k = stacked.value(e.date, 0);
      run_date = &e.date;
      run_day = *date;
      run_count = k + 1;
    }
    auto color = colors.constFind(e.color);
    if (color == colors.cend()) color = colors.insert(e.color, {schedule_color(e.color), is_romance_color(e.color)});
    event_slots.push_back({.event_index = i,
                           .date = run_day,
                           .y = kBaseLineY - kFirstDotLift - kDotStackStep * k,
                           .color = color->first,
                           .heart = color->second});
  }
  return event_slots;
}

void place_dots(const std::vector<TimelineSlot>& event_slots, const TimelineRange& range, int width,
                const std::optional<QPointF>& mouse, bool dragging, std::vector<TimelineDot>& out) {
  // Clearing keeps the vector's storage, so repeated calls with the same buffer need no new
  // allocation.
  out.clear();
  out.reserve(event_slots.size());
  for (size_t i = 0; i < event_slots.size(); ++i) {
    const QPointF centre(x_for_date(event_slots[i].date, range, width), event_slots[i].y);
    const double t = proximity_t(mouse, dragging, centre);
    out.push_back({.slot = int(i), .centre = centre, .t = t, .radius = dot_radius(t)});
  }
}

void drawing_order(const std::vector<TimelineDot>& dots, std::vector<int>& out) {
  out.resize(dots.size());
  for (size_t i = 0; i < dots.size(); ++i) out[i] = int(i);
  // The dots nearest the mouse come last and so are painted over their neighbours; equal ones keep
  // their order, which stops resting dots from swapping places. Values 0, 0.8, 0, 0.3 give the
  // order 0, 2, 3, 1.
  std::stable_sort(out.begin(), out.end(), [&dots](int a, int b) { return dots[size_t(a)].t < dots[size_t(b)].t; });
}

std::optional<TooltipGroup> nearest_group(const std::vector<TimelineSlot>& event_slots,
                                          const std::vector<TimelineDot>& dots,
                                          const QList<ScheduleEvent>& events) {
  const TimelineDot* nearest = nullptr;
  for (const TimelineDot& d : dots)
    if (!nearest || d.t > nearest->t) nearest = &d;
  if (!nearest || nearest->t <= kNearThreshold) return std::nullopt;
  const QString& date_text = events[event_slots[size_t(nearest->slot)].event_index].date;
  TooltipGroup group;
  double top = nearest->centre.y();
  // Collects the events of the nearest dot's date, including those whose own dots are out of the
  // mouse's reach. The anchor sits 2 px above the centre of the highest one.
  for (const TimelineDot& d : dots) {
    const int index = event_slots[size_t(d.slot)].event_index;
    if (events[index].date != date_text) continue;
    group.event_indices << index;
    top = std::min(top, d.centre.y());
  }
  group.anchor = QPoint(int(std::nearbyint(nearest->centre.x())), int(std::nearbyint(top - 2.0)));
  return group;
}

QString month_label(int month, const QString& language) {
  static const char* const kEnglish[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (month < 1 || month > 12) return QString();
  if (is_chinese(language)) return QString::number(month) + QStringLiteral("月");
  return QString::fromLatin1(kEnglish[month - 1]);
}

QString today_label(const QString& language) {
  return is_chinese(language) ? QStringLiteral("今天") : QStringLiteral("Today");
}

// Gives three lines, or four with a festival, which is the count hover_box_height reckons with. A
// missing lunar date becomes a notice instead of being left out, so the count holds.
HoverLabel hover_label(const QDate& date, const QString& language, const LunarCalendar* lunar) {
  HoverLabel label;
  label.lines << date.toString(Qt::ISODate) << _weekday_text(date, language);
  QString lunar_text = _lunar_date_text(date, language, lunar);
  if (lunar_text.isEmpty())
    lunar_text = is_chinese(language) ? QStringLiteral("农历暂不可用") : QStringLiteral("Lunar date unavailable");
  label.lines << lunar_text;
  if (const std::optional<FestivalInfo> fest = _festival_info(date, language, lunar)) {
    label.lines << fest->note;
    label.festival_color = QColor::fromString(fest->color);
  }
  return label;
}

int hover_box_height(int h9, int h8, bool with_festival) {
  const int n = with_festival ? 1 : 0;
  // One line of height h9, two or three of height h8, 16 px of padding and 2 px more for the
  // festival line. With 15 and 13 that is 57, or 72 with a festival.
  return h9 + (2 + n) * h8 + 16 + 2 * n;
}

double hover_box_x(double hover_x, int box_width, int width) {
  // Centres the box on the mouse but keeps it 6 px inside both edges: width 800, box 120 and mouse
  // 790 give 674. The left limit is applied last, so it wins when the box is too wide.
  return std::max(6.0, std::min(hover_x - box_width / 2.0, double(width - box_width - 6)));
}

// Entry i belongs to the day i days after range.start, both ends included; an invalid colour marks
// a day without a festival.
std::vector<QColor> festival_colors(const TimelineRange& range, const LunarCalendar* lunar) {
  std::vector<QColor> colors;
  const qint64 days = range.start.daysTo(range.end) + 1;
  colors.reserve(size_t(std::max<qint64>(0, days)));
  for (qint64 i = 0; i < days; ++i) {
    // The language is fixed because only the colour is used, not the note.
    const std::optional<FestivalInfo> fest = _festival_info(range.start.addDays(i), QStringLiteral("zh"), lunar);
    colors.push_back(fest ? QColor::fromString(fest->color) : QColor());
  }
  return colors;
}

}  // namespace varnok::timeline
