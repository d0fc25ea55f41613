/*
 * Exercises the schedule card as a whole: its event store, the list of the next 30 days, the
 * canvas above it and the dialogs that change events. Events enter through set_events(),
 * add_or_update_event() or a dialog, and tests read them back from the card, its canvas and the
 * widgets in the list's layout. Scoped hooks answer the dialogs, so no test waits for a user.
 * Clicks on a row's buttons act in a later turn of the event loop, and list rows are built and
 * measured over several turns once shown, which is why many checks poll with QTRY. The clock is
 * fixed at 15 April 2026 for each test.
 */
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>
#include <memory>

#include "core/clock.h"
#include "dashboard_ui/schedule_event_dialog.h"
#include "dashboard_ui/timeline_canvas.h"
#include "dashboard_ui/timeline_schedule_card.h"
#include "dashboard_ui/upcoming_event_list.h"
#include "ui/date_picker.h"
#include "ui/dialog_runner.h"

using namespace varnok;

namespace {

// Day offsets in these tests count from here: +30 is 2026-05-15, the last day the list shows.
const QDate kToday(2026, 4, 15);

// Takes the date as an offset from today, negative for the past. Events of the same day tie on
// created_at unless a test passes one.
ScheduleEvent make_event(const QString& id, int days_ahead, const QString& color = QString(),
                         const QString& created_at = QStringLiteral("2026-01-01T00:00:00")) {
  ScheduleEvent e;
  e.id = id;
  e.date = kToday.addDays(days_ahead).toString(Qt::ISODate);
  e.note = QStringLiteral("T") + id;
  e.created_at = created_at;
  e.color = color;
  return e;
}

QStringList ids(const QList<ScheduleEvent>& events) {
  QStringList out;
  for (const ScheduleEvent& e : events) out << e.id;
  return out;
}

// The list's rows as shown: each row's label texts.
QList<QStringList> rows(TimelineScheduleCard& card) {
  // Collects the rows that have widgets at present, which for a long list is a small part of the
  // events. The texts come as marker, date with title, and countdown.
  QList<QStringList> out;
  for (int i = 0; i < card.list_layout()->count(); ++i) {
    auto* row = qobject_cast<QFrame*>(card.list_layout()->itemAt(i)->widget());
    // A QLabel is itself a QFrame, so the cast lets the empty label through and it has to be
    // excluded by address. Layout items without a widget give a null pointer and are skipped too.
    if (!row || row == card.empty_label()) continue;
    QStringList texts;
    for (QLabel* l : row->findChildren<QLabel*>()) texts << l->text();
    out << texts;
  }
  return out;
}

QList<QLabel*> row_labels(TimelineScheduleCard& card, int row) {
  // Counts rows by the same rule as rows(), so an index means the same in both. A row that does
  // not exist gives an empty list, which callers must not index.
  int seen = 0;
  for (int i = 0; i < card.list_layout()->count(); ++i) {
    auto* w = qobject_cast<QFrame*>(card.list_layout()->itemAt(i)->widget());
    if (!w || w == card.empty_label()) continue;
    if (seen++ == row) return w->findChildren<QLabel*>();
  }
  return {};
}

}  // namespace

class TestTimelineScheduleCard : public QObject {
  Q_OBJECT

  std::unique_ptr<ScopedTestClock> clock_;

 private slots:
  // In place before a test constructs its card, since the 30 days, the countdown texts and the
  // starting date of a new event depend on today.
  void init() { clock_ = std::make_unique<ScopedTestClock>(QDateTime(kToday, QTime(8, 0))); }
  void cleanup() { clock_.reset(); }

  void empty_card() {
    TimelineScheduleCard card;
    QCOMPARE(card.objectName(), QStringLiteral("RowsCard"));
    QCOMPARE(card.property("widget_id").toString(), QStringLiteral("timeline_schedule"));
    QCOMPARE(card.widget_id(), QStringLiteral("timeline_schedule"));
    // Before any call to set_translations() the card speaks Chinese.
    QCOMPARE(card.empty_label()->text(), QStringLiteral("未来 30 天内暂无日程"));
    card.set_translations(QStringLiteral("en"));
    QCOMPARE(card.empty_label()->text(), QStringLiteral("No events in the next 30 days"));
    QCOMPARE(card.add_button()->text(), QStringLiteral("Add"));
    QCOMPARE(card.canvas()->language(), QStringLiteral("en"));
    QCOMPARE(card.list_layout()->indexOf(card.empty_label()), 0);
    // isHidden() asks whether the label itself was hidden. The card is never shown here, so
    // isVisible() would be false in either case.
    QVERIFY(!card.empty_label()->isHidden());
    QCOMPARE(card.get_zoom(), 5);
  }

