/*
 * Shows schedule events twice: on a horizontally scrolling year timeline and in a list of rows
 * with countdowns and buttons. events_ is the one sorted list behind both; each change to it goes
 * through show_events, which raises the revision and hands the list on. Add, Edit and a right
 * click on the timeline meet in _open_event_dialog, whose result returns through
 * add_or_update_event, while deletion asks first and then calls remove_event. Both dialogs run
 * while the caller waits, so the code after them checks that the card still exists.
 */
#include "dashboard_ui/timeline_schedule_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "common/bilingual.h"
#include "common/translations.h"
#include "core/clock.h"
#include "dashboard/schedule_event_rules.h"
#include "dashboard_ui/card_drag_proxy.h"
#include "dashboard_ui/schedule_event_dialog.h"
#include "dashboard_ui/timeline_canvas.h"
#include "dashboard_ui/upcoming_event_list.h"
#include "ui/dialog_runner.h"
#include "ui/elided_label.h"
#include "ui/plain_label.h"
#include "ui/window_style.h"

namespace varnok {

namespace {

// Wait between a show event and the scroll to today, in milliseconds.
constexpr int kScrollToTodayDelayMs = 30;

// Only the height is fixed here; the width stays open, to be set by the button's text.
QPushButton* inline_button(QWidget* parent, int height) {
  auto* button = new QPushButton(parent);
  button->setObjectName(QStringLiteral("InlineRefreshButton"));
  button->setFixedHeight(height);
  return button;
}

}  // namespace

TimelineScheduleCard::TimelineScheduleCard(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("RowsCard"));
  setProperty("widget_id", widget_id());
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 8, 10, 10);
  layout->setSpacing(8);

  auto* header = new QHBoxLayout();
  header->setSpacing(6);
  title_label_ = new QLabel(this);
  title_label_->setObjectName(QStringLiteral("SectionTitle"));
  // The hint gives way first at narrow widths, so "Add" stays in view.
  hint_label_ = new ElidedLabel(this);
  hint_label_->setStyleSheet(QStringLiteral("color: #9a9a9a; font-size: 10px;"));
  add_button_ = inline_button(this, 24);
  make_text_button(add_button_);
  header->addWidget(title_label_);
  header->addWidget(hint_label_, 1);
  header->addWidget(add_button_);
  layout->addLayout(header);

  timeline_area_ = new QScrollArea(this);
  // The canvas keeps its own size instead of being fitted to the viewport, so it can be wider than
  // the visible strip and scroll sideways.
  timeline_area_->setWidgetResizable(false);
  timeline_area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  timeline_area_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  timeline_area_->setFrameShape(QFrame::NoFrame);
  timeline_area_->setFixedHeight(192);
  canvas_ = new TimelineCanvas(timeline_area_, this);
  timeline_area_->setWidget(canvas_);
  layout->addWidget(timeline_area_);

  // The list calls this factory whenever a row comes into view, not once per event, so build_row
  // reads the language current at that time. The list starts empty, so no row is built while the
  // card is still being constructed.
  list_area_ = new UpcomingEventList(
      [this](const UpcomingEvent& u, QWidget* parent) { return build_row(u.event, u.days, parent); }, this);
  list_area_->setMinimumHeight(116);
  layout->addWidget(list_area_);

  // No event and no date means adding on today's date; the right click below passes the clicked
  // date instead.
  connect(add_button_, &QPushButton::clicked, this, [this] { _open_event_dialog(std::nullopt); });
  connect(canvas_, &TimelineCanvas::zoom_changed, this, &TimelineScheduleCard::zoom_changed);
  connect(canvas_, &TimelineCanvas::date_right_clicked, this,
          [this](const QString& date) { _open_event_dialog(std::nullopt, date); });

  // The card only reports that a drag was asked for; TopMetricsCard listens to the signal and runs
  // the drag itself.
  drag_proxy_ = new CardDragProxy(this, [this] { emit drag_requested(); });
  // Must come last, since it writes to the labels, the canvas and the list made above. The
  // language equals the current one, so it ends in show_upcoming, which does run this first time:
  // upcoming_revision_ starts at -1 and events_revision_ at 0.
  set_translations(language_);
}

QVBoxLayout* TimelineScheduleCard::list_layout() const { return list_area_->list_layout(); }

QLabel* TimelineScheduleCard::empty_label() const { return list_area_->empty_label(); }

bool TimelineScheduleCard::zh() const { return is_chinese(language_); }

void TimelineScheduleCard::set_translations(const QString& language) {
  // Compared before language_ is overwritten; afterwards the two would be equal every time and
  // rows in the old language would stay.
  const bool same_language = language == language_;
  language_ = language;
  title_label_->setText(pick_zh_en(zh(), "年度时间轴", "Year Timeline"));
  add_button_->setText(pick_zh_en(zh(), "添加", "Add"));
  hint_label_->set_full_text(
      pick_zh_en(zh(), "滚轮缩放 · 左键拖拽 · 右键添加", "Scroll=zoom · Drag=pan · Right-click=add"));
  empty_label()->setText(pick_zh_en(zh(), "未来 30 天内暂无日程", "No events in the next 30 days"));
  canvas_->set_translations(language_);
  // Rows in the same language stay where they show the same thing; countdowns follow the date.
  if (same_language)
    show_upcoming();
  else
    _rebuild_event_rows();
}

