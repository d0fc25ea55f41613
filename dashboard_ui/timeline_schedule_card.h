#pragma once
// The dashboard card of the user's schedule events: the zoomable year timeline and, below it, the
// events of today and the next 30 days with countdowns, Edit and Delete. Events are added by the
// Add button or a right click on the timeline. The card keeps the events while the program runs;
// the dashboard page stores them whenever the card signals a change.
#include <QDate>
#include <QFrame>
#include <QList>
#include <QString>
#include <optional>

#include "dashboard/dashboard_records.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace varnok {

class CardDragProxy;
class ElidedLabel;
class TimelineCanvas;
class UpcomingEventList;

class TimelineScheduleCard : public QFrame {
  Q_OBJECT

 public:
  explicit TimelineScheduleCard(QWidget* parent = nullptr);

  // The id under which the top card grid orders the card (also the "widget_id" property).
  QString widget_id() const { return QStringLiteral("timeline_schedule"); }

  void set_translations(const QString& language);
  // Sorted by date, created_at, id.
  QList<ScheduleEvent> get_events() const { return events_; }
  // Stores a sorted copy, repaints the timeline and rebuilds the list; emits nothing.
  void set_events(const QList<ScheduleEvent>& events);
  // Counts the calls of set_events, so that a saver can tell whether the events may differ.
  int events_revision() const { return events_revision_; }
  int get_zoom() const;
  // Clamped to 1..28; emits nothing.
  void set_zoom(int zoom);
  // Replaces the event with the same id in place, or appends it; then emits events_changed.
  void add_or_update_event(const ScheduleEvent& event);
  // Drops every event with that id and emits events_changed, also when none matched.
  void remove_event(const QString& id);

  // The add/edit dialog: editing `event`, or adding on `initial_date` (today when empty).
  void _open_event_dialog(const std::optional<ScheduleEvent>& event, const QString& initial_date = QString());
  // Asks first; only Yes removes the event.
  void _delete_event_with_confirm(const QString& id);
  void _rebuild_event_rows();
  // Puts today in the middle of the visible strip.
  void _scroll_to_today();

  TimelineCanvas* canvas() const { return canvas_; }
  QScrollArea* timeline_area() const { return timeline_area_; }
  UpcomingEventList* list_area() const { return list_area_; }
  QVBoxLayout* list_layout() const;
  QLabel* empty_label() const;
  QPushButton* add_button() const { return add_button_; }
  QString language() const { return language_; }

 signals:
  void events_changed();
  void zoom_changed(int zoom);
  void drag_requested();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  bool zh() const;
  // Hands the sorted events to the canvas and the list.
  void show_events();
  // The list follows the events, keeping the rows that show the same.
  void show_upcoming();
  QFrame* build_row(const ScheduleEvent& event, int days, QWidget* parent);

  QString language_ = QStringLiteral("zh");
  QList<ScheduleEvent> events_;
  int events_revision_ = 0;
  // What the list was last built from: the events' revision and today's date.
  int upcoming_revision_ = -1;
  QDate upcoming_today_;
  QLabel* title_label_ = nullptr;
  ElidedLabel* hint_label_ = nullptr;
  QPushButton* add_button_ = nullptr;
  QScrollArea* timeline_area_ = nullptr;
  TimelineCanvas* canvas_ = nullptr;
  UpcomingEventList* list_area_ = nullptr;
  CardDragProxy* drag_proxy_ = nullptr;
};

}  // namespace varnok
