/*
 * Fills in the add and edit dialog the way a user would and checks the item that Save leaves in
 * it. Category, tag and billing buttons choose which lines and placeholders show, and the text
 * fields are parsed when saving. A refused Save leaves the result empty and the dialog open, while
 * an accepted one closes it with a complete item. Tests that compare focus must first have the
 * window shown, since focus goes only to a visible field.
 */
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include "core/clock.h"
#include "dashboard_ui/item_dialog.h"
#include "ui/date_picker.h"
#include "ui/searchable_picker.h"

using namespace varnok;

namespace {

// Replaces the text through key events, so the field reports an edit by the user; setText would
// not emit textEdited. Delete comes first so that an empty text still clears the field.
void type(QLineEdit* edit, const QString& text) {
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Delete);
  QTest::keyClicks(edit, text);
}

// Save's result after filling a new debt's fields.
std::optional<SubscriptionItem> save_debt(AddSubscriptionDialog& d, const QString& start, const QString& count) {
  // Buttons go by index: 0 is cost, 1 income and 2 debt. The category comes first because it
  // decides which lines the dialog offers.
  d.category_buttons().at(2)->click();
  type(d.name_edit(), "Laptop");
  // The comma is a thousands separator, and the item ends up with 1200.0.
  type(d.amount_edit(), "1,200");
  type(d.start_picker()->line_edit(), start);
  type(d.installments_edit(), count);
  type(d.interest_edit(), "10");
  QTest::mouseClick(d.save_button(), Qt::LeftButton);
  return d.result_item();
}

// Looks only at the page of the current category, since other pages may have a checked button of
// their own. It returns the stored key rather than the caption, so the answer is the same in each
// language; empty means nothing is checked.
QString checked_tag(const AddSubscriptionDialog& d) {
  for (QPushButton* b : d.tag_buttons(d.tag_pages()->currentIndex())) {
    if (b->isChecked()) return b->property("tag_key").toString();
  }
  return QString();
}

}  // namespace

class TestItemDialog : public QObject {
  Q_OBJECT

 private slots:
  void instalment_debt_saves_its_schedule() {
    AddSubscriptionDialog d("en");
    const auto item = save_debt(d, "2024-03-15", "12");
    QVERIFY(item);
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(item->category, QStringLiteral("debt"));
    QCOMPARE(item->billing_type, QStringLiteral("monthly"));
    // Twelve months from 2024-03-15 reach 2025-03-15, and the schedule ends the day before.
    QCOMPARE(item->end_date, QStringLiteral("2025-03-14"));
    QCOMPARE(item->day_of_month, 15);
    QCOMPARE(item->amount, 1200.0);
    QCOMPARE(item->interest_rate, 10.0);
    QCOMPARE(item->installment_months, 12);
    // No tag was clicked, so this is the one a new debt starts with.
    QCOMPARE(item->tag, QStringLiteral("信用卡"));
  }

  // One instalment needs no schedule: the billing type turns to "once" and the end date stays
  // empty.
  void single_payment_debt_is_once_without_end() {
    AddSubscriptionDialog d("en");
    const auto item = save_debt(d, "2024-03-15", "1");
    QCOMPARE(item->billing_type, QStringLiteral("once"));
    QCOMPARE(item->end_date, QString());
  }

  void end_line_follows_start_and_instalments() {
    AddSubscriptionDialog d("en");
    d.show();
    d.category_buttons().at(2)->click();
    // The End line needs an instalment count to derive a date from, so it is hidden until one is
    // typed.
    QVERIFY(d.end_line()->isHidden());
    QVERIFY(d.cycle_line()->isHidden());
    QVERIFY(!d.installments_line()->isHidden());
    QVERIFY(d.tax_line()->isHidden());
    type(d.start_picker()->line_edit(), "2024-01-31");
    type(d.installments_edit(), "3");
    QVERIFY(!d.end_line()->isHidden());
    // Three months after January 31 is April 30, as April has no 31st; one day less gives the
    // 29th.
    QCOMPARE(d.end_edit()->text(), QStringLiteral("2024-04-29"));
    type(d.start_picker()->line_edit(), "2024-03-15");
    QCOMPARE(d.end_edit()->text(), QStringLiteral("2024-06-14"));
    // A count must be a whole number; otherwise the line goes away and the old date is cleared
    // with it.
    type(d.installments_edit(), "3.5");
    QVERIFY(d.end_line()->isHidden());
    QCOMPARE(d.end_edit()->text(), QString());
    // A count whose schedule ends beyond the year 9999 leaves the line empty.
    type(d.installments_edit(), "100000000");
    QVERIFY(!d.end_line()->isHidden());
    QCOMPARE(d.end_edit()->text(), QString());
    type(d.name_edit(), "Big");
    d.save_button()->click();
    // The count is stored as typed even though no end date can be given for it.
    QCOMPARE(d.result_item()->installment_months, 100000000);
    QCOMPARE(d.result_item()->end_date, QString());
    // One-time cost: no End line.
    AddSubscriptionDialog cost("en");
    cost.show();
    QVERIFY(!cost.end_line()->isHidden());
    cost.billing_buttons().at(3)->click();
    QVERIFY(cost.end_line()->isHidden());
  }

