/*
 * Checks a date field with a calendar button in three respects: which ISO date it answers for a
 * given text, when it reports a change, and what its calendar dialog does to the text. Tests that
 * depend on today's date fix the clock before they build the picker, because the field starts out
 * filled with today. The dialog never waits for a user: a hook stands in for its exec, inspects it
 * and returns the result.
 */
#include <QCalendarWidget>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "core/clock.h"
#include "ui/date_picker.h"
#include "ui/dialog_runner.h"

using namespace varnok;

namespace {
// Today for these tests, so an expected "2025-06-01" means the picker fell back to today.
const QDateTime kNow(QDate(2025, 6, 1), QTime(9, 30));
}

class TestDatePicker : public QObject {
  Q_OBJECT
 private slots:
  void iso_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("iso");
    QTest::newRow("valid") << "2024-03-15" << "2024-03-15";
    QTest::newRow("blanks around") << " 2024-03-15 " << "2024-03-15";
    // A real date, but outside the accepted years 2000 to 2100, so the answer is today, as for
    // unreadable text.
    QTest::newRow("before 2000") << "1999-12-31" << "2025-06-01";
    QTest::newRow("first year") << "2000-01-01" << "2000-01-01";
    QTest::newRow("last year") << "2100-12-31" << "2100-12-31";
    QTest::newRow("after 2100") << "2101-01-01" << "2025-06-01";
    QTest::newRow("no such day") << "2024-02-30" << "2025-06-01";
    QTest::newRow("not a date") << "tomorrow" << "2025-06-01";
    QTest::newRow("empty") << "" << "2025-06-01";
  }
  void iso() {
    QFETCH(QString, typed);
    QFETCH(QString, iso);
    ScopedTestClock clock(kNow);
    IsoDateLinePicker picker;
    QCOMPARE(picker.line_edit()->text(), QStringLiteral("2025-06-01"));
    QSignalSpy changed(&picker, &IsoDateLinePicker::date_changed);
    picker.line_edit()->setText(typed);
    // Each change of text reports once, even when the new text is no valid date. Setting the text
    // already shown would report nothing, hence the 0 case.
    QCOMPARE(changed.count(), typed == "2025-06-01" ? 0 : 1);
    QCOMPARE(picker.iso(), iso);
  }

  void set_iso_is_silent_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("iso");
    QTest::newRow("valid, trimmed") << " 2024-03-15 " << "2024-03-15" << "2024-03-15";
    QTest::newRow("invalid shows today") << "2024-02-30" << "2025-06-01" << "2025-06-01";
    // Unlike an impossible date, a real one out of range stays in the field; only iso() replaces
    // it with today.
    QTest::newRow("out of range is shown, answered as today") << "1999-12-31" << "1999-12-31" << "2025-06-01";
  }
  void set_iso_is_silent() {
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QFETCH(QString, iso);
    ScopedTestClock clock(kNow);
    IsoDateLinePicker picker;
    // Starts from a date no row expects, so set_iso() has to change the text in each row; the
    // silence would prove nothing otherwise. The spy comes after, so this edit is not counted.
    picker.line_edit()->setText(QStringLiteral("2020-01-01"));
    QSignalSpy changed(&picker, &IsoDateLinePicker::date_changed);
    picker.set_iso(text);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(picker.line_edit()->text(), shown);
    QCOMPARE(picker.iso(), iso);
  }

  void button_and_texts() {
    // No fixed clock here, as nothing compared depends on the date.
    IsoDateLinePicker zh;
    IsoDateLinePicker en(nullptr, false);
    QPushButton* b = zh.calendar_button();
    QCOMPARE(b->text(), QStringLiteral("📅"));
    QCOMPARE(b->objectName(), QStringLiteral("DateCalendarButton"));
    QCOMPARE(b->size(), QSize(36, 36));
    QCOMPARE(b->focusPolicy(), Qt::NoFocus);
    QCOMPARE(b->toolTip(), QStringLiteral("选择日期…"));
    QCOMPARE(en.calendar_button()->toolTip(), QStringLiteral("Pick date…"));
    QCOMPARE(zh.line_edit()->placeholderText(), QStringLiteral("YYYY-MM-DD"));
  }

  void calendar_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QDate>("preselected");
    QTest::addColumn<QDate>("picked");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("reports");
    QTest::addColumn<QString>("after");
    QTest::newRow("OK on another date") << " 2024-03-15 " << QDate(2024, 3, 15) << QDate(2024, 4, 2) << true << 1
                                        << "2024-04-02";
    // The hook selects 2 April here too, so the row shows that a selection without OK leaves the
    // text alone and reports nothing.
    QTest::newRow("Cancel") << "2024-03-15" << QDate(2024, 3, 15) << QDate(2024, 4, 2) << false << 0
                            << "2024-03-15";
    QTest::newRow("unreadable text: today preselected") << "soon" << QDate(2025, 6, 1) << QDate(2025, 6, 3) << true
                                                        << 1 << "2025-06-03";
  }
  void calendar() {
    QFETCH(QString, typed);
    QFETCH(QDate, preselected);
    QFETCH(QDate, picked);
    QFETCH(bool, ok);
    QFETCH(int, reports);
    QFETCH(QString, after);
    ScopedTestClock clock(kNow);
    // The window stays on top so that the hook can check the dialog has the same flag; without it
    // the dialog could open behind its parent.
    QWidget window(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
    // Owned by `window`, which deletes it at the end of the test.
    auto* picker = new IsoDateLinePicker(&window, false);
    picker->line_edit()->setText(typed);
    QSignalSpy changed(picker, &IsoDateLinePicker::date_changed);
    int runs = 0;
    ScopedDialogHooks hooks({.exec = [&](QDialog* dialog) {
                               ++runs;
                               auto* cal = dialog->findChild<QCalendarWidget*>();
                               if (!cal) return int(QDialog::Rejected);
                               // A failing QCOMPARE or QVERIFY does a bare `return`, which does
                               // not compile in a lambda returning int. The inner void lambda
                               // takes that return, and the hook still goes on to give a result.
                               [&] {
                                 QCOMPARE(dialog->parentWidget(), &window);
                                 QCOMPARE(dialog->windowTitle(), QStringLiteral("Pick date"));
                                 QVERIFY(dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
                                 QCOMPARE(dialog->windowModality(), Qt::WindowModal);
                                 QVERIFY(cal->isGridVisible());
                                 QCOMPARE(cal->selectedDate(), preselected);
                               }();
                               cal->setSelectedDate(picked);
                               return int(ok ? QDialog::Accepted : QDialog::Rejected);
                             },
                             .question = {},
                             .message = {},
                             .text_input = {}});
    QTest::mouseClick(picker->calendar_button(), Qt::LeftButton);
    // The hook has run by the time the click returns, so the results can be checked without
    // waiting; exactly one run also shows that the checks inside it were reached.
    QCOMPARE(runs, 1);
    QCOMPARE(changed.count(), reports);
    QCOMPARE(picker->line_edit()->text(), after);
    QVERIFY(window.findChildren<QDialog*>().isEmpty());  // destroyed afterwards
  }
};

QTEST_MAIN(TestDatePicker)
#include "tst_date_picker.moc"
