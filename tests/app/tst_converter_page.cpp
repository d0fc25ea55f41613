/*
 * Tests the parts the converter page is made of: formatting and parsing of amounts, the lookup of
 * currency names, and the row widget with its labels, signals, states and painting. Where a slot
 * has a partner ending in _data, that partner fills a table and the slot runs once for each line
 * of it. The row tests build a CurrencyRow without the main window and read its parts through its
 * accessors. Tests of the pulse and the shadow show the widget first, because they depend on
 * visibility or layout on screen.
 */
#include <QtTest>
#include <QLabel>
#include <QPushButton>
#include <cmath>
#include <limits>

#include "app/currency_row.h"
#include "ui/reorderable_list.h"
#include "ui/searchable_picker.h"

using namespace varnok;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

CurrencyCatalog sample_catalog() {
  return {{"EUR", "Euro"}, {"JPY", "Japanese Yen"}, {"USD", "US Dollar"}};
}

// Reads the code at each index by making it the current one, with signals blocked so that the walk
// does not look like a choice of currency. It leaves the picker unblocked at the end, so call it
// only on a picker that was not blocked before.
QStringList option_codes(SearchableOptionPicker* picker) {
  QStringList codes;
  const int current = picker->currentIndex();
  for (int i = 0; i < picker->count(); ++i) {
    picker->blockSignals(true);
    picker->setCurrentIndex(i);
    codes << picker->currentData().value_or(QString());
  }
  // Put back while signals are still blocked, so the row does not hear of this move either.
  picker->setCurrentIndex(current);
  picker->blockSignals(false);
  return codes;
}

}  // namespace

class TestConverterPage : public QObject {
  Q_OBJECT