  void thirty_day_list() {
    TimelineScheduleCard card;
    card.set_translations(QStringLiteral("en"));
    QSignalSpy changed(&card, &TimelineScheduleCard::events_changed);
    // Passed out of order on purpose, with both ends of the range and one day past each. Yesterday
    // and +31 must drop out of the list, while today and +30 stay.
    card.set_events({make_event("31", 31), make_event("30", 30), make_event("0b", 0, "#F472B6", "2026-02-01T00:00:00"),
                     make_event("1", 1, "red; image: url(x)"), make_event("-1", -1), make_event("0a", 0)});
    // Replacing the whole list is the owner's own act and is not reported back; events_changed is
    // for changes made one at a time.
    QCOMPARE(changed.size(), 0);
    // Sorted by date, then by created_at: "0a" from January precedes "0b" from February although
    // it was passed last.
    QCOMPARE(ids(card.get_events()), (QStringList{"-1", "0a", "0b", "1", "30", "31"}));
    // Yesterday and +31 are drawn, not listed.
    QCOMPARE(card.canvas()->events().size(), 6);
    const QList<QStringList> shown = rows(card);
    QCOMPARE(shown.size(), 4);
    // The marker of an ordinary event has no text and shows its colour through the style sheet;
    // the romance colour gives a heart character instead.
    QCOMPARE(shown[0], (QStringList{"", "2026-04-15  T0a", "Today"}));
    QCOMPARE(shown[1], (QStringList{"♥", "2026-04-15  T0b", "Today"}));
    QCOMPARE(shown[2], (QStringList{"", "2026-04-16  T1", "In 1 day"}));
    QCOMPARE(shown[3], (QStringList{"", "2026-05-15  T30", "In 30 days"}));
    QVERIFY(card.empty_label()->isHidden());

    const QList<QLabel*> today = row_labels(card, 1);
    // The colour was passed as #F472B6 and comes out in lower case, so the match with the romance
    // colour does not depend on case.
    QCOMPARE(today[0]->styleSheet(), QStringLiteral("color:#f472b6; font-size:12px; border:none; background:transparent;"));
    QVERIFY(today[2]->styleSheet().startsWith(QStringLiteral("color: #fbbf24;")));
    const QList<QLabel*> tomorrow = row_labels(card, 2);
    // The injected colour never reaches the style sheet.
    QCOMPARE(tomorrow[0]->styleSheet(), QStringLiteral("background:#60a5fa; border-radius:5px; border:none;"));
    QVERIFY(tomorrow[2]->styleSheet().startsWith(QStringLiteral("color: #fb923c;")));
    QVERIFY(row_labels(card, 3)[2]->styleSheet().startsWith(QStringLiteral("color: #f5f5f4;")));
    for (int r = 0; r < 4; ++r)
      for (QLabel* l : row_labels(card, r)) QCOMPARE(l->textFormat(), Qt::PlainText);

    // A change of language writes the existing rows anew without set_events() being called again.
    card.set_translations(QStringLiteral("zh"));
    QCOMPARE(rows(card)[2].last(), QStringLiteral("还有 1 天"));
  }

