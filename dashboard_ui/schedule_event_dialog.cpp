/*
 * Builds the whole form once, in the constructor: the optional same-day list, then the fields, the
 * colour swatches and the buttons. Save runs _on_accept, which gathers the widgets' contents into
 * a ScheduleEventForm, has the rule functions check it and stores result_ before accepting; a
 * refusal leaves the dialog open with the input untouched. Edit and Delete on a listed event leave
 * by another way: hand_over rejects the dialog and queues the caller's callback. fit_to_screen has
 * to come last, because it measures the finished layout.
 */
#include "dashboard_ui/schedule_event_dialog.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "common/bilingual.h"
#include "common/constants.h"
#include "common/translations.h"
#include "ui/date_picker.h"
#include "ui/dialog_runner.h"
#include "ui/elided_label.h"
#include "ui/plain_label.h"
#include "ui/single_line.h"
#include "ui/stay_on_top.h"
#include "ui/window_style.h"

namespace varnok {

namespace {

// The object name is shared with the header buttons of the server monitor card, so a style rule
// written for that name reaches both.
QPushButton* inline_button(const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QStringLiteral("InlineRefreshButton"));
  button->setFixedHeight(22);
  make_text_button(button);
  return button;
}

}  // namespace

ScheduleEventDialog::ScheduleEventDialog(QWidget* parent, ScheduleEventDialogOptions options)
    : QDialog(parent), options_(std::move(options)) {
  _inherit_stay_on_top_from_parent(this, parent);
  const bool editing = options_.event.has_value();
  setWindowTitle(editing ? pick_zh_en(zh(), "编辑日程", "Edit Schedule") : pick_zh_en(zh(), "添加日程", "Add Schedule"));
  setMinimumWidth(460);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->setSpacing(10);

  // When this is skipped, same_day_frame_ and same_day_rows_ stay null, and fit_to_screen takes
  // the null rows as its sign that there is nothing to shrink.
  if (!editing && !options_.same_day_events.isEmpty()) {
    same_day_frame_ = build_same_day_list();
    layout->addWidget(same_day_frame_);
  }
  // Both append to the layout installed above, so the order of these calls is the order on screen.
  build_fields();
  build_colors();

  auto* buttons = new QDialogButtonBox(this);
  save_button_ = buttons->addButton(pick_zh_en(zh(), "保存", "Save"), QDialogButtonBox::AcceptRole);
  save_button_->setObjectName(QStringLiteral("DialogPrimaryButton"));
  cancel_button_ = buttons->addButton(pick_zh_en(zh(), "取消", "Cancel"), QDialogButtonBox::RejectRole);
  cancel_button_->setObjectName(QStringLiteral("DialogButton"));
  // The box polished its buttons as it made them, before they had their names.
  for (QPushButton* b : {save_button_, cancel_button_}) {
    b->style()->unpolish(b);
    b->style()->polish(b);
  }
  // Save goes through _on_accept instead of straight to accept(), so that a missing title or a bad
  // date can keep the dialog open.
  connect(buttons, &QDialogButtonBox::accepted, this, &ScheduleEventDialog::_on_accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  fit_to_screen();
}

bool ScheduleEventDialog::zh() const { return is_chinese(options_.language); }

QFrame* ScheduleEventDialog::build_same_day_list() {
  auto* frame = new QFrame(this);
  // The QFrame selector also matches frames inside this one, and a QLabel is a QFrame: each label
  // in here therefore sets border: none itself.
  frame->setStyleSheet(QStringLiteral(
      "QFrame { background: rgba(255,255,255,0.03); border: 1px solid rgba(255,255,255,0.06); border-radius: 10px; }"));
  auto* box = new QVBoxLayout(frame);
  box->setContentsMargins(10, 10, 10, 10);
  box->setSpacing(8);
  box->addWidget(plain_label(pick_zh_en(zh(), "当日已有日程", "Existing events on this day"),
                             QStringLiteral("color: #f5f5f4; font-size: 12px; font-weight: 700; border: none;"), frame));
  // The rows sit in a host of their own, so that a day of more events than the screen holds can
  // scroll them (fit_to_screen).
  same_day_rows_ = new QWidget(frame);
  auto* rows = new QVBoxLayout(same_day_rows_);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(8);
  for (const ScheduleEvent& e : sorted_by_creation(options_.same_day_events))
    rows->addWidget(build_same_day_row(e, same_day_rows_));
  box->addWidget(same_day_rows_);
  return frame;
}

// Compares the height the dialog wants with the height the screen offers, and moves the rows into
// a scroll area only when they don't fit. With 768 pixels available, room is 720; if the rows want
// 400 and the rest 520, the total of 920 is too tall and the list gets 720 - 520 = 200 pixels.
void ScheduleEventDialog::fit_to_screen() {
  if (!same_day_rows_) return;
  // The dialog is still under construction and has not been placed, so the parent tells better
  // which screen it will open on.
  const QWidget* on = parentWidget() ? parentWidget() : this;
  const QScreen* screen = on->screen();
  if (!screen) return;
  // Room for the window's own title bar and frame, which a window manager adds.
  constexpr int kWindowFrame = 48;
  const int room = screen->availableGeometry().height() - kWindowFrame;
  const int rows_height = same_day_rows_->sizeHint().height();
  // The dialog's hint still includes the rows at this point, so the difference is what the fields,
  // buttons, margins and list heading need.
  const int others = sizeHint().height() - rows_height;
  if (others + rows_height <= room) return;
  auto* area = new QScrollArea(same_day_frame_);
  // The frame's rule is for frames, and a scroll area is one: it takes neither fill nor border.
  area->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
  area->setFrameShape(QFrame::NoFrame);
  // Lets the rows follow the width of the viewport. The horizontal bar is off, so rows keeping a
  // width of their own could be cut off with no way to reach the rest.
  area->setWidgetResizable(true);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  area->viewport()->setAutoFillBackground(false);
  // Tab goes from button to button as before; the area follows the focus by itself.
  area->setFocusPolicy(Qt::NoFocus);
  // The cast relies on build_same_day_list having given the frame a QVBoxLayout.
  auto* box = static_cast<QVBoxLayout*>(same_day_frame_->layout());
  box->removeWidget(same_day_rows_);
  // The area becomes the parent and owner of the rows; same_day_rows_ keeps pointing at the same
  // widget.
  area->setWidget(same_day_rows_);
  box->addWidget(area);
  // setWidget switches this property on for the widget it receives, so it has to be switched off
  // afterwards; set earlier, it would be undone.
  same_day_rows_->setAutoFillBackground(false);
  // The floor of 120 takes precedence over the exact fit, so that some of the list stays readable:
  // with only 70 pixels left over, the area still gets 120.
  area->setFixedHeight(std::max(120, room - others));
  same_day_scroll_ = area;
  // The dialog measured itself with the rows in the frame: it measures again.
  same_day_frame_->updateGeometry();
  // Recomputes the layout now instead of on a later event, so that adjustSize works from the new
  // hint.
  layout()->activate();
  adjustSize();
}

QFrame* ScheduleEventDialog::build_same_day_row(const ScheduleEvent& event, QWidget* parent) {
  auto* row = new QFrame(parent);
  row->setStyleSheet(QStringLiteral(
      "QFrame { background: rgba(255,255,255,0.025); border: 1px solid rgba(255,255,255,0.05); border-radius: 8px; }"));
  auto* box = new QHBoxLayout(row);
  box->setContentsMargins(8, 6, 8, 6);
  box->setSpacing(8);

  QLabel* dot = plain_label(QString(), QStringLiteral("background:%1; border-radius:5px; border:none;")
                                           .arg(schedule_style_color(event.color)), row);
  dot->setFixedSize(10, 10);
  box->addWidget(dot);

  auto* column = new QVBoxLayout();
  column->setSpacing(2);
  // An event's note is its title, the text edited in title_field_; the longer text is in detail.
  const QString title = event.note.isEmpty() ? untitled_event_text(options_.language) : event.note;
  // A long title gives way with "…" and the whole title in the tooltip; it never widens the dialog.
  auto* title_label = new ElidedLabel(row);
  // Ignored makes the layout disregard the width the full title asks for; the label takes what the
  // column has and elides to it.
  title_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  title_label->setStyleSheet(QStringLiteral("color: #f5f5f4; font-size: 12px; font-weight: 600; border:none;"));
  title_label->set_full_text(title);
  column->addWidget(title_label);
  QLabel* meta = plain_label(same_day_meta_line(event, options_.language),
                             QStringLiteral("color: #9ca3af; font-size: 11px; border:none;"), row);
  meta->setWordWrap(true);
  column->addWidget(meta);
  box->addLayout(column, 1);

  QPushButton* edit = inline_button(pick_zh_en(zh(), "编辑", "Edit"), row);
  QPushButton* remove = inline_button(pick_zh_en(zh(), "删除", "Delete"), row);
  box->addWidget(edit);
  box->addWidget(remove);
  // Captures a copy of the event, since the click comes long after the loop that passed the
  // reference. Without an on_edit callback the click does nothing and the dialog stays open.
  connect(edit, &QPushButton::clicked, this, [this, event] {
    if (!options_.on_edit) return;
    // The callback is copied out of options_, because the queued call can run after the dialog and
    // its options have been destroyed.
    hand_over([callback = options_.on_edit, event] { callback(event); });
  });
  connect(remove, &QPushButton::clicked, this, [this, id = event.id] {
    if (!options_.on_delete) return;
    hand_over([callback = options_.on_delete, id] { callback(id); });
  });
  return row;
}

void ScheduleEventDialog::build_fields() {
  auto* layout = qobject_cast<QVBoxLayout*>(this->layout());
  const QString label_style = QStringLiteral("color: %1; font-size: 12px;").arg(QLatin1String(UI_TEXT_PRIMARY));
  // Adds a caption with its widget beneath and returns their box, so that the caller can put more
  // under the widget, as the date does with its error label.
  auto field = [&](const QString& label, QWidget* widget) {
    auto* box = new QVBoxLayout();
    box->setSpacing(4);
    box->addWidget(plain_label(label, label_style, this));
    box->addWidget(widget);
    layout->addLayout(box);
    return box;
  };

  date_field_ = new IsoDateLinePicker(this, zh());
  QString date_text = options_.event ? options_.event->date : options_.initial_date;
  date_field_->set_iso(date_text);
  QVBoxLayout* date_box = field(pick_zh_en(zh(), "日期", "Date"), date_field_);
  date_error_ = field_error_label(date_field_->line_edit(), this);
  date_box->addWidget(date_error_);

  title_field_ = new QLineEdit(this);
  keep_single_line(title_field_);
  title_field_->setPlaceholderText(pick_zh_en(zh(), "会议 / 截止日 / 提醒...", "Meeting / Deadline / Reminder..."));
  if (options_.event) title_field_->setText(options_.event->note);
  field(pick_zh_en(zh(), "事件", "Event"), title_field_);

  detail_field_ = new QPlainTextEdit(this);
  detail_field_->setObjectName(QStringLiteral("DialogTextBox"));
  detail_field_->setFixedHeight(72);
  detail_field_->setPlaceholderText(pick_zh_en(zh(), "详细说明、链接、注意事项...", "Description, links, notes..."));
  if (options_.event) detail_field_->setPlainText(options_.event->detail);
  field(pick_zh_en(zh(), "备注", "Detail"), detail_field_);
}

// Makes one round swatch per entry of SCHEDULE_COLOR_META. The index in that list is also the
// button's id in the group, and _on_accept reads it back as the colour id, so the two must stay in
// step.
void ScheduleEventDialog::build_colors() {
  auto* layout = qobject_cast<QVBoxLayout*>(this->layout());
  layout->addWidget(plain_label(pick_zh_en(zh(), "颜色", "Color"),
                                QStringLiteral("color: %1; font-size: 12px;").arg(QLatin1String(UI_TEXT_PRIMARY)), this));
  auto* row = new QHBoxLayout();
  row->setSpacing(8);
  color_group_ = new QButtonGroup(this);
  color_group_->setExclusive(true);
  const QList<ScheduleColorMeta>& meta = SCHEDULE_COLOR_META();
  // May hold nothing; the comparison in the loop is then false for each id and no swatch starts
  // checked.
  const std::optional<int> initial = initial_color_id(options_.event);
  for (int id = 0; id < meta.size(); ++id) {
    auto* button = new QPushButton(this);
    button->setCheckable(true);
    button->setFixedSize(26, 26);
    button->setToolTip(meta[id].name(options_.language));
    // The unchecked border is transparent but just as wide as the checked one, so selecting a
    // swatch only changes the ring's colour.
    button->setStyleSheet(QStringLiteral("QPushButton { background:%1; border-radius:13px; border: 2px solid transparent; }"
                                         "QPushButton:checked { border: 2px solid #ffffff; }")
                              .arg(meta[id].color));
    // Clicking a colour must never trigger the dialog's default button.
    button->setAutoDefault(false);
    color_group_->addButton(button, id);
    if (initial == id) button->setChecked(true);
    row->addWidget(button);
  }
  row->addStretch(1);
  layout->addLayout(row);
}

// Checks the title first and the date second. Both refusals return before result_ is set, so
// result_event() stays empty until a save succeeds.
void ScheduleEventDialog::_on_accept() {
  // checkedId() is -1 when no swatch is checked, which becomes an empty colour_id. The date is
  // taken as the raw text of its line edit, so that what the user typed is what gets checked.
  ScheduleEventForm form{
      .editing = options_.event,
      .title = title_field_->text(),
      .detail = detail_field_->toPlainText(),
      .color_id = color_group_->checkedId() >= 0 ? std::optional<int>(color_group_->checkedId()) : std::nullopt,
      .date_iso = date_field_->line_edit()->text()};
  std::optional<ScheduleEvent> event = finish_schedule_event(form);
  if (!event) {
    show_message(this, pick_zh_en(zh(), "提示", "Info"), pick_zh_en(zh(), "请填写事件名称。", "Please enter an event title."));
    return;
  }
  // An impossible date is refused, never turned into today behind the user's back.
  const std::optional<QString> date = schedule_date_from_field(form.date_iso);
  if (!date) {
    show_field_error(date_error_, schedule_date_error_text(options_.language));
    date_field_->line_edit()->setFocus();
    return;
  }
  // Replaces whatever date finish_schedule_event left in the event with the one that passed the
  // check.
  event->date = *date;
  // Stored before accept(), so that anything reacting to the accepted signal already finds the
  // result.
  result_ = std::move(event);
  accept();
}

// The zero timer puts the call behind the closing, on the next turn of the event loop. With the
// parent as context, Qt drops the call if the parent is destroyed first; a dialog without a parent
// falls back to the application object.
void ScheduleEventDialog::hand_over(std::function<void()> call) {
  reject();
  // The card usually deletes this dialog as soon as it closes, so the call must not hang on it.
  QObject* context = parent() ? parent() : QCoreApplication::instance();
  QTimer::singleShot(0, context, std::move(call));
}

}  // namespace varnok
