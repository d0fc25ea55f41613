#pragma once
// The timeline card's list of the next 30 days. It holds every event of those days, but only the
// rows in and near its viewport exist as widgets: the rows above and below them are the list
// layout's top and bottom margins, as high as those rows were measured (or, not built yet, as
// high as the rows of their kind that were). Scrolling and resizing build what comes into view
// and release what leaves it, so ten thousand events cost as much as a screenful.
#include <QList>
#include <QScrollArea>
#include <functional>
#include <vector>

#include "core/list_splice.h"
#include "dashboard/schedule_event_rules.h"

class QLabel;
class QVBoxLayout;

namespace varnok {

class UpcomingEventList : public QScrollArea {
  Q_OBJECT

 public:
  // Builds the row of one event inside `parent` (the list's host).
  using RowFactory = std::function<QWidget*(const UpcomingEvent& event, QWidget* parent)>;

  UpcomingEventList(RowFactory factory, QWidget* parent);

  // Replaces the events: every built row is released (deferred) and the rows in view are built
  // anew. With no events the empty-state label shows.
  void set_events(QList<UpcomingEvent> events);
  // The same where the rows show what they showed: rows of events that stay as they were are
  // kept, only those of changed, added and removed events are built or released.
  void update_events(QList<UpcomingEvent> events);
  const QList<UpcomingEvent>& events() const { return events_; }

  QVBoxLayout* list_layout() const { return layout_; }
  QLabel* empty_label() const { return empty_; }
  // The rows that exist now, in list order, and the index of the first of them.
  const QList<QWidget*>& built_rows() const { return rows_; }
  int first_built() const { return first_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Builds and releases rows so that those within one viewport above and below the view exist.
  void update_window();
  void schedule_update();
  // Applies one splice of `after` to the events and the built rows.
  void splice(const ListSplice& s, const QList<UpcomingEvent>& after);
  QWidget* build_row(int index);
  // A row made after its neighbours takes its place among them: in the host's children and in
  // the order Tab visits.
  void put_in_order(int pos);
  void release_row(QWidget* row);
  void apply_margins();
  int estimated_height(int index) const;

  RowFactory factory_;
  QWidget* host_ = nullptr;
  QVBoxLayout* layout_ = nullptr;
  QLabel* empty_ = nullptr;
  QList<UpcomingEvent> events_;
  // Each event's row height: measured once built, estimated before.
  std::vector<int> heights_;
  std::vector<bool> measured_;
  // The last heights seen of a row without and with a detail line (0: none seen yet).
  int plain_height_ = 0;
  int detail_height_ = 0;
  QList<QWidget*> rows_;
  int first_ = 0;
  bool update_pending_ = false;
  bool updating_ = false;
};

}  // namespace varnok
