/*
 * Opens the dialog that adds or edits one calendar event, fills in its fields and looks at the
 * event it hands back, if there is one. The clock stands still for the whole class, which fixes
 * both the default date and the creation time. Message boxes never appear: a hook renewed for each
 * test collects them in a list, so a test can also check that none was asked for. When adding, the
 * dialog lists the events already on that day; their Edit and Delete buttons close it first and
 * call the owner afterwards.
 */
#include <QApplication>
#include <QButtonGroup>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>
#include <memory>

#include "core/clock.h"
#include "dashboard_ui/schedule_event_dialog.h"
#include "ui/date_picker.h"
#include "ui/dialog_runner.h"

using namespace varnok;

namespace {

// Both the creation time of a new event and the date field's default come from this moment.
const QDateTime kNow(QDate(2026, 4, 15), QTime(9, 30, 0));

// `created_at` may be any text. It sets the order of the same-day list, so short values such as
// "1" and "2" are enough.
ScheduleEvent make_event(const QString& id, const QString& date, const QString& created_at,
                         const QString& color = QString(), const QString& detail = QString()) {
  ScheduleEvent e;
  e.id = id;
  e.date = date;
  e.note = QStringLiteral("Title ") + id;
  e.created_at = created_at;
  e.color = color;
  e.detail = detail;
  return e;
}

QStringList label_texts(QWidget* root) {
  QStringList out;
  // A null root gives an empty list, so a comparison fails with a message instead of crashing the
  // run.
  if (!root) return out;
  // Labels without text are skipped, which keeps the colour dots out of the result and lets tests
  // count on the header being first and the rows following it.
  for (QLabel* l : root->findChildren<QLabel*>())
    if (!l->text().isEmpty()) out << l->text();
  return out;
}

// `nth` counts from 0 among the buttons with this text only: "Edit" with 1 is the Edit button of
// the second row. Gives null when there are too few.
QPushButton* button_with_text(QWidget* root, const QString& text, int nth = 0) {
  int seen = 0;
  for (QPushButton* b : root->findChildren<QPushButton*>())
    if (b->text() == text && seen++ == nth) return b;
  return nullptr;
}

}  // namespace

class TestScheduleEventDialog : public QObject {
  Q_OBJECT

  std::unique_ptr<ScopedTestClock> clock_;
  QList<MessageRequest> messages_;
  std::unique_ptr<ScopedDialogHooks> hooks_;

 private slots:
  void initTestCase() { clock_ = std::make_unique<ScopedTestClock>(kNow); }
  void cleanupTestCase() { clock_.reset(); }
  void init() {
    messages_.clear();
    // The hook writes into this object's list, and cleanup() removes it before the next test
    // clears that list.
    hooks_ = std::make_unique<ScopedDialogHooks>(DialogHooks{
        .exec = {}, .question = {}, .message = [this](const MessageRequest& m) { messages_ << m; }, .text_input = {}});
  }
  void cleanup() { hooks_.reset(); }

  void blank_title_is_refused_and_the_dialog_stays_open() {
    // With no options given the dialog speaks Chinese.
    ScheduleEventDialog dialog(nullptr, {});
    QCOMPARE(dialog.windowTitle(), QStringLiteral("添加日程"));
    dialog.show();
    dialog.title_field()->setText(QStringLiteral("  \t "));
    dialog.save_button()->click();
    QCOMPARE(messages_.size(), 1);
    QCOMPARE(messages_[0].title, QStringLiteral("提示"));
    QCOMPARE(messages_[0].text, QStringLiteral("请填写事件名称。"));
    QVERIFY(dialog.isVisible());
    // A title of blanks counts as empty. The result code alone would not show that the dialog
    // stayed open, since it is 0, the same as Rejected, before any button is pressed.
    QVERIFY(!dialog.result_event());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
  }

