#pragma once
// The dialog that adds or edits one schedule event of the year timeline card. Adding on a day
// that already has events lists them first, each with Edit and Delete buttons that close this
// dialog and hand the event back to the card. The dialog writes nothing itself.
#include <QDialog>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "dashboard/dashboard_records.h"
#include "dashboard/schedule_event_rules.h"  // SCHEDULE_COLOR_META, SCHEDULE_PINK

class QButtonGroup;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;

namespace varnok {

class IsoDateLinePicker;

struct ScheduleEventDialogOptions {
  QString language = QStringLiteral("zh");
  QString initial_date;                 // used when adding; empty: today
  std::optional<ScheduleEvent> event;   // set: editing it
  QList<ScheduleEvent> same_day_events; // listed only when adding
  // Run on the next turn of the event loop, after this dialog has closed as rejected.
  std::function<void(const ScheduleEvent&)> on_edit;
  std::function<void(const QString&)> on_delete;  // the event id
};

class ScheduleEventDialog : public QDialog {
  Q_OBJECT

 public:
  ScheduleEventDialog(QWidget* parent, ScheduleEventDialogOptions options);

  // The finished event once accepted; nothing otherwise.
  std::optional<ScheduleEvent> result_event() const { return result_; }

  IsoDateLinePicker* date_field() const { return date_field_; }
  QLineEdit* title_field() const { return title_field_; }
  // Why Save refused the date; hidden while there is nothing to say.
  QLabel* date_error_label() const { return date_error_; }
  QPlainTextEdit* detail_field() const { return detail_field_; }
  QButtonGroup* color_group() const { return color_group_; }
  QPushButton* save_button() const { return save_button_; }
  QPushButton* cancel_button() const { return cancel_button_; }
  // The same-day list, or nullptr when none is shown.
  QFrame* same_day_frame() const { return same_day_frame_; }
  // The scroll area of a same-day list too long for the screen, or nullptr.
  QScrollArea* same_day_scroll() const { return same_day_scroll_; }

 private:
  bool zh() const;
  QFrame* build_same_day_list();
  QFrame* build_same_day_row(const ScheduleEvent& event, QWidget* parent);
  // A same-day list taller than the screen allows scrolls, so the fields and buttons stay on it.
  void fit_to_screen();
  void build_fields();
  void build_colors();
  void _on_accept();
  // Closes as rejected, then runs `call` once this dialog has gone.
  void hand_over(std::function<void()> call);

  ScheduleEventDialogOptions options_;
  std::optional<ScheduleEvent> result_;
  IsoDateLinePicker* date_field_ = nullptr;
  QLineEdit* title_field_ = nullptr;
  QLabel* date_error_ = nullptr;
  QPlainTextEdit* detail_field_ = nullptr;
  QButtonGroup* color_group_ = nullptr;
  QPushButton* save_button_ = nullptr;
  QPushButton* cancel_button_ = nullptr;
  QFrame* same_day_frame_ = nullptr;
  QWidget* same_day_rows_ = nullptr;
  QScrollArea* same_day_scroll_ = nullptr;
};

}  // namespace varnok
