#pragma once
// Rules of the year timeline's schedule events shared by the canvas, the event dialog and the
// timeline card: the five colours and their validation, ordering, the 30-day list with its
// countdowns, the tooltip sections of one date and the dialog's finished record.
#include <QColor>
#include <QDate>
#include <QList>
#include <QString>
#include <optional>

#include "dashboard/dashboard_records.h"
#include "dashboard/lunar_calendar.h"

namespace varnok {

// The romance colour: drawn as a heart, marked "♥" in the card's list.
inline constexpr char SCHEDULE_PINK[] = "#f472b6";
// The first of the five colours; also what an empty or unparsable colour shows.
inline constexpr char kScheduleDefaultColor[] = "#60a5fa";

struct ScheduleColorMeta {
  QString color;
  QString name_zh;
  QString name_en;
  QString name(const QString& language) const;
};
// Blue (default), green, yellow, pink (romance), purple, in button order (ids 0..4).
const QList<ScheduleColorMeta>& SCHEDULE_COLOR_META();

// The lower-cased colour text equals the romance colour (no trimming).
bool is_romance_color(const QString& color);
// The colour to draw: the parsed text, or "#60a5fa" when it is empty or does not parse.
QColor schedule_color(const QString& color);
// The same colour as "#rrggbb", the only form that ever enters a style sheet.
QString schedule_style_color(const QString& color);

// By date text, then created_at, then id; texts by code points. A sorted list is left untouched
// (and not detached).
void sort_schedule_events(QList<ScheduleEvent>& events);
bool schedule_events_sorted(const QList<ScheduleEvent>& events);
// By created_at, then id; texts by code points.
QList<ScheduleEvent> sorted_by_creation(QList<ScheduleEvent> events);
// The events whose date text equals `date_text` exactly, without the one with `excluded_id`.
QList<ScheduleEvent> same_day_events(const QList<ScheduleEvent>& events, const QString& date_text,
                                     const std::optional<QString>& excluded_id);
// The first event with that id replaced in place, or the event appended.
QList<ScheduleEvent> replace_or_append_event(QList<ScheduleEvent> events, const ScheduleEvent& event);
// Every event with that id dropped.
QList<ScheduleEvent> without_event(QList<ScheduleEvent> events, const QString& id);
// In a sorted list: the first event with that id replaced and moved to its place, or the event
// inserted at its place; the list replace_or_append_event and a sort leave, without a sort.
void upsert_sorted_event(QList<ScheduleEvent>& events, const ScheduleEvent& event);

// An event of today and the next 30 days, with its distance in days.
struct UpcomingEvent {
  ScheduleEvent event;
  int days = 0;
  bool operator==(const UpcomingEvent&) const = default;
};
inline constexpr int kUpcomingDays = 30;
// Dates that parse and lie 0..30 days after today, by days, then created_at, then id.
QList<UpcomingEvent> upcoming_events(const QList<ScheduleEvent>& events, const QDate& today);
// The card list's countdown: "今天" / "Today", "还有 1 天" / "In 1 day", "还有 n 天" / "In n days".
QString list_countdown_text(int days, const QString& language);
// "#fbbf24" today, "#fb923c" tomorrow, "#f5f5f4" otherwise.
QString list_countdown_color(int days);

// "未命名事件" / "Untitled event".
QString untitled_event_text(const QString& language);
// The separator of meta lines: two spaces, a middle dot, two spaces.
QString meta_separator();

// One section of the timeline bubble.
struct TooltipSectionText {
  QString title;
  QString meta;
  QString detail;
  QString color;
  bool operator==(const TooltipSectionText&) const = default;
};
// One section per event, by created_at then id: title, meta line (date, lunar text, festival
// label, countdown), detail (festival note first, cut to 56 characters) and colour.
QList<TooltipSectionText> tooltip_sections(const QList<ScheduleEvent>& events, const QString& language,
                                           const QDate& today, const LunarCalendar* lunar = lunar_calendar());

// The dialog's meta line of a same-day event: date text, lunar text, the first 36 characters of
// the detail with "..." when longer.
QString same_day_meta_line(const ScheduleEvent& event, const QString& language,
                           const LunarCalendar* lunar = lunar_calendar());

// The colour button that starts selected: 0 when adding or without a colour, else the button
// whose text equals the colour exactly, or none.
std::optional<int> initial_color_id(const std::optional<ScheduleEvent>& editing);

// The date field's text as the date to store: a valid "YYYY-MM-DD" (blanks around it allowed)
// from 2000 to 2100; nothing otherwise, and the dialog refuses to save.
std::optional<QString> schedule_date_from_field(const QString& text);
// Why Save refused the date field, shown beside it.
QString schedule_date_error_text(const QString& language);

// What the dialog's fields hold when Save is pressed.
struct ScheduleEventForm {
  std::optional<ScheduleEvent> editing;
  QString title;
  QString detail;
  std::optional<int> color_id;
  QString date_iso;  // the date field's answer
};
// The finished record, or nothing when the trimmed title is empty. A new id and the current
// local time when adding (or when the edited event lacks them).
std::optional<ScheduleEvent> finish_schedule_event(const ScheduleEventForm& form);

}  // namespace varnok
