#pragma once
// The date field of the dashboard's dialogs: a YYYY-MM-DD text field with a calendar button.
#include <QDate>
#include <QWidget>

class QLineEdit;
class QPushButton;

namespace varnok {

// Reads `text` trimmed as an ISO date; an invalid date stays invalid.
QDate read_iso_date(const QString& text);

class IsoDateLinePicker : public QWidget {
  Q_OBJECT
 public:
  explicit IsoDateLinePicker(QWidget* parent = nullptr, bool lang_zh = true);

  // The typed date as YYYY-MM-DD when it is valid and lies in 2000..2100, otherwise today.
  QString iso() const;
  // Writes the date (today when `text` is not a valid date) without raising date_changed.
  void set_iso(const QString& text);

  QLineEdit* line_edit() const { return edit_; }
  QPushButton* calendar_button() const { return button_; }

 public slots:
  // The calendar dialog; OK writes the picked date into the field.
  void open_calendar();

 signals:
  void date_changed();

 private:
  QLineEdit* edit_;
  QPushButton* button_;
  bool lang_zh_;
};

}  // namespace varnok