  void add_update_and_remove() {
    TimelineScheduleCard card;
    card.set_events({make_event("a", 3), make_event("b", 5)});
    QSignalSpy changed(&card, &TimelineScheduleCard::events_changed);
    ScheduleEvent moved = make_event("a", 9);
    // An event with a known id replaces the old one and is sorted in again: "a" goes from day 3 to
    // day 9 and so moves behind "b" on day 5. An unknown id, as for "c", is added.
    card.add_or_update_event(moved);
    QCOMPARE(ids(card.get_events()), (QStringList{"b", "a"}));
    QCOMPARE(card.get_events().size(), 2);
    card.add_or_update_event(make_event("c", 1));
    QCOMPARE(ids(card.get_events()), (QStringList{"c", "b", "a"}));
    card.remove_event(QStringLiteral("nobody"));
    QCOMPARE(card.get_events().size(), 3);
    card.remove_event(QStringLiteral("b"));
    QCOMPARE(ids(card.get_events()), (QStringList{"c", "a"}));
    // Four calls, four signals: the removal that matched no id counts as well, so a receiver
    // cannot take the signal as proof of a difference.
    QCOMPARE(changed.size(), 4);
    QCOMPARE(ids(card.canvas()->events()), (QStringList{"c", "a"}));
  }

  void old_rows_are_released_later() {
    TimelineScheduleCard card;
    card.set_events({make_event("a", 3)});
    // QPointer turns null when its widget is deleted, which tells a row that is merely hidden from
    // one that is gone.
    QPointer<QWidget> old_row = card.list_layout()->itemAt(0)->widget();
    QVERIFY(old_row);
    card.set_events({make_event("b", 4)});
    QVERIFY(old_row);
    // The replaced row disappears from view at once but lives on until the event loop deletes it,
    // since a rebuild can be started from one of the row's own buttons.
    QVERIFY(old_row->isHidden());
    // No event loop runs here, so the pending deletions have to be delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!old_row);
  }

  void delete_asks_first() {
    TimelineScheduleCard card;
    card.set_translations(QStringLiteral("en"));
    card.set_events({make_event("1", 2)});
    QList<QuestionRequest> asked;
    bool answer = false;
    // Stands in for the message box. The lambda holds answer and asked by reference, so changing
    // answer below changes the next reply; both are declared before the hooks and outlive them.
    ScopedDialogHooks hooks(DialogHooks{.exec = {},
                                        .question =
                                            [&](const QuestionRequest& q) {
                                              asked << q;
                                              return answer;
                                            },
                                        .message = {},
                                        .text_input = {}});
    QSignalSpy changed(&card, &TimelineScheduleCard::events_changed);
    // The first answer is no: the question is asked, the event stays and nothing is signalled.
    card._delete_event_with_confirm(QStringLiteral("1"));
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked[0].title, QStringLiteral("Confirm delete"));
    QCOMPARE(asked[0].text, QStringLiteral("Delete event \"T1\"?"));
    QCOMPARE(asked[0].parent, &card);
    QCOMPARE(card.get_events().size(), 1);
    QVERIFY(card.empty_label()->isHidden());
    answer = true;
    // Through the row's Del button.
    QPushButton* del = nullptr;
    for (QPushButton* b : card.list_area()->findChildren<QPushButton*>())
      if (b->text() == QStringLiteral("Del")) del = b;
    QVERIFY(del);
    // The question comes a turn of the event loop after the click.
    del->click();
    QTRY_COMPARE(card.get_events().size(), 0);
    // The one signal comes from the confirmed deletion; the declined one added none.
    QCOMPARE(changed.size(), 1);
    QVERIFY(!card.empty_label()->isHidden());
    QCOMPARE(card.list_layout()->indexOf(card.empty_label()), 0);
    // An id that is gone asks nothing.
    card._delete_event_with_confirm(QStringLiteral("1"));
    // Still two, one from the direct call and one from the button. The event is looked up before
    // asking, as the question quotes its title.
    QCOMPARE(asked.size(), 2);