  void income_from_the_plus_button() {
    AddSubscriptionDialog d("en");
    d.show();
    d.select_category(1);
    QVERIFY(d.category_buttons().at(1)->isChecked());
    // The key stays Chinese in an English dialog; only the caption is translated.
    QCOMPARE(checked_tag(d), QStringLiteral("工资"));
    QCOMPARE(d.tag_buttons(1).first()->text(), QStringLiteral("Salary"));
    QVERIFY(!d.tax_line()->isHidden());
    QVERIFY(d.installments_line()->isHidden());
    QCOMPARE(d.name_edit()->placeholderText(), QStringLiteral("OpenAI / Rent / …"));
    QCOMPARE(d.windowTitle(), QStringLiteral("Add Subscription"));
    type(d.name_edit(), "Pay");
    // The percent sign is accepted and dropped, which gives 15.0.
    type(d.tax_edit(), "15%");
    type(d.amount_edit(), "inf");
    d.save_button()->click();
    QVERIFY(!d.result_item());  // no number: refused, see unreadable_amounts_are_refused
    type(d.amount_edit(), "800");
    d.save_button()->click();
    QCOMPARE(d.result_item()->category, QStringLiteral("income"));
    QCOMPARE(d.result_item()->tax_rate, 15.0);
    QCOMPARE(d.result_item()->amount, 800.0);
    QCOMPARE(d.result_item()->currency, QStringLiteral("USD"));
  }

  void placeholders_follow_the_tag() {
    AddSubscriptionDialog d("zh");
    d.tag_buttons(0).at(1)->click();
    QCOMPARE(d.name_edit()->placeholderText(), QStringLiteral("服务器主机名 / IP"));
    d.select_category(2);
    // Changing the category also changes the tag in force, so the placeholder must follow without
    // a click on a tag.
    QCOMPARE(d.name_edit()->placeholderText(), QStringLiteral("卡名 / 尾号后四位"));
    d.tag_buttons(2).at(1)->click();
    QCOMPARE(d.name_edit()->placeholderText(), QStringLiteral("花呗"));
  }

  void editing_fills_the_fields_data() {
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("shown_tag");
    // Each row pairs a stored category and tag with the tag the dialog should check. A tag that
    // does not fit its category, or an old one, is mapped to a current tag; an unknown category
    // still keeps a tag such as "AI".
    QTest::newRow("debt with a cost tag") << "debt" << "其他" << "花呗";
    QTest::newRow("legacy cost tag") << "cost" << "房租" << "生活";
    QTest::newRow("unknown category") << "gift" << "AI" << "AI";
  }
  void editing_fills_the_fields() {
    QFETCH(QString, category);
    QFETCH(QString, tag);
    QFETCH(QString, shown_tag);
    const SubscriptionItem item{"id-7", "Thing", category, "yearly", 15, "VND", "2024-02-29", "", 3, "n", tag,
                                12.5, 4, 10, ""};
    AddSubscriptionDialog d("en", item);
    QCOMPARE(d.windowTitle(), QStringLiteral("Edit Subscription"));
    QCOMPARE(checked_tag(d), shown_tag);
    // The amount keeps a decimal place, while a whole interest rate is shown without one.
    QCOMPARE(d.amount_edit()->text(), QStringLiteral("15.0"));
    QCOMPARE(d.tax_edit()->text(), QStringLiteral("12.5"));
    QCOMPARE(d.interest_edit()->text(), QStringLiteral("10"));
    QCOMPARE(d.installments_edit()->text(), QStringLiteral("4"));
    QCOMPARE(d.currency_picker()->currentData(), std::optional<QString>("VND"));
    QVERIFY(d.billing_buttons().at(2)->isChecked());
    d.save_button()->click();
    QCOMPARE(d.result_item()->currency, QStringLiteral("VND"));
    QCOMPARE(d.result_item()->id, QStringLiteral("id-7"));
    // Saving writes the mapped tag, so an untouched edit can still change the stored one.
    QCOMPARE(d.result_item()->tag, shown_tag);
  }

  void editing_keeps_settled_time_and_cancellation() {
    const SubscriptionItem income{"inc-1", "Pay", "income", "monthly", 1000, "USD", "2024-01-05", "", 5, "",
                                  "工资", 20, 1, 0, "2024-03-05T10:00:00"};
    AddSubscriptionDialog a("en", income);
    type(a.notes_edit(), "raise");
    a.save_button()->click();
    QCOMPARE(a.result_item()->id, QStringLiteral("inc-1"));
    // Only the notes were edited, so the settled time has to come over from the original item.
    QCOMPARE(a.result_item()->settled_at, QStringLiteral("2024-03-05T10:00:00"));
    QCOMPARE(a.result_item()->tax_rate, 20.0);
    QCOMPARE(a.result_item()->notes, QStringLiteral("raise"));

    const SubscriptionItem cancelled{"c-1", "VPS", "cost", "monthly", 5, "EUR", "2023-01-01", "2024-06-30", 1,
                                     "", "服务器", 0, 1, 0, ""};
    AddSubscriptionDialog b("en", cancelled);
    QCOMPARE(b.end_edit()->text(), QStringLiteral("2024-06-30"));
    b.save_button()->click();
    // The end date of a cancelled cost must survive a Save, or the item would run on as if never
    // cancelled.
    QCOMPARE(b.result_item()->end_date, QStringLiteral("2024-06-30"));
  }