// Sorting here lets the caller pass the events in any order; get_events then returns the sorted
// list, not the one passed in.
void TimelineScheduleCard::set_events(const QList<ScheduleEvent>& events) {
  events_ = events;
  sort_schedule_events(events_);
  show_events();
}

// The common end of set_events, add_or_update_event and remove_event, so the revision rises for
// all three. It must rise before show_upcoming, which otherwise would take the list for current
// and return early.
void TimelineScheduleCard::show_events() {
  ++events_revision_;
  canvas_->set_events(events_);
  show_upcoming();
}

void TimelineScheduleCard::show_upcoming() {
  // The list shows the events of the next 30 days as of today: unchanged while both stay.
  const QDate today = clock_today();
  // Both parts are needed. A second call at revision 3 on the same day returns here, while the
  // first call after midnight goes on although the revision is still 3, because the countdowns and
  // the 30-day range have moved by a day.
  if (upcoming_revision_ == events_revision_ && upcoming_today_ == today) return;
  upcoming_revision_ = events_revision_;
  upcoming_today_ = today;
  list_area_->update_events(upcoming_events(events_, today));
}

// The canvas holds the zoom; the card keeps no copy that could differ from it.
int TimelineScheduleCard::get_zoom() const { return canvas_->_zoom(); }

void TimelineScheduleCard::set_zoom(int zoom) { canvas_->set_zoom(zoom); }

// The signal comes last, so a slot that reads get_events or events_revision finds the new state.
void TimelineScheduleCard::add_or_update_event(const ScheduleEvent& event) {
  upsert_sorted_event(events_, event);
  show_events();
  emit events_changed();
}

void TimelineScheduleCard::remove_event(const QString& id) {
  // The list is moved out and assigned back in one statement, so events_ is whole again before
  // show_events reads it.
  events_ = without_event(std::move(events_), id);
  show_events();
  emit events_changed();
}

// Returns only when the dialog has closed. With an event it edits and initial_date is ignored;
// without one it adds.
void TimelineScheduleCard::_open_event_dialog(const std::optional<ScheduleEvent>& event, const QString& initial_date) {
  QString date_text = event ? event->date : initial_date;
  // An edited event keeps its own date text, even an empty one; today is filled in only when
  // adding.
  if (!event && date_text.isEmpty()) date_text = clock_today().toString(Qt::ISODate);
  ScheduleEventDialogOptions options{
      .language = language_,
      .initial_date = date_text,
      .event = event,
      .same_day_events = same_day_events(events_, date_text, event ? std::optional<QString>(event->id) : std::nullopt),
      .on_edit = [this](const ScheduleEvent& chosen) { _open_event_dialog(chosen); },
      .on_delete = [this](const QString& id) { _delete_event_with_confirm(id); },
  };
  // The dialog runs its own event loop, in which the card or the dialog may be destroyed. Both
  // pointers turn null in that case, so they are tested before anything is touched.
  QPointer<TimelineScheduleCard> self(this);
  QPointer<ScheduleEventDialog> dialog = new ScheduleEventDialog(this, std::move(options));
  const int code = run_dialog(dialog);
  if (!self) return;
  std::optional<ScheduleEvent> result;
  // The result is copied out before the dialog is deleted, and stored only after that. A cancelled
  // dialog leaves it empty and the events unchanged.
  if (dialog && code == QDialog::Accepted) result = dialog->result_event();
  delete dialog.data();
  if (result) add_or_update_event(*result);
}

void TimelineScheduleCard::_delete_event_with_confirm(const QString& id) {
  const auto it = std::find_if(events_.cbegin(), events_.cend(), [&id](const ScheduleEvent& e) { return e.id == id; });
  // The id may be gone by the time a queued click arrives here; then no question is asked.
  if (it == events_.cend()) return;
  // The text is complete before the question opens, so the iterator is not used after the event
  // loop has had a chance to change events_.
  const QString question = zh() ? QStringLiteral("确定删除日程「%1」吗？").arg(it->note)
                                : QStringLiteral("Delete event \"%1\"?").arg(it->note);
  QPointer<TimelineScheduleCard> self(this);
  const bool yes = ask_yes_no(this, pick_zh_en(zh(), "确认删除", "Confirm delete"), question);
  // Removal goes by id, not by the position found above, which may have shifted while the question
  // was open.
  if (self && yes) remove_event(id);
}

// Drops every built row, where show_upcoming keeps the ones that still fit: row texts are fixed
// when built, so a new language needs new rows. It records the revision and date as show_upcoming
// does, so the next call there does not repeat the work.
void TimelineScheduleCard::_rebuild_event_rows() {
  upcoming_revision_ = events_revision_;
  upcoming_today_ = clock_today();
  list_area_->set_events(upcoming_events(events_, upcoming_today_));
}