  void adding_makes_a_new_event() {
    ScheduleEventDialog dialog(nullptr, {.language = "en", .initial_date = "2026-05-02", .event = std::nullopt,
                                         .same_day_events = {}, .on_edit = {}, .on_delete = {}});
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Add Schedule"));
    QCOMPARE(dialog.date_field()->iso(), QStringLiteral("2026-05-02"));
    QCOMPARE(dialog.color_group()->checkedId(), 0);
    QVERIFY(!dialog.same_day_frame());
    dialog.title_field()->setText(QStringLiteral("  Trip "));
    // A detail of nothing but spaces and line breaks is saved as an empty one, while the title
    // below loses only the blanks around it.
    dialog.detail_field()->setPlainText(QStringLiteral("   \n  "));
    // Button ids start at 0, the default colour; id 1 is the green checked for below.
    dialog.color_group()->button(1)->click();
    dialog.save_button()->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    const std::optional<ScheduleEvent> e = dialog.result_event();
    QVERIFY(e);
    // A random UUID in lower case without braces: the third group starts with the version digit 4,
    // the fourth with 8, 9, a or b.
    static const QRegularExpression uuid4("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    QVERIFY(uuid4.match(e->id).hasMatch());
    QCOMPARE(e->created_at, QStringLiteral("2026-04-15T09:30:00"));
    QCOMPARE(e->note, QStringLiteral("Trip"));
    QCOMPARE(e->detail, QString());
    QCOMPARE(e->color, QStringLiteral("#4ade80"));
    QCOMPARE(e->date, QStringLiteral("2026-05-02"));
  }

  void editing_keeps_identity_and_repairs_colour_and_date() {
    // Two stored values the dialog cannot take as they are: a year past its range and a colour in
    // capitals.
    const ScheduleEvent original = make_event("keep-me", "2150-01-01", "2025-01-02T03:04:05", "#F472B6", "notes");
    ScheduleEventDialog dialog(nullptr, {.language = "zh", .initial_date = {}, .event = original,
                                         .same_day_events = {make_event("other", "2150-01-01", "x")},
                                         .on_edit = {}, .on_delete = {}});
    QCOMPARE(dialog.windowTitle(), QStringLiteral("编辑日程"));
    // Editing never lists the same-day events.
    QVERIFY(!dialog.same_day_frame());
    QCOMPARE(dialog.title_field()->text(), original.note);
    QCOMPARE(dialog.detail_field()->toPlainText(), QStringLiteral("notes"));
    // The romance colour in capitals matches no button exactly.
    QCOMPARE(dialog.color_group()->checkedId(), -1);
    // 2150 is outside 2000..2100: refused beside the field, never moved to today unasked.
    dialog.save_button()->click();
    QVERIFY(!dialog.result_event());
    // isHidden() is asked rather than isVisible(), because this dialog is never shown and nothing
    // inside it could count as visible.
    QVERIFY(!dialog.date_error_label()->isHidden());
    dialog.date_field()->line_edit()->setText(QStringLiteral("2026-06-01"));
    dialog.save_button()->click();
    const std::optional<ScheduleEvent> e = dialog.result_event();
    QVERIFY(e);
    // An edited event keeps its id and creation time, so the owner can find the one to replace and
    // its place among the day's events stays the same.
    QCOMPARE(e->id, original.id);
    QCOMPARE(e->created_at, original.created_at);
    // With no button checked the dialog saves the default blue, so the pink in capitals is not
    // carried over.
    QCOMPARE(e->color, QStringLiteral("#60a5fa"));
    QCOMPARE(e->date, QStringLiteral("2026-06-01"));
  }

  void impossible_dates_are_refused_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("message");
    const QString en = QStringLiteral("Not a valid date: enter a date from 2000 to 2100 as YYYY-MM-DD");
    // Three ways to be wrong: 2025 has no 30 February, 2150 is a real day outside the range, and
    // there is no month 13.
    QTest::newRow("30 February") << QStringLiteral("en") << QStringLiteral("2025-02-30") << en;
    QTest::newRow("2150") << QStringLiteral("en") << QStringLiteral("2150-01-01") << en;
    QTest::newRow("month 13, Chinese") << QStringLiteral("zh") << QStringLiteral("2025-13-01")
                                       << QStringLiteral("日期无效：请输入 2000 至 2100 年间的日期，格式 YYYY-MM-DD");
  }
  void impossible_dates_are_refused() {
    QFETCH(QString, language);
    QFETCH(QString, date);
    QFETCH(QString, message);
    ScheduleEventDialog dialog(nullptr, {.language = language,
                                         .initial_date = "2026-05-02",
                                         .event = std::nullopt,
                                         .same_day_events = {},
                                         .on_edit = {},
                                         .on_delete = {}});
    dialog.show();
    // Focus is checked further down, so the dialog has to be on the screen first.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.title_field()->setText(QStringLiteral("Trip"));
    QLineEdit* field = dialog.date_field()->line_edit();
    // Selecting first makes the typed keys replace the old date instead of adding to it.
    field->selectAll();
    QTest::keyClicks(field, date);
    // Nothing is said while typing, since a date is incomplete at almost every key; the check
    // waits for Save.
    QVERIFY(dialog.date_error_label()->isHidden());
    dialog.save_button()->click();
    QVERIFY(!dialog.result_event());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(dialog.isVisible());
    QVERIFY(messages_.isEmpty());  // said beside the field, not in a box
    QVERIFY(dialog.date_error_label()->isVisible());
    QCOMPARE(dialog.date_error_label()->text(), message);
    // The cursor goes back to the field so the user can correct it straight away; the focus change
    // may take a moment, hence the wait.
    QTRY_COMPARE(QApplication::focusWidget(), field);
    // Typing takes the message away; a real date saves.
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("2026-05-03"));
    QVERIFY(dialog.date_error_label()->isHidden());
    dialog.save_button()->click();
    QVERIFY(dialog.result_event());
    QCOMPARE(dialog.result_event()->date, QStringLiteral("2026-05-03"));
  }

  void title_keeps_one_line() {
    ScheduleEventDialog dialog(nullptr, {.language = "en",
                                         .initial_date = "2026-05-02",
                                         .event = std::nullopt,
                                         .same_day_events = {},
                                         .on_edit = {},
                                         .on_delete = {}});
    // The inner line break becomes a space and the last one leaves nothing behind.
    dialog.title_field()->setText(QStringLiteral("Trip\nto Rome\n"));
    dialog.save_button()->click();
    QCOMPARE(dialog.result_event()->note, QStringLiteral("Trip to Rome"));
  }

  void same_day_list_when_adding() {
    // Forty characters, too long for the list: the row shows the first 36 and three dots.
    const QString detail40 = QStringLiteral("abcdefghijabcdefghijabcdefghijabcdefghij");
    // Given in the wrong order on purpose. The list goes by creation time, so "early" comes first
    // although it is passed second.
    const QList<ScheduleEvent> same_day = {make_event("late", "2027-02-06", "2026-02-01T00:00:00", "red; image: url(x)"),
                                           make_event("early", "2027-02-06", "2026-01-01T00:00:00", "#F472B6", detail40)};
    ScheduleEventDialog dialog(nullptr, {.language = "zh", .initial_date = "2027-02-06", .event = std::nullopt,
                                         .same_day_events = same_day, .on_edit = {}, .on_delete = {}});
    QFrame* frame = dialog.same_day_frame();
    QVERIFY(frame);
    const QStringList texts = label_texts(frame);
    QCOMPARE(texts.value(0), QStringLiteral("当日已有日程"));
    QCOMPARE(texts.value(1), QStringLiteral("Title early"));
    // In Chinese a row also gives the lunar date, here the first day of the lunar year. The detail
    // follows it, and the row below, which has none, ends without a trailing separator.
    QCOMPARE(texts.value(2), QStringLiteral("2027-02-06  ·  农历 正月初一  ·  abcdefghijabcdefghijabcdefghijabcdef..."));
    QCOMPARE(texts.value(3), QStringLiteral("Title late"));
    QCOMPARE(texts.value(4), QStringLiteral("2027-02-06  ·  农历 正月初一"));
    // Titles and details are free text, so plain text labels show any markup in them as typed.
    for (QLabel* l : frame->findChildren<QLabel*>()) QCOMPARE(l->textFormat(), Qt::PlainText);
    // The dots: the romance colour stays a dot here, the unparsable colour is the default blue.
    QStringList dot_styles;
    for (QLabel* l : frame->findChildren<QLabel*>())
      if (l->minimumSize() == QSize(10, 10)) dot_styles << l->styleSheet();
    // The dots follow the sorted rows. The capital hex code is written in lower case, and a radius
    // of 5 makes a circle of a 10 pixel square.
    QCOMPARE(dot_styles, (QStringList{"background:#f472b6; border-radius:5px; border:none;",
                                      "background:#60a5fa; border-radius:5px; border:none;"}));
    // Without callbacks the buttons do nothing.
    dialog.show();
    button_with_text(frame, QStringLiteral("编辑"))->click();
    QVERIFY(dialog.isVisible());
  }

  // A day of hundreds of events: the list scrolls and the dialog, its fields and its buttons stay
  // on the screen; a day of a few keeps the list as it is, without a scroll area.
  void same_day_list_fits_the_screen_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("scrolls");
    // Two events fit without a scroll area; 323 could not fit on any common screen.
    QTest::newRow("two") << 2 << false;
    QTest::newRow("three hundred and twenty-three") << 323 << true;
  }
  void same_day_list_fits_the_screen() {
    QFETCH(int, count);
    QFETCH(bool, scrolls);
    QList<ScheduleEvent> same_day;
    // The creation times are equal, so the rows keep the order in which they are given. The
    // numbers are padded to three digits, e000 to e322, and every fourth event has a detail, which
    // mixes rows of different content.
    for (int i = 0; i < count; ++i)
      same_day << make_event(QStringLiteral("e%1").arg(i, 3, 10, QLatin1Char('0')), "2026-04-15", "2026-01-01T00:00:00",
                             QString(), i % 4 ? QString() : QStringLiteral("Detail %1").arg(i));
    ScheduleEventDialog dialog(nullptr, {.language = "en",
                                         .initial_date = "2026-04-15",
                                         .event = std::nullopt,
                                         .same_day_events = same_day,
                                         .on_edit = {},
                                         .on_delete = {}});
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The available area leaves out panels and task bars, which the dialog must not reach under
    // either.
    const QRect area = dialog.screen()->availableGeometry();
    QVERIFY2(dialog.height() <= area.height(), qPrintable(QString::number(dialog.height())));
    QCOMPARE(dialog.same_day_scroll() != nullptr, scrolls);
    // Every row is there, in order, whether it scrolls or not.
    QCOMPARE(dialog.same_day_frame()->findChildren<QPushButton*>().size(), 2 * count);
    QCOMPARE(label_texts(dialog.same_day_frame()).value(1), QStringLiteral("Title e000"));
    for (QWidget* w : {static_cast<QWidget*>(dialog.save_button()), static_cast<QWidget*>(dialog.title_field())}) {
      // The position is mapped into the dialog, because the fields may sit inside nested layouts;
      // the whole rectangle must lie within, not just a corner.
      const QRect r(w->mapTo(&dialog, QPoint(0, 0)), w->size());
      QVERIFY2(dialog.rect().contains(r), w->metaObject()->className());
    }
    if (scrolls) {
      QScrollArea* scroll = dialog.same_day_scroll();
      QVERIFY(scroll->verticalScrollBar()->isVisible());
      QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
      QVERIFY(!scroll->horizontalScrollBar()->isVisible());
      // Tab stops at the rows' buttons, never at the area around them, and a row far down
      // scrolls into view when Tab reaches it.
      for (QWidget* w = dialog.nextInFocusChain(); w != &dialog; w = w->nextInFocusChain())
        QVERIFY(w != scroll || !(w->focusPolicy() & Qt::TabFocus));
      // The last two buttons are Edit and Delete of the last row, so one Tab from the first of
      // them must reach the second.
      const QList<QPushButton*> buttons = scroll->widget()->findChildren<QPushButton*>();
      QPushButton* before_last = buttons.at(buttons.size() - 2);
      before_last->setFocus(Qt::TabFocusReason);
      QTest::keyClick(before_last, Qt::Key_Tab);
      QCOMPARE(dialog.focusWidget(), buttons.last());
      // Moving the focus that far down has to take the view along, or the user would be on a
      // button that cannot be seen.
      QTRY_VERIFY(scroll->verticalScrollBar()->value() > 0);
      // The rows take the viewport's width, none reaching under the bar.
      for (QFrame* row : scroll->widget()->findChildren<QFrame*>(Qt::FindDirectChildrenOnly))
        QVERIFY(row->geometry().right() < scroll->viewport()->width());
    }
  }

  void same_day_edit_and_delete_hand_over_after_closing() {
    QWidget owner;
    std::optional<ScheduleEvent> edited;
    QString deleted;
    const QList<ScheduleEvent> same_day = {make_event("a", "2026-05-01", "1"), make_event("b", "2026-05-01", "2")};
    // The first round presses Edit and the second Delete, each on a new dialog.
    for (int which = 0; which < 2; ++which) {
      bool closed_first = false;
      // The callbacks hold a reference to this guarded pointer and look at it only when called; by
      // then null means that the dialog was already deleted.
      QPointer<ScheduleEventDialog> dialog = new ScheduleEventDialog(
          &owner, {.language = "en", .initial_date = "2026-05-01", .event = std::nullopt, .same_day_events = same_day,
                   .on_edit = [&](const ScheduleEvent& e) { edited = e; closed_first = !dialog; },
                   .on_delete = [&](const QString& id) { deleted = id; closed_first = !dialog; }});
      dialog->show();
      // Index 1 picks the second row, which is "b" since its creation time "2" sorts after "1".
      button_with_text(dialog->same_day_frame(), which == 0 ? QStringLiteral("Edit") : QStringLiteral("Delete"), 1)
          ->click();
      QVERIFY(!dialog->isVisible());
      // Handing over to the owner is not a save, so the dialog closes as rejected and without an
      // event.
      QCOMPARE(dialog->result(), int(QDialog::Rejected));
      QVERIFY(!dialog->result_event());
      // The owner deletes the dialog at once; the call still comes, on the next turn.
      delete dialog.data();
      // The click only schedules the call, so nothing has arrived yet. The scheduled call must
      // carry its own copy of the callback and the event, because the dialog is gone when it runs.
      QVERIFY(which == 0 ? !edited.has_value() : deleted.isEmpty());
      // The callback writes to variables of this round, so the loop must not go on before it has
      // come.
      QTRY_VERIFY(which == 0 ? edited.has_value() : !deleted.isEmpty());
      QVERIFY(closed_first);
    }
    QCOMPARE(edited->id, QStringLiteral("b"));
    QCOMPARE(deleted, QStringLiteral("b"));
  }

  void colour_buttons() {
    ScheduleEventDialog dialog(nullptr, {.language = "en", .initial_date = {}, .event = std::nullopt,
                                         .same_day_events = {}, .on_edit = {}, .on_delete = {}});
    QCOMPARE(dialog.color_group()->buttons().size(), 5);
    // The id is the position in the colour row, counted from 0.
    QAbstractButton* pink = dialog.color_group()->button(3);
    QCOMPARE(pink->toolTip(), QStringLiteral("Pink · Romance"));
    QCOMPARE(pink->size(), QSize(26, 26));
    QVERIFY(pink->styleSheet().startsWith(QStringLiteral("QPushButton { background:#f472b6;")));
    QCOMPARE(dialog.save_button()->objectName(), QStringLiteral("DialogPrimaryButton"));
    QCOMPARE(dialog.cancel_button()->objectName(), QStringLiteral("DialogButton"));
    // Without an initial date the field starts on the day of the fixed clock.
    QCOMPARE(dialog.date_field()->iso(), QStringLiteral("2026-04-15"));
  }
};

// Q_OBJECT is used in a source file here, so the generated moc code has to be included at the end,
// once the class is known.
QTEST_MAIN(TestScheduleEventDialog)
#include "tst_schedule_event_dialog.moc"
