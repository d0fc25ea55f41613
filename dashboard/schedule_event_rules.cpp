/*
 * Orders, filters and words schedule events, and turns the event form into a finished record. Two
 * comparisons carry the ordering: creation_less settles ties within a date, and schedule_less puts
 * the date text in front of it. upsert_sorted_event relies on a list already sorted that way,
 * while the other list functions accept any order. Colours come from one table whose index is the
 * form's colour id. Nothing here keeps state between calls apart from that constant table.
 */
#include "dashboard/schedule_event_rules.h"

#include <algorithm>

#include "common/bilingual.h"
#include "core/text_util.h"
#include "dashboard/festivals.h"

namespace varnok {

namespace {

// Both limits count code points of the text itself; the "..." comes on top, so a cut tooltip
// detail can reach 59.
constexpr qsizetype kTooltipDetailChars = 56;
constexpr qsizetype kSameDayDetailChars = 36;

// Texts order by code points, as the stored lists were always ordered.
bool creation_less(const ScheduleEvent& a, const ScheduleEvent& b) {
  if (const int c = code_point_compare(a.created_at, b.created_at)) return c < 0;
  return code_point_less(a.id, b.id);
}

bool schedule_less(const ScheduleEvent& a, const ScheduleEvent& b) {
  if (const int c = code_point_compare(a.date, b.date)) return c < 0;
  return creation_less(a, b);
}

// Empty parts go before joining, so a date without lunar text or festival leaves no doubled
// separator.
QString joined(const QStringList& parts) {
  QStringList kept;
  for (const QString& p : parts)
    if (!p.isEmpty()) kept << p;
  return kept.join(meta_separator());
}

}  // namespace

QString ScheduleColorMeta::name(const QString& language) const { return is_chinese(language) ? name_zh : name_en; }

// The position in this list is the colour id that initial_color_id returns and
// finish_schedule_event looks up, so reordering entries changes what an id stores. The list is
// built once, on the first call.
const QList<ScheduleColorMeta>& SCHEDULE_COLOR_META() {
  static const QList<ScheduleColorMeta> meta = {
      {QStringLiteral("#60a5fa"), QStringLiteral("蓝 · 默认"), QStringLiteral("Blue · Default")},
      {QStringLiteral("#4ade80"), QStringLiteral("绿 · 出行"), QStringLiteral("Green · Travel")},
      {QStringLiteral("#fbbf24"), QStringLiteral("黄 · 商业"), QStringLiteral("Yellow · Business")},
      {QStringLiteral("#f472b6"), QStringLiteral("粉 · 恋爱"), QStringLiteral("Pink · Romance")},
      {QStringLiteral("#a78bfa"), QStringLiteral("紫 · 其他"), QStringLiteral("Purple · Other")},
  };
  return meta;
}

bool is_romance_color(const QString& color) { return color.toLower() == QLatin1String(SCHEDULE_PINK); }

QColor schedule_color(const QString& color) {
  if (!color.isEmpty()) {
    const QColor parsed = QColor::fromString(color);
    if (parsed.isValid()) return parsed;
  }
  return QColor::fromString(QLatin1String(kScheduleDefaultColor));
}

// QColor::name() without a format leaves out alpha, and a named colour such as "red" comes out as
// "#ff0000".
QString schedule_style_color(const QString& color) { return schedule_color(color).name(); }

void sort_schedule_events(QList<ScheduleEvent>& events) {
  // Lists arrive sorted nearly always (the store sorts, the card keeps its order).
  if (schedule_events_sorted(events)) return;
  std::stable_sort(events.begin(), events.end(), schedule_less);
}

bool schedule_events_sorted(const QList<ScheduleEvent>& events) {
  return std::is_sorted(events.cbegin(), events.cend(), schedule_less);
}

QList<ScheduleEvent> sorted_by_creation(QList<ScheduleEvent> events) {
  std::stable_sort(events.begin(), events.end(), creation_less);
  return events;
}

// Dates are compared as text, without parsing, and the order of the input is kept. An unset
// excluded_id drops nothing, which suits an event that is not stored yet.
QList<ScheduleEvent> same_day_events(const QList<ScheduleEvent>& events, const QString& date_text,
                                     const std::optional<QString>& excluded_id) {
  QList<ScheduleEvent> out;
  for (const ScheduleEvent& e : events) {
    if (e.date != date_text) continue;
    if (excluded_id && e.id == *excluded_id) continue;
    out << e;
  }
  return out;
}

QList<ScheduleEvent> replace_or_append_event(QList<ScheduleEvent> events, const ScheduleEvent& event) {
  for (ScheduleEvent& e : events) {
    if (e.id == event.id) {
      e = event;
      return events;
    }
  }
  events << event;
  return events;
}

QList<ScheduleEvent> without_event(QList<ScheduleEvent> events, const QString& id) {
  events.removeIf([&id](const ScheduleEvent& e) { return e.id == id; });
  return events;
}

void upsert_sorted_event(QList<ScheduleEvent>& events, const ScheduleEvent& event) {
  const auto old =
      std::find_if(events.cbegin(), events.cend(), [&event](const ScheduleEvent& e) { return e.id == event.id; });
  // A stable sort keeps the replaced event behind equal ones that stood before it and ahead of
  // those that stood after it; an appended one goes behind all equal ones.
  qsizetype origin = events.size();
  // The position must be taken before removeAt, which invalidates the iterator. Removing one
  // element leaves the rest sorted, as the binary searches below need.
  if (old != events.cend()) {
    origin = old - events.cbegin();
    events.removeAt(origin);
  }
  const auto lower = std::lower_bound(events.cbegin(), events.cend(), event, schedule_less);
  const auto upper = std::upper_bound(lower, events.cend(), event, schedule_less);
  // lower..upper is the span of places where the event keeps the list sorted. An old position
  // inside it stays, and one outside moves to the nearer end: origin 1 with a span of 3..3 gives
  // 3, origin 4 with a span of 1..3 gives 3. An appended event starts from the list's size and so
  // lands on upper.
  const qsizetype at = std::clamp(origin, lower - events.cbegin(), upper - events.cbegin());
  events.insert(at, event);
}

// Reads each run of equal date texts once and keeps the events in the window. An unsorted list
// gives the same result, only with more parsing and a final sort.
QList<UpcomingEvent> upcoming_events(const QList<ScheduleEvent>& events, const QDate& today) {
  QList<UpcomingEvent> out;
  out.reserve(events.size());
  // A date's events stand together in a sorted list: each date text is read once.
  const QString* last_date = nullptr;
  std::optional<qint64> last_days;
  for (const ScheduleEvent& e : events) {
    if (!last_date || *last_date != e.date) {
      last_date = &e.date;
      const std::optional<QDate> date = parse_iso_date(e.date);
      // A failed parse is remembered as well, so the following events with the same bad text are
      // skipped without another try. Past dates give a negative distance.
      last_days = date ? std::optional<qint64>(today.daysTo(*date)) : std::nullopt;
    }
    // Both ends count: today is 0 and the thirtieth day after it is still listed. The check also
    // keeps the value small enough for the int conversion below.
    if (!last_days || *last_days < 0 || *last_days > kUpcomingDays) continue;
    out << UpcomingEvent{.event = e, .days = int(*last_days)};
  }
  const auto upcoming_less = [](const UpcomingEvent& a, const UpcomingEvent& b) {
    if (a.days != b.days) return a.days < b.days;
    return creation_less(a.event, b.event);
  };
  // Events sorted by date text come out in this order already.
  if (!std::is_sorted(out.cbegin(), out.cend(), upcoming_less)) std::stable_sort(out.begin(), out.end(), upcoming_less);
  return out;
}

QString list_countdown_text(int days, const QString& language) {
  const bool zh = is_chinese(language);
  if (days == 0) return zh ? QStringLiteral("今天") : QStringLiteral("Today");
  if (days == 1) return zh ? QStringLiteral("还有 1 天") : QStringLiteral("In 1 day");
  return zh ? QStringLiteral("还有 %1 天").arg(days) : QStringLiteral("In %1 days").arg(days);
}

QString list_countdown_color(int days) {
  if (days == 0) return QStringLiteral("#fbbf24");
  if (days == 1) return QStringLiteral("#fb923c");
  return QStringLiteral("#f5f5f4");
}

QString untitled_event_text(const QString& language) {
  return is_chinese(language) ? QStringLiteral("未命名事件") : QStringLiteral("Untitled event");
}

QString meta_separator() { return QStringLiteral("  ·  "); }

QList<TooltipSectionText> tooltip_sections(const QList<ScheduleEvent>& events, const QString& language,
                                           const QDate& today, const LunarCalendar* lunar) {
  QList<TooltipSectionText> sections;
  // A group shares one date: its lunar text, festival and countdown are worked out once.
  std::optional<QString> texts_of;
  QString countdown;
  QString lunar_text;
  std::optional<FestivalInfo> fest;
  for (const ScheduleEvent& e : sorted_by_creation(events)) {
    // An unset optional differs from every string, so the first event is always worked out, even
    // when its date text is empty.
    if (texts_of != e.date) {
      texts_of = e.date;
      // Clearing comes before parsing; otherwise an event whose date does not parse would show the
      // lunar text, festival and countdown of the event before it.
      countdown.clear();
      lunar_text.clear();
      fest.reset();
      if (const std::optional<QDate> date = parse_iso_date(e.date)) {
        countdown = _countdown_text(*date, language, today);
        lunar_text = _lunar_date_text(*date, language, lunar);
        fest = _festival_info(*date, language, lunar);
      }
    }
    QString title = py_strip(e.note);
    if (title.isEmpty()) title = untitled_event_text(language);
    const QString meta = joined({e.date, lunar_text, fest ? fest->label : QString(), countdown});
    QString detail = py_strip(e.detail);
    // The note goes first and so uses up the 56 characters before the event's own detail. The
    // outer strip removes the line feed left over when that detail is empty.
    if (fest) detail = py_strip(fest->note + u'\n' + detail);
    if (code_point_length(detail) > kTooltipDetailChars) {
      // Trailing white space only: the cut text keeps its start.
      QString cut = code_point_left(detail, kTooltipDetailChars);
      // Without this step a cut that falls after a space would read "word ...". If the 56th
      // character is the only trailing blank, 55 characters and the dots remain.
      qsizetype end = cut.size();
      while (end > 0 && py_strip(cut.mid(end - 1, 1)).isEmpty()) --end;
      detail = cut.left(end) + QStringLiteral("...");
    }
    QString color = e.color;
    // The event's own colour wins, then the festival's, then the default.
    if (color.isEmpty()) color = fest ? fest->color : QString::fromLatin1(kScheduleDefaultColor);
    sections << TooltipSectionText{.title = title, .meta = meta, .detail = detail, .color = color};
  }
  return sections;
}

QString same_day_meta_line(const ScheduleEvent& event, const QString& language, const LunarCalendar* lunar) {
  QString lunar_text;
  if (const std::optional<QDate> date = parse_iso_date(event.date)) lunar_text = _lunar_date_text(*date, language, lunar);
  QString detail = event.detail;
  if (code_point_length(detail) > kSameDayDetailChars)
    detail = code_point_left(detail, kSameDayDetailChars) + QStringLiteral("...");
  return joined({event.date, lunar_text, detail});
}

// The match is exact, so "#F472B6" selects no button although is_romance_color accepts it.
std::optional<int> initial_color_id(const std::optional<ScheduleEvent>& editing) {
  if (!editing || editing->color.isEmpty()) return 0;
  const QList<ScheduleColorMeta>& meta = SCHEDULE_COLOR_META();
  for (int i = 0; i < meta.size(); ++i)
    if (meta[i].color == editing->color) return i;
  return std::nullopt;
}

// The date is written out again from the parsed value, so stored dates share one zero-padded form.
// same_day_events compares these texts exactly, and their text order is then also the date order.
// The years 2000 and 2100 are both accepted.
std::optional<QString> schedule_date_from_field(const QString& text) {
  const std::optional<QDate> date = parse_iso_date(py_strip(text));
  if (!date || date->year() < 2000 || date->year() > 2100) return std::nullopt;
  return date->toString(Qt::ISODate);
}

QString schedule_date_error_text(const QString& language) {
  return is_chinese(language) ? QStringLiteral("日期无效：请输入 2000 至 2100 年间的日期，格式 YYYY-MM-DD")
                              : QStringLiteral("Not a valid date: enter a date from 2000 to 2100 as YYYY-MM-DD");
}

std::optional<ScheduleEvent> finish_schedule_event(const ScheduleEventForm& form) {
  const QString title = py_strip(form.title);
  if (title.isEmpty()) return std::nullopt;
  const QList<ScheduleColorMeta>& meta = SCHEDULE_COLOR_META();
  // No selection, or an id outside the table, falls back to entry 0, which also keeps the lookup
  // below in range.
  const int color_id = form.color_id && *form.color_id >= 0 && *form.color_id < meta.size() ? *form.color_id : 0;
  ScheduleEvent e;
  // An edited event keeps its id and creation time, so replace_or_append_event and
  // upsert_sorted_event find the old record and its place among same-day events holds.
  e.id = form.editing ? form.editing->id : QString();
  if (e.id.isEmpty()) e.id = new_record_id();
  e.created_at = form.editing ? form.editing->created_at : QString();
  if (e.created_at.isEmpty()) e.created_at = local_now_iso();
  // Taken as it stands: the caller is expected to pass the answer of schedule_date_from_field,
  // since the date is not checked again here.
  e.date = form.date_iso;
  e.note = title;
  e.detail = py_strip(form.detail);
  e.color = meta[color_id].color;
  return e;
}

}  // namespace varnok