// Builds one row for the list, which owns its lifetime and may release it as soon as it scrolls
// away. The buttons therefore capture the event's id, not the row or a reference to the event.
QFrame* TimelineScheduleCard::build_row(const ScheduleEvent& event, int days, QWidget* parent) {
  auto* row = new QFrame(parent);
  // The QFrame selector also matches QLabel, a subclass of it, so the labels inside set "border:
  // none" or they would each draw the row's border.
  row->setStyleSheet(QStringLiteral(
      "QFrame { background: rgba(255,255,255,0.02); border: 1px solid rgba(255,255,255,0.05); border-radius: 10px; }"));
  auto* box = new QHBoxLayout(row);
  box->setContentsMargins(10, 8, 10, 8);
  box->setSpacing(8);

  const QString color = schedule_style_color(event.color);
  QLabel* marker = nullptr;
  if (is_romance_color(event.color)) {
    marker = plain_label(QStringLiteral("♥"),
                         QStringLiteral("color:%1; font-size:12px; border:none; background:transparent;").arg(color), row);
    marker->setFixedSize(14, 14);
    marker->setAlignment(Qt::AlignCenter);
  } else {
    // The radius of 5 is half the fixed size of 10, which makes the marker a round dot.
    marker = plain_label(QString(), QStringLiteral("background:%1; border-radius:5px; border:none;").arg(color), row);
    marker->setFixedSize(10, 10);
  }
  box->addWidget(marker);

  auto* column = new QVBoxLayout();
  column->setSpacing(2);
  // A long title gives way with "…", whole in the tooltip; it never widens the list.
  auto* title = new ElidedLabel(row);
  title->setStyleSheet(QStringLiteral("color: #f5f5f4; font-size: 12px; border: none;"));
  title->set_full_text(event.date + QStringLiteral("  ") + event.note);
  column->addWidget(title);
  if (!event.detail.isEmpty()) {
    QLabel* detail = plain_label(event.detail, QStringLiteral("color: #9ca3af; font-size: 11px; border: none;"), row);
    // Wrapping makes the row's height depend on its width. The list allows for this by measuring
    // rows as they are resized and keeping a separate estimate for rows with detail.
    detail->setWordWrap(true);
    column->addWidget(detail);
  }
  box->addLayout(column, 1);

  box->addWidget(plain_label(
      list_countdown_text(days, language_),
      QStringLiteral("color: %1; font-size: 12px; font-weight: 700; border: none; min-width: 78px;").arg(list_countdown_color(days)),
      row));

  // As wide as their texts, at the row's button height.
  QPushButton* edit = inline_button(row, 22);
  edit->setText(pick_zh_en(zh(), "编辑", "Edit"));
  make_text_button(edit);
  QPushButton* remove = inline_button(row, 22);
  remove->setText(pick_zh_en(zh(), "删除", "Del"));
  make_text_button(remove);
  box->addWidget(edit);
  box->addWidget(remove);
  // Queued: the dialog's loop may rebuild the list, which deletes this row and its buttons; the
  // click has returned by then. The event is looked up again, it may have changed meanwhile.
  connect(edit, &QPushButton::clicked, this, [this, id = event.id] {
    // With the card as context, the queued call is dropped if the card is destroyed before it
    // runs.
    QMetaObject::invokeMethod(
        this,
        [this, id] {
          const auto it =
              std::find_if(events_.cbegin(), events_.cend(), [&id](const ScheduleEvent& e) { return e.id == id; });
          if (it == events_.cend()) return;
          const ScheduleEvent event = *it;
          _open_event_dialog(event);
        },
        Qt::QueuedConnection);
  });
  connect(remove, &QPushButton::clicked, this, [this, id = event.id] {
    QMetaObject::invokeMethod(
        this, [this, id] { _delete_event_with_confirm(id); }, Qt::QueuedConnection);
  });
  return row;
}

// With today at x = 1200 and a viewport 600 wide, the value is 1200 - 300 = 900, which puts today
// in the middle. At x = 200 the result would be -100 and is raised to 0; at the far end the scroll
// bar limits the value to its own maximum.
void TimelineScheduleCard::_scroll_to_today() {
  const int x = int(canvas_->_x_for_date(clock_today()));
  const int value = std::max(0, x - timeline_area_->viewport()->width() / 2);
  timeline_area_->horizontalScrollBar()->setValue(value);
}

// Runs on each show, so a position the user scrolled to is replaced by today when the card is
// shown again. The viewport's width is read when the timer fires, not now, as it may still change
// while the card is being laid out. The timer is tied to the card and does not fire after its
// destruction.
void TimelineScheduleCard::showEvent(QShowEvent* event) {
  QFrame::showEvent(event);
  QTimer::singleShot(kScrollToTodayDelayMs, this, &TimelineScheduleCard::_scroll_to_today);
}

}  // namespace varnok