  void return_saves_from_a_text_field() {
    AddSubscriptionDialog d("en");
    d.show();
    d.activateWindow();
    // Without an active window focusWidget() stays null and the focus check below could not pass.
    QVERIFY(QTest::qWaitForWindowActive(&d));
    d.notes_edit()->setFocus();
    QTest::keyClick(d.notes_edit(), Qt::Key_Return);
    // The name is still empty: Return is refused, the dialog stays open and the focus moves to the
    // name field.
    QVERIFY(!d.result_item());
    QVERIFY(d.isVisible());
    QTRY_COMPARE(QApplication::focusWidget(), d.name_edit());
    QTest::keyClicks(d.name_edit(), "Domain");
    d.notes_edit()->setFocus();
    QTest::keyClick(d.notes_edit(), Qt::Key_Return);
    QVERIFY(d.result_item());
    QCOMPARE(d.result_item()->name, QStringLiteral("Domain"));
    QCOMPARE(d.result(), int(QDialog::Accepted));
  }

  void unreadable_amounts_are_refused_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("words") << "abc";
    QTest::newRow("NaN") << "NaN";
    // This is beyond the largest double, about 1.8e308, so it cannot be read as a finite number.
    QTest::newRow("overflow") << "1e309";
  }
  void unreadable_amounts_are_refused() {
    QFETCH(QString, text);
    AddSubscriptionDialog d("en");
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    type(d.name_edit(), "Cursor");
    type(d.amount_edit(), text);
    // Typing alone brings up no message; it waits for Save.
    QVERIFY(d.amount_error_label()->isHidden());
    d.save_button()->click();
    QVERIFY(!d.result_item());
    // Rejected is also the value before any result is set, so the visibility check below is what
    // shows that the dialog did not close.
    QCOMPARE(d.result(), int(QDialog::Rejected));
    QVERIFY(d.isVisible());
    QVERIFY(d.amount_error_label()->isVisible());
    QCOMPARE(d.amount_error_label()->text(), QStringLiteral("Not a valid amount: enter a number such as 12.50"));
    QCOMPARE(d.amount_error_label()->textFormat(), Qt::PlainText);
    QTRY_COMPARE(QApplication::focusWidget(), d.amount_edit());
    // The next edit takes the message away; a number saves.
    type(d.amount_edit(), "25");
    QVERIFY(d.amount_error_label()->isHidden());
    d.save_button()->click();
    QVERIFY(d.result_item());
    QCOMPARE(d.result_item()->amount, 25.0);
  }

  // Empty is not the same as unreadable: with no amount typed, Save goes through and stores 0.
  void empty_amount_still_saves_zero() {
    AddSubscriptionDialog d("zh");
    type(d.name_edit(), "x");
    d.save_button()->click();
    QVERIFY(d.result_item());
    QCOMPARE(d.result_item()->amount, 0.0);
  }

  // A pasted line break never reaches a stored text.
  void fields_keep_one_line() {
    AddSubscriptionDialog d("en");
    for (QLineEdit* edit :
         {d.name_edit(), d.amount_edit(), d.tax_edit(), d.installments_edit(), d.interest_edit(), d.notes_edit()}) {
      edit->setText(QStringLiteral("a\nb"));
      // The break turns into a space, so the words on both sides stay apart.
      QCOMPARE(edit->text(), QStringLiteral("a b"));
    }
    d.name_edit()->setText(QStringLiteral("Cursor\n"));
    d.amount_edit()->setText(QStringLiteral("12\r\n"));
    d.save_button()->click();
    // A trailing break leaves nothing behind in the saved name, and the amount still parses as 12.
    QCOMPARE(d.result_item()->name, QStringLiteral("Cursor"));
    QCOMPARE(d.result_item()->amount, 12.0);
  }

  void bad_start_saves_today() {
    const ScopedTestClock clock(QDateTime(QDate(2030, 5, 20), QTime(8, 0)));
    AddSubscriptionDialog d("en");
    type(d.name_edit(), "x");
    type(d.start_picker()->line_edit(), "1999-01-01");
    d.save_button()->click();
    // The typed start is not accepted, so the pinned today takes its place, and the day of month
    // follows that date.
    QCOMPARE(d.result_item()->start_date, QStringLiteral("2030-05-20"));
    QCOMPARE(d.result_item()->day_of_month, 20);
  }
};

QTEST_MAIN(TestItemDialog)
#include "tst_item_dialog.moc"