 private slots:
  void format_amount_rules_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("expected");
    // The quotient is 1122.2727..., which gives 1,122.3 with one place and 1,122.273 with three.
    QTest::newRow("converted") << 1234.5 / 1.1 << 1 << "1,122.3";
    QTest::newRow("three places") << 1234.5 / 1.1 << 3 << "1,122.273";
    // 0.25 is exact in binary and so a true tie, which goes to the even digit: 0.2. The next two
    // only look like ties: 0.05 is stored slightly above its written value and rounds up, 2.675
    // slightly below and rounds down.
    QTest::newRow("exact half goes even") << 0.25 << 1 << "0.2";
    QTest::newRow("binary value above half") << 0.05 << 1 << "0.1";
    QTest::newRow("binary value below half") << 2.675 << 2 << "2.67";
    QTest::newRow("grouping integer part only") << 1234567.891 << 2 << "1,234,567.89";
    // The sign of a negative value stays even when no other digit than zero is left: -0.04 with
    // one place is "-0.0".
    QTest::newRow("negative zero") << -0.0 << 1 << "-0.0";
    QTest::newRow("negative rounds to zero") << -0.04 << 1 << "-0.0";
    QTest::newRow("negative grouped") << -1234567.0 << 1 << "-1,234,567.0";
    QTest::newRow("trailing zeros kept") << 2.5 << 3 << "2.500";
    // Places are held to the range 1 to 8. Asked for 0, the value 2.25 gets one place and, being a
    // tie, becomes 2.2; asked for 12, a third shows eight digits.
    QTest::newRow("below range clamps to 1") << 2.25 << 0 << "2.2";
    QTest::newRow("negative places clamp to 1") << 7.0 << -3 << "7.0";
    QTest::newRow("above range clamps to 8") << 1.0 / 3.0 << 12 << "0.33333333";
    // 1e20 is beyond the range of a 64-bit integer, so the integer part cannot be grouped by way
    // of one.
    QTest::newRow("large") << 1e20 << 1 << "100,000,000,000,000,000,000.0";
    QTest::newRow("inf") << kInf << 2 << "inf";
    QTest::newRow("-inf") << -kInf << 2 << "-inf";
    QTest::newRow("nan") << std::nan("") << 2 << "nan";
  }
  void format_amount_rules() {
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(QString, expected);
    QCOMPARE(format_amount(value, decimals), expected);
  }

  void format_amount_default_is_one_decimal() { QCOMPARE(format_amount(1234.56), QStringLiteral("1,234.6")); }

  void parse_amount_numbers_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("expected");
    // Blanks, commas and a lone point all read as zero, so an empty or barely begun field is a
    // valid amount. With a sign in front the lone point is refused, as the refusals below show.
    QTest::newRow("empty") << "" << 0.0;
    QTest::newRow("blank") << " \t " << 0.0;
    QTest::newRow("point") << "." << 0.0;
    QTest::newRow("commas only") << ",," << 0.0;
    QTest::newRow("point with commas") << ",.," << 0.0;
    QTest::newRow("grouped") << "1,234.5" << 1234.5;
    QTest::newRow("commas anywhere") << "1,2,3" << 123.0;
    // An ideographic space and a no-break space are trimmed at the ends like ordinary blanks; a
    // blank between digits is refused.
    QTest::newRow("outer unicode space") << "\u3000 42\u00a0" << 42.0;
    QTest::newRow("exponent") << "1e3" << 1000.0;
    QTest::newRow("exponent signed") << "1.5E-3" << 0.0015;
    QTest::newRow("exponent plus") << "2e+2" << 200.0;
    QTest::newRow("leading point") << ".5" << 0.5;
    QTest::newRow("trailing point") << "5." << 5.0;
    QTest::newRow("plus sign") << "+7" << 7.0;
    QTest::newRow("negative") << "-2.5" << -2.5;
    // Digits of other scripts count by their value. The one outside the BMP takes two UTF-16
    // units, so reading the text one QChar at a time would miss it.
    QTest::newRow("full-width digits") << "１２３" << 123.0;
    QTest::newRow("arabic-indic digits") << "\u0661\u0662.\u0665" << 12.5;
    QTest::newRow("digit outside the BMP") << QString::fromUcs4(U"\U0001D7D7") << 9.0;
    QTest::newRow("underscores") << "1_000" << 1000.0;
    // Underscores are dropped wherever they stand: this text becomes 10.5.
    QTest::newRow("underscores anywhere") << "_1__0_._5_" << 10.5;
    QTest::newRow("underscore in exponent") << "1e_3" << 1000.0;
    QTest::newRow("inf") << "inf" << kInf;
    QTest::newRow("Infinity any case") << "-iNfInItY" << -kInf;
    QTest::newRow("Inf plus") << "+Inf" << kInf;
    // A value too large for a double becomes infinity instead of an error. The exponents that
    // follow do not even fit a 64-bit integer, and still give infinity, zero, or zero for a zero
    // mantissa.
    QTest::newRow("overflow") << "1e400" << kInf;
    QTest::newRow("huge exponent") << "-1e99999999999999999999" << -kInf;
    QTest::newRow("tiny exponent") << "1e-99999999999999999999" << 0.0;
    QTest::newRow("zero with huge exponent") << "0e99999999999999999999" << 0.0;
    QTest::newRow("correctly rounded") << "0.1000000000000000055511151231257827" << 0.1;
    QTest::newRow("many digits") << "123456789012345678901234567890" << 1.2345678901234568e29;
  }
  void parse_amount_numbers() {
    QFETCH(QString, text);
    QFETCH(double, expected);
    const std::optional<double> got = parse_amount(text);
    QVERIFY2(got.has_value(), qPrintable(text));
    QCOMPARE(*got, expected);
    // 0.0 and -0.0 compare as equal, so the sign needs a check of its own.
    QCOMPARE(std::signbit(*got), std::signbit(expected));
  }

  void parse_amount_nan_forms_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("nan") << "nan";
    QTest::newRow("NaN") << "NaN";
    QTest::newRow("signed") << "-NAN";
    QTest::newRow("payload") << "nan123";
  }
  void parse_amount_nan_forms() {
    QFETCH(QString, text);
    const std::optional<double> got = parse_amount(text);
    QVERIFY(got.has_value());
    QVERIFY(std::isnan(*got));
    // Sign and payload are not shown: "-NAN" and "nan123" both come out as "nan".
    QCOMPARE(format_amount(*got), QStringLiteral("nan"));
  }

  void parse_amount_negative_zero() {
    const std::optional<double> got = parse_amount(QStringLiteral("-0"));
    QVERIFY(got && *got == 0.0 && std::signbit(*got));
  }

  void parse_amount_refusals_data() {
    QTest::addColumn<QString>("text");
    // A sign needs digits after it. Empty text reads as zero, but a sign alone does not.
    QTest::newRow("minus alone") << "-";
    QTest::newRow("minus with blanks") << " - ";
    QTest::newRow("plus alone") << "+";
    QTest::newRow("plus point") << "+.";
    QTest::newRow("minus point") << "-.";
    QTest::newRow("blank inside") << "1 000";
    // Full-width digits are read, but the full-width comma and point are not taken for separators.
    QTest::newRow("full-width comma") << "1，000";
    QTest::newRow("full-width point") << "1．5";
    QTest::newRow("letters") << "abc";
    QTest::newRow("unit") << "12 USD";
    QTest::newRow("two points") << "1.2.3";
    QTest::newRow("exponent without digits") << "1e";
    QTest::newRow("exponent sign only") << "1e+";
    QTest::newRow("exponent alone") << "e5";
    QTest::newRow("fractional exponent") << "1e3.5";
    QTest::newRow("hex") << "0x10";
    QTest::newRow("signalling nan") << "sNaN";
    // Only digits may follow "nan": "nan123" is read, "nanx" is not.
    QTest::newRow("nan with letters") << "nanx";
    QTest::newRow("partial infinity") << "infinit";
    // Unicode gives the superscript two a digit value, but it is no decimal digit, so testing for
    // a digit value alone would let it through.
    QTest::newRow("superscript digit") << "²";
    QTest::newRow("double sign") << "--1";
    // Commas alone read as zero, underscores alone do not, so the two cannot both be stripped
    // before the test for empty text.
    QTest::newRow("underscore alone") << "_";
    QTest::newRow("underscore point") << "._";
    QTest::newRow("sign after digits") << "1-";
    // Built from a QChar, because a plain string literal would end at the NUL.
    QTest::newRow("nul") << QString(QChar(0)) + "1";
    QTest::newRow("leading byte-order mark") << QString(QChar(0xFEFF)) + "12.50";
  }
  void parse_amount_refusals() {
    QFETCH(QString, text);
    QVERIFY2(!parse_amount(text).has_value(), qPrintable(text));
  }

  void currency_name_falls_back_to_code() {
    const CurrencyCatalog catalog = sample_catalog();
    QCOMPARE(currency_name("EUR", catalog), QStringLiteral("Euro"));
    QCOMPARE(currency_name("XYZ", catalog), QStringLiteral("XYZ"));
    // The lookup is case-sensitive: "eur" is not found and comes back unchanged.
    QCOMPARE(currency_name("eur", catalog), QStringLiteral("eur"));
  }

  void focus_line_edit_reports_every_focus_in_data() {
    QTest::addColumn<int>("reason");
    QTest::newRow("mouse") << int(Qt::MouseFocusReason);
    QTest::newRow("tab") << int(Qt::TabFocusReason);
    QTest::newRow("window activation") << int(Qt::ActiveWindowFocusReason);
  }
  void focus_line_edit_reports_every_focus_in() {
    QFETCH(int, reason);
    FocusLineEdit edit;
    QSignalSpy spy(&edit, &FocusLineEdit::focused);
    // The events are sent straight to the widget, so the test needs no visible window and no real
    // keyboard focus.
    QFocusEvent in(QEvent::FocusIn, Qt::FocusReason(reason));
    QApplication::sendEvent(&edit, &in);
    QCOMPARE(spy.count(), 1);
    QFocusEvent out(QEvent::FocusOut, Qt::FocusReason(reason));
    QApplication::sendEvent(&edit, &out);
    QCOMPARE(spy.count(), 1);
  }

  void row_builds_from_code_text_and_catalog() {
    CurrencyRow row("EUR", "12.5", sample_catalog());
    QCOMPARE(row.objectName(), QStringLiteral("CurrencyRow"));
    QCOMPARE(row.code(), QStringLiteral("EUR"));
    QCOMPARE(row.code_label()->text(), QStringLiteral("EUR"));
    QCOMPARE(row.name_label()->text(), QStringLiteral("Euro"));
    QCOMPARE(row.name_label()->objectName(), QStringLiteral("MetaText"));
    QCOMPARE(row.amount_edit()->text(), QStringLiteral("12.5"));
    QCOMPARE(row.remove_button()->text(), QStringLiteral("×"));
    QCOMPARE(row.remove_button()->objectName(), QStringLiteral("RemoveButton"));
    QCOMPARE(row.handle_button()->text(), QStringLiteral("≡"));
    QCOMPARE(row.flag_label()->size(), QSize(34, 26));
    QVERIFY(row.flag_label()->pixmap().isNull() == false);
    QCOMPARE(option_codes(row.currency_combo()), (QStringList{"EUR", "JPY", "USD"}));
    QVERIFY(!row.is_active());
    QVERIFY(!row.is_pulsing());
    QCOMPARE(row.blink_alpha(), 0.2);
    // The passive colours; an active row has #2b2b2b and #b4b4b4 in their place.
    QVERIFY(row.amount_edit()->styleSheet().contains("#252525"));
    QVERIFY(row.name_label()->styleSheet().contains("#8d8d8d"));
  }

  void row_keeps_a_code_outside_the_catalog() {
    CurrencyRow row("ABC", "1", sample_catalog());
    QCOMPARE(row.code(), QStringLiteral("ABC"));
    QCOMPARE(row.name_label()->text(), QStringLiteral("ABC"));
    // The row's own code joins the three of the catalogue, as the picker would otherwise have no
    // entry for the currency the row holds.
    QCOMPARE(option_codes(row.currency_combo()), (QStringList{"ABC", "EUR", "JPY", "USD"}));
    QVERIFY(row.flag_label()->pixmap().isNull());

    // A later catalogue that knows the code names it and drops the extra option.
    CurrencyCatalog bigger = sample_catalog();
    bigger.insert("ABC", "Abc Money");
    QSignalSpy changed(&row, &CurrencyRow::currency_changed);
    row.set_catalog(bigger);
    // Refilling the picker is no change of currency, so listeners must not hear of one: the row
    // held ABC before and holds it after.
    QCOMPARE(changed.count(), 0);
    QCOMPARE(row.name_label()->text(), QStringLiteral("Abc Money"));
    QCOMPARE(option_codes(row.currency_combo()), (QStringList{"ABC", "EUR", "JPY", "USD"}));
  }

  // set_catalog() must leave the picker's blocking as it found it. Ending with a fixed
  // blockSignals(false) would fail the first check, ending with a fixed true the second.
  void row_set_catalog_restores_the_pickers_blocking() {
    CurrencyRow row("USD", "1", sample_catalog());
    row.currency_combo()->blockSignals(true);
    row.set_catalog(sample_catalog());
    QVERIFY(row.currency_combo()->signalsBlocked());
    row.currency_combo()->blockSignals(false);
    row.set_catalog(sample_catalog());
    QVERIFY(!row.currency_combo()->signalsBlocked());
  }

  void row_currency_change_updates_labels_and_signals() {
    CurrencyRow row("USD", "1", sample_catalog());
    QSignalSpy changed(&row, &CurrencyRow::currency_changed);
    row.currency_combo()->setCurrentIndex(row.currency_combo()->findData(QStringLiteral("JPY")));
    QCOMPARE(changed.count(), 1);
    // The signal carries the row itself, so one slot can serve many rows and still tell which one
    // changed.
    QCOMPARE(changed.at(0).at(0).value<CurrencyRow*>(), &row);
    QCOMPARE(row.code(), QStringLiteral("JPY"));
    QCOMPARE(row.code_label()->text(), QStringLiteral("JPY"));
    QCOMPARE(row.name_label()->text(), QStringLiteral("Japanese Yen"));
  }

  void row_amount_edited_only_for_the_users_edits() {
    CurrencyRow row("USD", "1", sample_catalog());
    QSignalSpy edited(&row, &CurrencyRow::amount_edited);
    // Text written by the program is not an edit. Only the key typed afterwards is, and it gives
    // exactly one signal.
    row.set_amount_text(QStringLiteral("99"));
    QCOMPARE(edited.count(), 0);
    QCOMPARE(row.amount_edit()->text(), QStringLiteral("99"));
    QTest::keyClicks(row.amount_edit(), "5");
    QCOMPARE(edited.count(), 1);
    QCOMPARE(edited.at(0).at(0).value<CurrencyRow*>(), &row);
    QVERIFY(!row.amount_edit()->signalsBlocked());
  }

  void row_set_amount_text_keeps_the_cursor_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("expected");
    QTest::newRow("longer text") << "1,234.5" << 3 << "12,345.6" << 3;
    // The cursor keeps its index and does not follow the end of the text. Only a shorter text
    // moves it: index 6 in "1,234.5" becomes 3, the end of "0.0".
    QTest::newRow("cursor at end stays put") << "12" << 2 << "1,234.5" << 2;
    QTest::newRow("shorter text") << "1,234.5" << 6 << "0.0" << 3;
    QTest::newRow("empty text") << "12" << 1 << "" << 0;
  }
  void row_set_amount_text_keeps_the_cursor() {
    QFETCH(QString, before);
    QFETCH(int, cursor);
    QFETCH(QString, after);
    QFETCH(int, expected);
    CurrencyRow row("USD", before, sample_catalog());
    row.amount_edit()->setCursorPosition(cursor);
    row.set_amount_text(after);
    QCOMPARE(row.amount_edit()->text(), after);
    QCOMPARE(row.amount_edit()->cursorPosition(), expected);
  }

  void row_set_amount_text_restores_a_previous_block() {
    CurrencyRow row("USD", "1", sample_catalog());
    // Blocked by the caller beforehand, so the field must still be blocked after the call.
    row.amount_edit()->blockSignals(true);
    row.set_amount_text("2");
    QVERIFY(row.amount_edit()->signalsBlocked());
  }

  void row_focus_remove_and_grip_signals() {
    CurrencyRow row("USD", "1", sample_catalog());
    QSignalSpy focus(&row, &CurrencyRow::focus_requested);
    QSignalSpy remove(&row, &CurrencyRow::remove_requested);
    QSignalSpy drag(&row, &CurrencyRow::drag_requested);

    QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
    QApplication::sendEvent(row.amount_edit(), &in);
    QCOMPARE(focus.count(), 1);
    QCOMPARE(focus.at(0).at(0).value<CurrencyRow*>(), &row);

    QTest::mouseClick(row.remove_button(), Qt::LeftButton);
    QCOMPARE(remove.count(), 1);
    QCOMPARE(remove.at(0).at(0).value<CurrencyRow*>(), &row);

    const QPoint start(5, 5);
    // One pixel past the distance at which Qt tells a drag from a click; a smaller move might not
    // count.
    const QPoint far = start + QPoint(QApplication::startDragDistance() + 1, 0);
    QMouseEvent press(QEvent::MouseButtonPress, start, row.handle_button()->mapToGlobal(start), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(row.handle_button(), &press);
    // In a move event no button changes state, so the button is NoButton while the held left
    // button is in the set of pressed ones. The grip needs the latter to see a drag.
    QMouseEvent move(QEvent::MouseMove, far, row.handle_button()->mapToGlobal(far), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(row.handle_button(), &move);
    QCOMPARE(drag.count(), 1);
    QCOMPARE(drag.at(0).at(0).value<CurrencyRow*>(), &row);
  }

  void row_tooltips_from_the_translator() {
    CurrencyRow row("USD", "1", sample_catalog());
    QCOMPARE(row.currency_combo()->toolTip(), QStringLiteral("Change currency"));
    // The prefix proves that the texts come from the translator, and the echoed key shows which
    // key each part asks for.
    row.set_language_tooltips([](const QString& key) { return "T:" + key; });
    QCOMPARE(row.handle_button()->toolTip(), QStringLiteral("T:drag_sort"));
    QCOMPARE(row.remove_button()->toolTip(), QStringLiteral("T:remove_row"));
    QCOMPARE(row.currency_combo()->toolTip(), QStringLiteral("T:change_currency"));
  }

  // Takes one row through its states in turn, each step building on the one before. is_pulsing()
  // tells whether the state calls for a pulse, is_pulse_ticking() whether it runs at this moment,
  // which also needs the row to be on screen.
  void row_active_and_missing_states() {
    CurrencyRow row("USD", "1", sample_catalog());
    row.set_active(true);
    QVERIFY(row.is_pulsing());
    QVERIFY(row.amount_edit()->styleSheet().contains("#2b2b2b"));
    QVERIFY(row.name_label()->styleSheet().contains("#b4b4b4"));
    // Off screen it does not tick.
    QVERIFY(!row.is_pulse_ticking());

    // On screen the pulse brightens the border as it runs.
    row.show();
    QVERIFY(QTest::qWaitForWindowExposed(&row));
    QVERIFY(row.is_pulse_ticking());
    // The alpha rests at 0.2, so passing 0.3 shows that the animation moves and has not merely
    // been started.
    QTRY_VERIFY_WITH_TIMEOUT(row.blink_alpha() > 0.3, 2000);
    row.hide();
    QVERIFY(!row.is_pulse_ticking());
    QVERIFY(row.is_pulsing());
    row.show();
    QVERIFY(row.is_pulse_ticking());
    row.showMinimized();
    // Minimizing goes through the window system and may take effect later, so the result is
    // polled; hide() and show() above are checked at once.
    QTRY_VERIFY(!row.is_pulse_ticking());
    row.showNormal();
    QTRY_VERIFY(row.is_pulse_ticking());

    // A missing rate outranks the pulse: the border stands still at full alpha, while the field
    // keeps its active background.
    row.set_rate_missing(true, QStringLiteral("no rate"));
    QVERIFY(!row.is_pulsing());
    QCOMPARE(row.blink_alpha(), 1.0);
    QCOMPARE(row.toolTip(), QStringLiteral("no rate"));
    QVERIFY(row.amount_edit()->styleSheet().contains("#2b2b2b"));

    row.set_rate_missing(false);
    // The row stayed active all along, so the pulse comes back without another set_active().
    QVERIFY(row.is_pulsing());
    QCOMPARE(row.toolTip(), QString());

    row.set_active(false);
    QVERIFY(!row.is_pulsing());
    QCOMPARE(row.blink_alpha(), 0.2);
    QVERIFY(row.amount_edit()->styleSheet().contains("#252525"));

    // A marked row that becomes active does not pulse.
    row.set_rate_missing(true, QStringLiteral("no rate"));
    // The mark for a missing rate leaves the field's background alone; only being active changes
    // it.
    QVERIFY(row.amount_edit()->styleSheet().contains("#252525"));
    row.set_active(true);
    QVERIFY(!row.is_pulsing());
    QVERIFY(row.amount_edit()->styleSheet().contains("#2b2b2b"));
  }

  // Renders the row once dim and once bright and requires every pixel that differs to lie in
  // pulse_region(). The paints logged in between must show that the pulse asks for that region and
  // not for the whole row.
  void pulse_frames_repaint_all_the_outline_changes_and_no_more() {
    QWidget list;
    list.resize(600, 140);
    auto* row = new CurrencyRow("USD", "1", sample_catalog(), &list);
    row->setGeometry(30, 30, 520, row->sizeHint().height());
    row->set_active(true);
    // Every paint the pulse causes, while no one else asks for one.
    struct PaintLog : QObject {
      QList<QRegion> regions;
      bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) regions << static_cast<QPaintEvent*>(event)->region();
        // False lets the event go on to the row, so it is still painted while being logged.
        return false;
      }
    } log;
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    // The pulse already runs, so the test waits for a low point; the first picture needs a faint
    // outline to differ clearly from the second.
    QTRY_VERIFY_WITH_TIMEOUT(row->blink_alpha() < 0.35, 3000);
    row->installEventFilter(&log);
    auto render = [row] {
      QImage image(row->size(), QImage::Format_ARGB32);
      image.fill(Qt::black);
      // Without DrawChildren the labels and buttons stay out of the picture, so only the row's own
      // painting is compared.
      row->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
      return image;
    };
    const double dim_alpha = row->blink_alpha();
    const QImage dim = render();
    QTRY_VERIFY_WITH_TIMEOUT(row->blink_alpha() > 0.8, 3000);
    const QImage bright = render();
    // Logging ends here, so the counts below cover just the stretch between the two alphas.
    row->removeEventFilter(&log);

    const QRegion repainted = row->pulse_region();
    // No child lies in it, so a frame repaints none of them.
    for (QWidget* child : row->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (child->isVisible()) QVERIFY2(!repainted.intersects(child->geometry()), child->metaObject()->className());
    }
    int changed = 0;
    for (int y = 0; y < dim.height(); ++y) {
      for (int x = 0; x < dim.width(); ++x) {
        if (dim.pixel(x, y) == bright.pixel(x, y)) continue;
        ++changed;
        QVERIFY2(repainted.contains(QPoint(x, y)), qPrintable(QStringLiteral("(%1, %2)").arg(x).arg(y)));
      }
    }
    // Twice width plus height is about one pixel all round the row, 1160 for a row of 520 by 60.
    // Asking for more keeps the test from passing on two nearly equal pictures.
    QVERIFY2(changed > 2 * (dim.width() + dim.height()), qPrintable(QString::number(changed)));
    // Each frame is one paint of that region, never the whole row; the renders above add two.
    const int frames = static_cast<int>(std::lround((0.8 - dim_alpha) / 0.8 * 640 / 33));
    int pulse_paints = 0;
    for (const QRegion& region : log.regions) {
      if (region == repainted) ++pulse_paints;
      else QCOMPARE(region, QRegion(row->rect()));
    }
    QVERIFY(log.regions.size() - pulse_paints <= 2);
    // With dim_alpha at 0.3, frames is 0.625 * 640 / 33, rounded to 12, and 6 paints are enough.
    // Half the expected number leaves room for frames that a busy machine drops.
    QVERIFY2(pulse_paints >= frames / 2, qPrintable(QStringLiteral("%1 of %2").arg(pulse_paints).arg(frames)));
  }

  void row_paints_its_border_by_state_data() {
    QTest::addColumn<bool>("active");
    QTest::addColumn<bool>("missing");
    QTest::newRow("passive") << false << false;
    QTest::newRow("missing") << false << true;
    QTest::newRow("active missing") << true << true;
  }
  void row_paints_its_border_by_state() {
    QFETCH(bool, active);
    QFETCH(bool, missing);
    CurrencyRow row("USD", "1", sample_catalog());
    // Takes off any graphics effect, so the pixels read below come from the row's own painting.
    row.setGraphicsEffect(nullptr);
    row.resize(400, 60);
    row.set_active(active);
    row.set_rate_missing(missing, "x");
    QImage image(row.size(), QImage::Format_ARGB32);
    image.fill(Qt::black);
    row.render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    // The outline runs along x = 1.2 on the left edge; mid-height is clear of the rounded corner.
    const QColor pixel = image.pixelColor(1, 30);
    const QColor inside = image.pixelColor(4, 30);
    // This point lies inside the outline, where the fill must be the same grey in every state.
    QCOMPARE(inside, QColor(0x22, 0x22, 0x22));
    if (missing) {
      // Wide limits, because the outline is antialiased: the pixel must be clearly red, not one
      // exact colour.
      QVERIFY2(pixel.red() > 150 && pixel.green() < 90, qPrintable(pixel.name()));
    } else {
      // No outline: only the grey fill's antialiased edge.
      QVERIFY2(qAbs(pixel.red() - pixel.green()) < 8 && qAbs(pixel.green() - pixel.blue()) < 8, qPrintable(pixel.name()));
    }
  }

  void row_casts_its_shadow_below_the_card() {
    QWidget list;
    list.resize(480, 200);
    auto* row = new CurrencyRow("USD", "1", sample_catalog(), &list);
    // The card covers y 60 to 119. The samples are at 124 just below it, at 56 just above it, and
    // at 160, where the shadow must have ended.
    row->setGeometry(40, 60, 400, 60);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    QImage image(list.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    // With DrawChildren alone the list's own background is left out, so whatever darkens the white
    // outside the card is its shadow.
    list.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const int x = 240;
    const QColor below = image.pixelColor(x, 60 + 60 + 4);
    const QColor above = image.pixelColor(x, 60 - 4);
    const QColor far = image.pixelColor(x, 60 + 60 + 40);
    QCOMPARE(far, QColor(Qt::white));
    QVERIFY2(below.lightness() < 245, qPrintable(below.name()));
    // Cast downwards: darker under the card than over it.
    QVERIFY2(below.lightness() < above.lightness(), qPrintable(below.name() + " " + above.name()));
  }
};

// Widgets need a QApplication, which this macro creates before it runs the slots. The .moc include
// after it is needed because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(TestConverterPage)
#include "tst_converter_page.moc"
