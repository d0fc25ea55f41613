/*
 * Implements a date field whose text is the only stored state: reading parses it anew, and both
 * the setter and the calendar write it back as YYYY-MM-DD. Text that is no valid date is replaced
 * by today when read, not while it is typed. A change of the text is passed on as date_changed,
 * except when it comes from set_iso.
 */
#include "ui/date_picker.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextCharFormat>
#include <QVBoxLayout>

#include "core/clock.h"
#include "core/text_util.h"
#include "ui/dialog_runner.h"
#include "ui/single_line.h"
#include "ui/stay_on_top.h"

namespace varnok {

namespace {

QString iso_text(const QDate& d) { return d.toString(QStringLiteral("yyyy-MM-dd")); }

}  // namespace

QDate read_iso_date(const QString& text) { return QDate::fromString(py_strip(text), Qt::ISODate); }

IsoDateLinePicker::IsoDateLinePicker(QWidget* parent, bool lang_zh) : QWidget(parent), lang_zh_(lang_zh) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  edit_ = new QLineEdit(this);
  keep_single_line(edit_);
  edit_->setPlaceholderText(QStringLiteral("YYYY-MM-DD"));
  // Set before textChanged is connected below, so construction raises no date_changed.
  edit_->setText(iso_text(clock_today()));
  layout->addWidget(edit_, 1);
  button_ = new QPushButton(QStringLiteral("📅"), this);
  button_->setObjectName(QStringLiteral("DateCalendarButton"));
  button_->setFixedSize(36, 36);
  button_->setToolTip(lang_zh_ ? QStringLiteral("选择日期…") : QStringLiteral("Pick date…"));
  // A click on the button leaves the keyboard focus where it was.
  button_->setFocusPolicy(Qt::NoFocus);
  layout->addWidget(button_);

  connect(edit_, &QLineEdit::textChanged, this, [this] { emit date_changed(); });
  connect(button_, &QPushButton::clicked, this, &IsoDateLinePicker::open_calendar);
}

QString IsoDateLinePicker::iso() const {
  const QDate d = read_iso_date(edit_->text());
  // The year range is applied here, on reading, and not to the field: "1999-12-31" stays visible
  // there while this returns today.
  if (d.isValid() && d.year() >= 2000 && d.year() <= 2100) return iso_text(d);
  return iso_text(clock_today());
}

void IsoDateLinePicker::set_iso(const QString& text) {
  const QDate d = read_iso_date(text);
  // Silences the line edit for the rest of the function, so its textChanged does not reach the
  // lambda that emits date_changed.
  const QSignalBlocker block(edit_);
  edit_->setText(iso_text(d.isValid() ? d : clock_today()));
}

void IsoDateLinePicker::open_calendar() {
  QWidget* top = window();
  // The dialog belongs to the top window, which may be deleted while the dialog's own event loop
  // runs; the QPointer then turns null instead of dangling.
  QPointer<QDialog> dialog = new QDialog(top);
  _inherit_stay_on_top_from_parent(dialog, top);
  dialog->setWindowTitle(lang_zh_ ? QStringLiteral("选择日期") : QStringLiteral("Pick date"));
  dialog->setWindowModality(Qt::WindowModal);
  auto* layout = new QVBoxLayout(dialog);
  auto* calendar = new QCalendarWidget(dialog);
  calendar->setGridVisible(true);
  // The toolkit paints weekends in pure red and the headers on its light button colour; both are
  // unreadable on the dark calendar.
  QTextCharFormat weekend;
  weekend.setForeground(QColor(0xff, 0x8d, 0x8d));
  calendar->setWeekdayTextFormat(Qt::Saturday, weekend);
  calendar->setWeekdayTextFormat(Qt::Sunday, weekend);
  QTextCharFormat header;
  header.setForeground(QColor(0xd4, 0xd4, 0xd0));
  header.setBackground(QColor(0x25, 0x25, 0x25));
  calendar->setHeaderTextFormat(header);
  const QDate current = read_iso_date(edit_->text());
  // A half-typed date such as "2025-0" is invalid, so the calendar opens on today.
  calendar->setSelectedDate(current.isValid() ? current : clock_today());
  layout->addWidget(calendar);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  layout->addWidget(buttons);

  // The picker can also go during that loop, so after run_dialog no member may be touched before
  // `self` is checked.
  const QPointer<IsoDateLinePicker> self(this);
  const int code = run_dialog(dialog);
  // `calendar` is a child of the dialog and readable only while that lives. Signals are not
  // blocked here, so a newly picked date raises date_changed, while picking the one already shown
  // leaves the text unchanged and raises nothing.
  if (self && code == QDialog::Accepted && dialog) edit_->setText(iso_text(calendar->selectedDate()));
  // Does nothing when the dialog already went with its parent, as the pointer is null then.
  delete dialog.data();
}

}  // namespace varnok