    card.set_translations(QStringLiteral("zh"));
    card.set_events({make_event("2", 2)});
    card._delete_event_with_confirm(QStringLiteral("2"));
    QCOMPARE(asked.last().text, QStringLiteral("确定删除日程「T2」吗？"));
  }

  void dialogs_open_where_expected() {
    TimelineScheduleCard card;
    // Both on the same day, with "x" created a day after "y", so the same-day list has to put them
    // in the opposite order to the one given here.
    card.set_events({make_event("x", 4, QString(), "2026-01-02T00:00:00"), make_event("y", 4)});
    QList<QPointer<ScheduleEventDialog>> opened;
    QStringList dates;
    QList<int> same_day_rows;
    // What the exec hook does with each dialog. The hook calls it through a reference, so the
    // second half of the test can replace it while the hooks stay installed.
    std::function<int(ScheduleEventDialog*)> answer = [](ScheduleEventDialog*) { return int(QDialog::Rejected); };
    ScopedDialogHooks hooks(DialogHooks{.exec =
                                            [&](QDialog* d) {
                                              auto* dialog = qobject_cast<ScheduleEventDialog*>(d);
                                              opened << dialog;
                                              dates << dialog->date_field()->iso();
                                              // A same-day row has two buttons, so half the button
                                              // count is the number of rows. A dialog without that
                                              // frame counts as zero.
                                              same_day_rows << (dialog->same_day_frame()
                                                                    ? dialog->same_day_frame()->findChildren<QPushButton*>().size() / 2
                                                                    : 0);
                                              return answer(dialog);
                                            },
                                        .question = {},
                                        .message = {},
                                        .text_input = {}});
    QSignalSpy changed(&card, &TimelineScheduleCard::events_changed);
    // The button opens the dialog on today, where there are no events; a right click on the canvas
    // opens it on the date clicked, 19 April, which has two.
    card.add_button()->click();
    emit card.canvas()->date_right_clicked(kToday.addDays(4).toString(Qt::ISODate));
    QCOMPARE(dates, (QStringList{"2026-04-15", "2026-04-19"}));
    QCOMPARE(same_day_rows, (QList<int>{0, 2}));
    QVERIFY(!opened[0]);  // deleted once closed
    QCOMPARE(changed.size(), 0);

    // The same-day Edit of the second event closes this dialog and opens one for that event.
    answer = [](ScheduleEventDialog* dialog) {
      // Tells the two dialogs apart by their title. The one for adding gets a click on its first
      // Edit button; the one for editing gets a new title and is saved.
      if (dialog->windowTitle() == QStringLiteral("添加日程")) {
        for (QPushButton* b : dialog->same_day_frame()->findChildren<QPushButton*>())
          if (b->text() == QStringLiteral("编辑")) {
            b->click();
            break;
          }
        return dialog->result();
      }
      dialog->title_field()->setText(QStringLiteral("renamed"));
      dialog->save_button()->click();
      return dialog->result();
    };
    emit card.canvas()->date_right_clicked(kToday.addDays(4).toString(Qt::ISODate));
    // The edit dialog does not open from inside the first one: just the third dialog has appeared
    // when the signal returns, and the fourth comes with a later turn of the event loop.
    QCOMPARE(opened.size(), 3);
    QTRY_COMPARE(opened.size(), 4);
    // The dialog for an existing event has no same-day rows, although another event shares its
    // date.
    QCOMPARE(same_day_rows.last(), 0);
    // The first dialog closed without adding anything, so the renaming is the single change and
    // there are still two events.
    QCOMPARE(changed.size(), 1);
    QCOMPARE(card.get_events().size(), 2);
    // The earlier created_at is listed first, so its Edit was the one clicked.
    QCOMPARE(card.get_events()[0].id, QStringLiteral("y"));
    QCOMPARE(card.get_events()[0].note, QStringLiteral("renamed"));
  }

  void zoom_passes_through() {
    TimelineScheduleCard card;
    QSignalSpy spy(&card, &TimelineScheduleCard::zoom_changed);
    card.set_zoom(99);
    QCOMPARE(card.get_zoom(), 28);
    // Setting the zoom from code is silent even when the value is clamped from 99 to 28; a change
    // made with the wheel is reported, as below.
    QCOMPARE(spy.size(), 0);
    // Steps back from the limit, where another notch inwards would change nothing and send no
    // signal.
    card.set_zoom(10);
    QWheelEvent wheel(QPointF(300, 100), card.canvas()->mapToGlobal(QPointF(300, 100)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(card.canvas(), &wheel);
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy[0].at(0).toInt(), 11);
  }

  void a_long_list_builds_the_rows_in_view() {
    TimelineScheduleCard card;
    card.set_translations(QStringLiteral("en"));
    QList<ScheduleEvent> many;
    for (int i = 0; i < 10000; ++i) {
      // The modulo spreads the events over days 0 to 30, so each of them is within the list's
      // range. Padding makes the ids sort the same as text and as numbers, so the order within a
      // day is plain.
      ScheduleEvent e = make_event(QStringLiteral("e%1").arg(i, 5, 10, QLatin1Char('0')), i % 31);
      // A detail on every fourth event keeps the rows from being all alike, so their heights
      // cannot be taken from a single one.
      if (i % 4 == 0) e.detail = QStringLiteral("detail %1").arg(i);
      many << e;
    }
    card.set_events(many);
    card.resize(900, 420);
    card.show();
    QVERIFY(QTest::qWaitForWindowExposed(&card));
    UpcomingEventList* list = card.list_area();
    // Every event of the 30 days is listed; only a few of them have widgets.
    QCOMPARE(list->events().size(), 10000);
    QTRY_VERIFY(!list->built_rows().isEmpty());
    // The bound is far above what fits in a card 420 px high, with room for rows kept ready
    // outside the view, yet far below one widget for each event.
    QVERIFY(list->built_rows().size() < 60);
    QCOMPARE(rows(card).size(), list->built_rows().size());
    QCOMPARE(rows(card).first().at(1), QStringLiteral("2026-04-15  Te00000"));
    // The list is as high as all its rows: scrolling to the end builds the last ones.
    QScrollBar* bar = list->verticalScrollBar();
    // The range has to stand for all rows, built or not, at more than 30 px each on average.
    QTRY_VERIFY(bar->maximum() > 10000 * 30);
    // Rows are made and released as the list settles and measures them, which moves the end:
    // each look goes through the list again.
    const auto end_in_view = [list, bar] {
      bar->setValue(bar->maximum());
      // first_built() is the list index of the first row with a widget, so adding the number built
      // gives the index after the last. At 10000 the final event has its row.
      if (list->first_built() + list->built_rows().size() != 10000) return false;
      // Row geometry is in the coordinates of the scrolled content, so the visible span starts at
      // the bar's value. One built row touching it shows that the view is not blank.
      const int top = bar->value();
      const int bottom = top + list->viewport()->height();
      for (const QWidget* row : list->built_rows())
        if (row->geometry().bottom() >= top && row->geometry().top() <= bottom) return true;
      return false;
    };
    QTRY_VERIFY(end_in_view());
    QVERIFY(list->built_rows().size() < 60);
    // The last day holds the events with i % 31 == 30. The highest below 10000 is 30 + 31 * 321 =
    // 9981.
    QCOMPARE(list->built_rows().last()->findChildren<QLabel*>().at(1)->text(), QStringLiteral("2026-05-15  Te09981"));
  }

  // One changed event: the other rows stay as they are, its own is made again, and the list
  // shows what a list built afresh shows.
  void one_change_keeps_the_other_rows() {
    QList<ScheduleEvent> events;
    for (int i = 0; i < 8; ++i) events << make_event(QString::number(i), i);
    // Both cards get the same language and size, so their rows can be compared text by text.
    const auto shown = [](TimelineScheduleCard& card) {
      card.set_translations(QStringLiteral("en"));
      card.resize(900, 700);
      card.show();
      QVERIFY(QTest::qWaitForWindowExposed(&card));
    };
    TimelineScheduleCard card;
    card.set_events(events);
    shown(card);
    QTRY_COMPARE(card.list_area()->built_rows().size(), 8);
    const QList<QWidget*> before = card.list_area()->built_rows();

    ScheduleEvent changed = events[3];
    changed.note = QStringLiteral("renamed");
    card.add_or_update_event(changed);
    const QList<QWidget*> after = card.list_area()->built_rows();
    QCOMPARE(after.size(), 8);
    // Compares widget addresses: seven rows must be the very same widgets as before, and row 3
    // must be a different one.
    for (int i = 0; i < 8; ++i) QCOMPARE(after[i] == before[i], i != 3);

    // Three more changes in a row: a move to another day, a removal and an insertion. One row less
    // and one more makes eight again.
    changed.date = kToday.addDays(6).toString(Qt::ISODate);
    card.add_or_update_event(changed);
    card.remove_event(QStringLiteral("0"));
    card.add_or_update_event(make_event("new", 2));
    QTRY_COMPARE(card.list_area()->built_rows().size(), 8);
    TimelineScheduleCard fresh;
    fresh.set_events(card.get_events());
    shown(fresh);
    QTRY_COMPARE(fresh.list_area()->built_rows().size(), 8);
    QCOMPARE(rows(card), rows(fresh));
    // Ahead of it are events 1, 2, "new", 4 and 5, so the moved one is at index 5, before event 6
    // of the same day.
    QCOMPARE(rows(card).at(5).at(1), QStringLiteral("2026-04-21  renamed"));
    // Tab visits the rows' buttons in list order, new rows among the old ones.
    QList<QWidget*> stops;
    for (QWidget* row : card.list_area()->built_rows())
      for (QPushButton* b : row->findChildren<QPushButton*>()) stops << b;
    // Edit and Del for each of the eight rows.
    QCOMPARE(stops.size(), 16);
    for (int i = 0; i + 1 < stops.size(); ++i) {
      // The focus chain also contains labels and frames, so widgets that Tab does not stop at are
      // skipped. A new row's buttons join at the end of the chain unless they are moved, which
      // would send Tab through the rows out of order.
      QWidget* next = stops[i]->nextInFocusChain();
      while (!(next->focusPolicy() & Qt::TabFocus)) next = next->nextInFocusChain();
      QCOMPARE(next, stops[i + 1]);
    }

    for (const ScheduleEvent& e : card.get_events()) card.remove_event(e.id);
    // Taking away the last event brings the empty label back, just as an empty set_events() would.
    QVERIFY(card.empty_label()->isVisibleTo(&card));
    QVERIFY(rows(card).isEmpty());
  }

  void the_list_looks_dark_and_fits_its_buttons() {
    TimelineScheduleCard card;
    card.set_translations(QStringLiteral("en"));
    card.set_events({make_event("1", 2)});
    card.resize(900, 420);
    card.show();
    QVERIFY(QTest::qWaitForWindowExposed(&card));
    // The card's colour shows through the list: neither the viewport nor the host fills itself.
    QVERIFY(!card.list_area()->viewport()->autoFillBackground());
    // QScrollArea::setWidget() turns this property on for the widget it takes, so it has to be
    // turned off after that call.
    QVERIFY(!card.list_area()->widget()->autoFillBackground());
    for (QPushButton* b : card.list_area()->findChildren<QPushButton*>()) {
      QCOMPARE(b->height(), 22);
      // Leaves at least 4 px on each side of the text, so that a longer translation is not cut
      // off.
      QVERIFY2(b->width() >= b->fontMetrics().horizontalAdvance(b->text()) + 8, qPrintable(b->text()));
    }
  }

  void edit_and_delete_survive_a_rebuild_inside_their_dialogs() {
    TimelineScheduleCard card;
    card.set_translations(QStringLiteral("en"));
    card.set_events({make_event("a", 2), make_event("b", 3)});
    // Looks the button up afresh each time, because a rebuild replaces the widgets. The cast in
    // the last return gives both returns the same type, which the lambda's deduced return type
    // requires.
    auto button = [&card](const QString& text) {
      for (QPushButton* b : card.list_area()->findChildren<QPushButton*>())
        if (b->text() == text && !b->isHidden()) return b;
      return static_cast<QPushButton*>(nullptr);
    };
    // Inside the dialog the list is rebuilt and the old rows, the clicked button's among them,
    // are deleted, as a deferred deletion run by the nested loop would.
    int execs = 0;
    ScopedDialogHooks hooks(DialogHooks{.exec =
                                            [&](QDialog* d) {
                                              ++execs;
                                              // Feeding the card its own events changes no data
                                              // but replaces the rows, so the button whose click
                                              // led here is gone before the dialog is saved.
                                              card.set_events(card.get_events());
                                              QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                                              auto* dialog = qobject_cast<ScheduleEventDialog*>(d);
                                              dialog->title_field()->setText(QStringLiteral("edited"));
                                              dialog->save_button()->click();
                                              return dialog->result();
                                            },
                                        .question =
                                            [&](const QuestionRequest&) {
                                              card.set_events(card.get_events());
                                              QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                                              return true;
                                            },
                                        .message = {},
                                        .text_input = {}});
    QPointer<QPushButton> edit = button(QStringLiteral("Edit"));
    QVERIFY(edit);
    edit->click();
    QTRY_COMPARE(execs, 1);
    // Confirms that the button really was deleted while its dialog was open. Whatever runs after
    // the dialog must therefore not use the button or its row, and still the edit has to be
    // stored.
    QVERIFY(!edit);
    QCOMPARE(card.get_events()[0].note, QStringLiteral("edited"));
    QPointer<QPushButton> del = button(QStringLiteral("Del"));
    QVERIFY(del);
    del->click();
    QTRY_COMPARE(card.get_events().size(), 1);
    // The same for the question: the event to delete has to be known by its id, not through the
    // row.
    QVERIFY(!del);
    QCOMPARE(card.get_events()[0].id, QStringLiteral("b"));
  }

  // The list's content is as high as its rows from the first show on, not only once scrolled:
  // the scroll bar's range matches what scrolling shows.
  void list_height_is_right_from_the_start_data() {
    QTest::addColumn<int>("count");
    // Twenty rows are soon built or nearly so, while a thousand leave most of the height to rows
    // without widgets.
    QTest::newRow("twenty") << 20;
    QTest::newRow("a thousand") << 1000;
  }
  void list_height_is_right_from_the_start() {
    QFETCH(int, count);
    QWidget window;
    auto* box = new QVBoxLayout(&window);
    // Placed in a window's layout, so the card gets its size from outside, and possibly more than
    // once, while the list is measuring its rows.
    auto* card = new TimelineScheduleCard(&window);
    box->addWidget(card);
    card->set_translations(QStringLiteral("en"));
    QList<ScheduleEvent> events;
    for (int i = 0; i < count; ++i) {
      ScheduleEvent e = make_event(QStringLiteral("e%1").arg(i, 4, 10, QLatin1Char('0')), i % 31);
      if (i % 4 == 0) e.detail = QStringLiteral("Detail of event %1").arg(i);
      events << e;
    }
    card->set_events(events);
    window.resize(1200, 620);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    UpcomingEventList* list = card->list_area();
    QScrollBar* bar = list->verticalScrollBar();
    // Measuring takes several turns of the event loop and has no signal to wait for, so this lets
    // at least 50 ms of them pass.
    const auto settled = [&] {
      for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(5);
      }
    };
    settled();
    const int at_start = bar->maximum();
    const int host_at_start = list->widget()->height();
    // Where the layout puts its last row, or where its margins say the unbuilt rows end.
    const auto content_height = [list] {
      const QMargins m = list->list_layout()->contentsMargins();
      // QRect::bottom() is the last pixel inside, so a row at 100 with height 40 has bottom 139
      // and ends at 140. The layout's bottom margin adds the space kept for rows further down.
      return list->built_rows().last()->geometry().bottom() + 1 + m.bottom();
    };
    QCOMPARE(host_at_start, content_height());
    // One small step and back makes the list look at its rows again. A height that was an estimate
    // at first would be corrected here and differ from the values noted above.
    bar->setValue(bar->singleStep());
    settled();
    bar->setValue(0);
    settled();
    QCOMPARE(list->widget()->height(), host_at_start);
    QCOMPARE(bar->maximum(), at_start);
  }

  void today_is_centred_after_each_show() {
    TimelineScheduleCard card;
    card.resize(1200, 420);
    card.show();
    QVERIFY(QTest::qWaitForWindowExposed(&card));
    QScrollBar* bar = card.timeline_area()->horizontalScrollBar();
    // Today's x less half the viewport puts today in the middle.
    const int expected = int(card.canvas()->_x_for_date(kToday)) - card.timeline_area()->viewport()->width() / 2;
    // If this were zero or less, the bar would stop at 0 and the test would pass without any
    // centring.
    QVERIFY(expected > 0);
    QTRY_COMPARE(bar->value(), expected);
    bar->setValue(0);
    card.hide();
    card.show();
    // Nothing has moved straight after show(): the centring waits for the event loop, by which
    // time the layout has given the viewport its width. It happens at each show, so a position
    // scrolled to before hiding is not kept.
    QCOMPARE(bar->value(), 0);
    QTRY_COMPARE(bar->value(), expected);
  }
};

QTEST_MAIN(TestTimelineScheduleCard)
#include "tst_timeline_schedule_card.moc"
