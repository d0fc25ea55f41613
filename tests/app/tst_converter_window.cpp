/*
 * Drives the converter's main window in-process and checks what it shows against what it stores. A
 * typical test writes a JSON state file, constructs a MainWindow that loads it, hands over rates,
 * status or catalogue data by calling the window's handlers directly, then compares the row texts
 * and rereads the file. That order matters: the state has to be on disk before the window is
 * constructed, and a conversion needs a snapshot first. The state file is shared by all tests, so
 * it is deleted before each one. Helpers at the top read rows and saved amounts as string lists,
 * so one comparison covers a whole column.
 */
#include <QtTest>
#include <QDrag>
#include <QLabel>
#include <QMimeData>
#include <QScrollArea>

#include "app/currency_row.h"
#include "app/main_window.h"
#include "ui/reorderable_list.h"
#include "ui/searchable_picker.h"
#include "common/translations.h"
#include "core/json_file.h"
#include "core/paths.h"
#include "support/ui_state_file.h"
#include "support/rates_snapshot.h"

using namespace varnok;

namespace {

using varnok::test::read_state;
using varnok::test::state_file;
using varnok::test::write_state;

ExchangeSnapshot make_snapshot(std::initializer_list<std::pair<const char*, double>> rates,
                               const QString& updated_at = QStringLiteral("2026-03-05 14:03:00"),
                               const QString& info_url = QStringLiteral("https://rates.example/info")) {
  return test::rates_snapshot(rates, updated_at, info_url);
}

QStringList row_codes(const MainWindow& w) {
  QStringList out;
  for (const CurrencyRow* r : w.rows) out << r->code();
  return out;
}

QStringList row_texts(const MainWindow& w) {
  QStringList out;
  for (const CurrencyRow* r : w.rows) out << r->amount_edit()->text();
  return out;
}

QStringList saved_amounts() {
  // Expects a state file with a "rows" array whose entries each hold "amount" as a string;
  // get<std::string>() throws on any other type. The parsed state is kept in a local because the
  // loop refers into it, and iterating straight over read_state()["rows"] would leave a reference
  // into a destroyed temporary.
  QStringList out;
  const ordered_json state = read_state();
  for (const auto& row : state["rows"]) out << QString::fromStdString(row["amount"].get<std::string>());
  return out;
}

// Replaces the field's text the way a user does: select all, then delete or type. The text comes
// as one key event (like a paste), which also carries characters outside ASCII.
void type_into(CurrencyRow* row, const QString& text) {
  row->amount_edit()->selectAll();
  // A key event with empty text inserts nothing, so clearing the field has to go through
  // Backspace, which deletes the selection.
  if (text.isEmpty()) {
    QTest::keyClick(row->amount_edit(), Qt::Key_Backspace);
    return;
  }
  QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
  QApplication::sendEvent(row->amount_edit(), &press);
}

// Three rows USD, EUR, JPY with the USD row active at the given text.
void write_three_rows(const std::string& usd_text, int decimals = 1, const std::string& lang = "en") {
  // The text is pasted into the JSON unescaped, so callers must pass valid JSON string content:
  // the C++ literal "7\\n" arrives here as a backslash and an n, and is read back as a real line
  // break. EUR starts at "0" and JPY at "7", so a test can tell a converted row from one left
  // alone.
  write_state("{\"active_index\": 0, \"settings\": {\"language\": \"" + lang + "\", \"decimal_places\": " +
              std::to_string(decimals) + "}, \"rows\": [{\"code\": \"USD\", \"amount\": \"" + usd_text +
              "\"}, {\"code\": \"EUR\", \"amount\": \"0\"}, {\"code\": \"JPY\", \"amount\": \"7\"}]}");
}

// Amounts convert as amount / own rate x target rate, so 11 USD gives 11 / 1.1 x 1.0 = 10 EUR. JPY
// is left out on purpose: the third row of write_three_rows() then shows how a row without a rate
// behaves.
const ExchangeSnapshot kEurUsd = make_snapshot({{"EUR", 1.0}, {"USD", 1.1}});

}  // namespace

// QtTest runs each private slot as a test, except init() and the slots ending in _data, which
// supply the rows that the test of the same name reads with QFETCH. Each test builds its own
// window, so the state file is what could carry over between them.
class TestConverterWindow : public QObject {
  Q_OBJECT

 private slots:
  // QtTest calls this before every test function and again before every data row. Without it a
  // window would load the rows saved by the previous test, and the "no file" case below would find
  // a file.
  void init() { QFile::remove(state_file()); }

  void cached_snapshot_converts_and_marks_data() {
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("eur");
    // 1234.5 / 1.1 = 1122.2727..., rounded to the configured decimals and grouped with commas.
    QTest::newRow("one decimal") << 1 << "1,122.3";
    QTest::newRow("three decimals") << 3 << "1,122.273";
  }
  void cached_snapshot_converts_and_marks() {
    QFETCH(int, decimals);
    QFETCH(QString, eur);
    write_three_rows("1,234.5", decimals);
    MainWindow w(std::nullopt, nullptr);
    // No snapshot yet: the stored texts stand and nothing is marked.
    QCOMPARE(row_texts(w), (QStringList{"1,234.5", "0", "7"}));
    QVERIFY(!w.rows[2]->is_rate_missing());

    // The USD row is active, so its text stays exactly as stored while EUR is rewritten from it.
    // JPY has no rate: it keeps "7" and gets the mark and the tooltip.
    w._on_rates_updated(kEurUsd);
    QCOMPARE(row_texts(w), (QStringList{"1,234.5", eur, "7"}));
    QVERIFY(!w.rows[0]->is_rate_missing());
    QVERIFY(!w.rows[1]->is_rate_missing());
    QVERIFY(w.rows[2]->is_rate_missing());
    QCOMPARE(w.rows[2]->toolTip(), translate("en", "rate_missing_tooltip"));
    // The file holds the displayed strings, commas and rounding included, not the unrounded
    // numbers.
    QCOMPARE(saved_amounts(), (QStringList{"1,234.5", eur, "7"}));
    QCOMPARE(read_state()["active_index"], 0);
  }

  void typing_converts_the_other_rows_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("eur");
    QTest::newRow("amount") << "1,234.5" << "1,122.3";
    // An empty field and a lone point both count as zero, so EUR becomes "0.0" rather than keeping
    // its old value.
    QTest::newRow("cleared") << "" << "0.0";
    QTest::newRow("point") << "." << "0.0";
    // Text that does not parse as a number leaves the other rows at the value from the starting 10
    // USD: 10 / 1.1 = 9.09, shown as "9.1". The cases with a blank inside and with a full-width
    // comma expect the same.
    QTest::newRow("minus leaves others") << "-" << "9.1";
    // Infinity and not-a-number are accepted as numbers and pass through the conversion into the
    // other row's text.
    QTest::newRow("inf") << "inf" << "inf";
    QTest::newRow("nan") << "nan" << "nan";
    QTest::newRow("exponent") << "1e3" << "909.1";
    // Full-width digits are read as ordinary ones: 11 / 1.1 = 10.0.
    QTest::newRow("full-width digits") << "１１" << "10.0";
    QTest::newRow("blank inside leaves others") << "1 000" << "9.1";
    QTest::newRow("full-width comma leaves others") << "1，000" << "9.1";
    // -0.01 / 1.1 is about -0.009, which rounds to zero at one decimal but keeps its minus sign.
    QTest::newRow("negative rounding to zero") << "-0.01" << "-0.0";
  }
  void typing_converts_the_other_rows() {
    QFETCH(QString, typed);
    QFETCH(QString, eur);
    write_three_rows("10");
    MainWindow w(std::nullopt, nullptr);
    w._on_rates_updated(kEurUsd);
    // Confirms that the first conversion took place. Without this, an expected "9.1" after typing
    // could not be told apart from a window that had never converted the stored "0".
    QCOMPARE(w.rows[1]->amount_edit()->text(), QStringLiteral("9.1"));
    type_into(w.rows[0], typed);
    // The typed text must stay as entered: the active row is the source and is not reformatted
    // while the user edits it.
    QCOMPARE(w.rows[0]->amount_edit()->text(), typed);
    QCOMPARE(w.rows[1]->amount_edit()->text(), eur);
    QCOMPARE(w.rows[2]->amount_edit()->text(), QStringLiteral("7"));
    QCOMPARE(w.active_row, w.rows[0]);
    QCOMPARE(saved_amounts()[1], eur);
  }

  // A line break that comes with a paste stays neither in the field nor in the state file.
  void pasted_line_break_is_dropped() {
    write_three_rows("10");
    MainWindow w(std::nullopt, nullptr);
    w._on_rates_updated(kEurUsd);
    type_into(w.rows[0], "1,234.5\r\n");
    QCOMPARE(w.rows[0]->amount_edit()->text(), QStringLiteral("1,234.5"));
    QCOMPARE(w.rows[1]->amount_edit()->text(), QStringLiteral("1,122.3"));
    QCOMPARE(saved_amounts()[0], QStringLiteral("1,234.5"));
    // A state file written before keeps no line break either once it is read back.
    write_three_rows("7\\n");
    MainWindow again(std::nullopt, nullptr);
    QCOMPARE(again.rows[0]->amount_edit()->text(), QStringLiteral("7"));
  }

  void typing_activates_the_row_even_without_a_number() {
    write_three_rows("10");
    MainWindow w(std::nullopt, nullptr);
    w._on_rates_updated(kEurUsd);
    // A lone minus is not a number, so no amounts change, yet the row still becomes the active
    // one, and that choice is saved. USD therefore stays at "10" while active_index moves to 1.
    type_into(w.rows[1], "-");
    QCOMPARE(w.active_row, w.rows[1]);
    QVERIFY(w.rows[1]->is_active());
    QVERIFY(!w.rows[0]->is_active());
    QCOMPARE(w.rows[0]->amount_edit()->text(), QStringLiteral("10"));
    QCOMPARE(read_state()["active_index"], 1);
  }

  void each_keystroke_saves_twice() {
    write_three_rows("10");
    MainWindow w(std::nullopt, nullptr);
    w._on_rates_updated(kEurUsd);
    // Taken after construction and the first rates, so that saves made by those steps do not
    // count.
    const int before = w.state_save_count();
    QTest::keyClicks(w.rows[0]->amount_edit(), "5");
    // An exact count: one typed character must cause two saves. Changing how edits trigger saving,
    // even by merging the two, fails here.
    QCOMPARE(w.state_save_count() - before, 2);
  }

  void focus_rederives_from_the_shown_text() {
    write_three_rows("10");
    MainWindow w(std::nullopt, nullptr);
    w._on_rates_updated(kEurUsd);
    QCOMPARE(w.rows[1]->amount_edit()->text(), QStringLiteral("9.1"));
    // The window is never shown in this test, so the focus event is sent to the field directly
    // instead of relying on the window system to give it focus.
    QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
    QApplication::sendEvent(w.rows[1]->amount_edit(), &in);
    QCOMPARE(w.active_row, w.rows[1]);
    // 9.1 EUR x 1.1 = 10.01: the previously active row is rewritten from the rounded text.
    QCOMPARE(w.rows[0]->amount_edit()->text(), QStringLiteral("10.0"));
    QCOMPARE(w.rows[1]->amount_edit()->text(), QStringLiteral("9.1"));
  }

  // A pulse frame repaints the list's viewport and what lies in it, never the card, the page or
  // the window beneath it: their backgrounds and the card's rounded border cost most of a frame.
  void pulse_frames_stop_at_the_list() {
    write_three_rows("10");
    MainWindow w(std::nullopt, nullptr);
    w._on_rates_updated(kEurUsd);
    // The rows have to be on the visible tab, otherwise there would be no pulse to paint and
    // nothing to log.
    w._switch_tab("rate");
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    CurrencyRow* row = w.active_row;
    QVERIFY(row && row->is_pulse_ticking());
    QTest::qWait(100);  // what the show itself repaints is done
    // Records the target of every paint event in the application. Returning false lets each event
    // go on to its receiver, so logging does not alter what gets painted.
    struct PaintLog : QObject {
      QList<QWidget*> painted;
      bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted << static_cast<QWidget*>(watched);
        return false;
      }
    } log;
    qApp->installEventFilter(&log);
    // Waiting for the alpha to differ from this value proves that the pulse advanced while the
    // filter was installed; the extra 100 ms gives the resulting paint time to run.
    const double alpha = row->blink_alpha();
    QTRY_VERIFY(row->blink_alpha() != alpha);
    QTest::qWait(100);
    qApp->removeEventFilter(&log);
    QVERIFY(log.painted.contains(row));
    // The scroll area's viewport is the parent of the rows container. The next check confirms that
    // nesting, since the loop below would otherwise measure against the wrong widget.
    QWidget* viewport = w.rows_container->parentWidget();
    QVERIFY(qobject_cast<QScrollArea*>(viewport->parentWidget()));
    for (QWidget* painted : log.painted) {
      QVERIFY2(painted == viewport || viewport->isAncestorOf(painted), painted->metaObject()->className());
    }
  }

  void active_row_without_rate_converts_nothing() {
    write_state(R"({"active_index": 2, "rows": [{"code": "USD", "amount": "1"}, {"code": "EUR", "amount": "2"},
        {"code": "JPY", "amount": "3"}]})");
    MainWindow w(std::nullopt, nullptr);
    w._on_rates_updated(kEurUsd);
    // The active JPY row has no rate, so there is no source value to convert from, and all three
    // stored texts stand. The row is marked instead of pulsing, and its alpha rests at 1.0.
    QCOMPARE(row_texts(w), (QStringList{"1", "2", "3"}));
    QVERIFY(w.rows[2]->is_rate_missing());
    QVERIFY(!w.rows[2]->is_pulsing());
    QCOMPARE(w.rows[2]->blink_alpha(), 1.0);
  }

  void zero_and_negative_rates() {
    write_three_rows("10");
    MainWindow w(std::nullopt, nullptr);
    // JPY negative: marked, still converted; EUR zero: marked, kept.
    w._on_rates_updated(make_snapshot({{"EUR", 0.0}, {"USD", 2.0}, {"JPY", -4.0}}));
    // 10 USD at rate 2.0 gives 10 / 2.0 x -4.0 = -20.0 for JPY. EUR still shows the stored "0",
    // not "0.0", which proves that it was not rewritten.
    QCOMPARE(row_texts(w), (QStringList{"10", "0", "-20.0"}));
    QVERIFY(w.rows[1]->is_rate_missing());
    QVERIFY(w.rows[2]->is_rate_missing());
    // A later snapshot with a good rate clears the mark.
    w._on_rates_updated(make_snapshot({{"EUR", 1.0}, {"USD", 2.0}, {"JPY", 4.0}}));
    QVERIFY(!w.rows[1]->is_rate_missing());
    QCOMPARE(w.rows[1]->toolTip(), QString());
    // With good rates both rows convert again: 10 / 2.0 x 1.0 = 5.0 and 10 / 2.0 x 4.0 = 20.0.
    QCOMPARE(row_texts(w), (QStringList{"10", "5.0", "20.0"}));
  }

  void empty_rows_give_the_default_rows_data() {
    QTest::addColumn<QString>("state");
    QTest::newRow("no file") << "";
    // A stored index is not carried over to the default rows: the first one becomes active despite
    // the 4 here.
    QTest::newRow("empty list") << R"({"rows": [], "active_index": 4})";
    QTest::newRow("no objects") << R"({"rows": [1, "x", null]})";
    QTest::newRow("not a list") << R"({"rows": {"code": "EUR"}})";
  }
  void empty_rows_give_the_default_rows() {
    QFETCH(QString, state);
    // An empty string means writing no file at all, which relies on init() having removed the old
    // one.
    if (!state.isEmpty()) write_state(state.toStdString());
    MainWindow w(std::nullopt, nullptr);
    QCOMPARE(row_codes(w), (QStringList{"USD", "CNY", "EUR", "TWD", "JPY", "HKD", "GBP", "AUD", "CAD", "CHF", "SGD",
                                        "KRW", "INR", "THB", "NZD", "SEK", "NOK", "DKK"}));
    QCOMPARE(w.active_row, w.rows[0]);
    QCOMPARE(w.rows[0]->amount_edit()->text(), QStringLiteral("1"));
    QCOMPARE(w.rows[17]->amount_edit()->text(), QStringLiteral("0"));
    QVERIFY(w.rows[0]->is_active());
    // Constructing the window is enough to save the default rows; no edit is needed.
    QCOMPARE(read_state()["rows"].size(), 18u);
    QCOMPARE(read_state()["active_index"], 0);
  }

  void active_index_is_read_and_clamped_data() {
    QTest::addColumn<QString>("index");
    QTest::addColumn<int>("expected");
    QTest::newRow("inside") << "1" << 1;
    // With three rows the valid indexes are 0 to 2, so 99 becomes 2 and -3 becomes 0. A fraction
    // is cut, not rounded (1.9 gives 1), and a value that is not a number gives 0.
    QTest::newRow("beyond") << "99" << 2;
    QTest::newRow("negative") << "-3" << 0;
    QTest::newRow("fraction") << "1.9" << 1;
    QTest::newRow("text") << "\"x\"" << 0;
  }
  void active_index_is_read_and_clamped() {
    QFETCH(QString, index);
    QFETCH(int, expected);
    // The index is inserted without quotes, so a data row that wants a JSON string has to bring
    // its own.
    write_state("{\"active_index\": " + index.toStdString() +
                ", \"rows\": [{\"code\": \"USD\"}, {\"code\": \"EUR\"}, {\"code\": \"GBP\"}]}");
    MainWindow w(std::nullopt, nullptr);
    QCOMPARE(w.rows.indexOf(w.active_row), expected);
    for (int i = 0; i < 3; ++i) QCOMPARE(w.rows[i]->is_active(), i == expected);
  }

  void add_row_becomes_active_at_zero() {
    write_three_rows("10");
    MainWindow w(std::nullopt, nullptr);
    w._on_rates_updated(make_snapshot({{"EUR", 1.0}, {"USD", 1.1}, {"GBP", 0.8}}));
    CurrencyRow* added = w.add_row("GBP", "0", true);
    QCOMPARE(w.rows.size(), 4);
    // The window's list and the container's list are separate and must agree on the order.
    QCOMPARE(w.rows.last(), added);
    QCOMPARE(w.rows_container->rows().last(), added);
    QCOMPARE(w.active_row, added);
    // The new amount is selected, so the user's first keystroke replaces the "0".
    QCOMPARE(added->amount_edit()->selectedText(), QStringLiteral("0"));
    // The added row is now the source, and its zero drives the rest: USD and EUR become "0.0", JPY
    // has no rate and keeps "7", and the new row keeps its own text unformatted.
    QCOMPARE(row_texts(w), (QStringList{"0.0", "0.0", "7", "0"}));
    QCOMPARE(read_state()["rows"][3]["code"], "GBP");
    QCOMPARE(read_state()["active_index"], 3);
    QCOMPARE(added->handle_button()->toolTip(), translate("en", "drag_sort"));
  }

  void add_row_without_code_takes_the_first_catalogue_code() {
    MainWindow w(std::nullopt, nullptr);
    CurrencyRow* added = w.add_row();
    // The catalogue is a sorted map, so its first key is the alphabetically smallest code.
    QCOMPARE(added->code(), w.currency_catalog.firstKey());
    QCOMPARE(added->code(), QStringLiteral("AED"));
  }

  void remove_rows() {
    write_three_rows("10");
    MainWindow w(std::nullopt, nullptr);
    w._on_rates_updated(kEurUsd);
    type_into(w.rows[1], "20");
    QCOMPARE(w.active_row, w.rows[1]);
    // Removal shifts the list, after which rows[1] is the JPY row. The guarded pointer keeps hold
    // of the EUR row and turns null once that widget is destroyed, which may happen only after the
    // event loop has run.
    QPointer<CurrencyRow> eur = w.rows[1];
    // Removing the active row makes the first row active and re-derives from it.
    w.rows[0]->set_amount_text("11");
    QTest::mouseClick(eur->remove_button(), Qt::LeftButton);
    QCOMPARE(row_codes(w), (QStringList{"USD", "JPY"}));
    QCOMPARE(w.active_row, w.rows[0]);
    QVERIFY(w.rows[0]->is_active());
    QCOMPARE(w.rows_container->rows().size(), 2);
    QTRY_VERIFY(eur.isNull());
    QCOMPARE(read_state()["rows"].size(), 2u);

    QTest::mouseClick(w.rows[1]->remove_button(), Qt::LeftButton);
    QCOMPARE(row_codes(w), (QStringList{"USD"}));
    // Never the last row.
    QTest::mouseClick(w.rows[0]->remove_button(), Qt::LeftButton);
    QCOMPARE(row_codes(w), (QStringList{"USD"}));
    QCOMPARE(read_state()["rows"].size(), 1u);
  }

  void currency_change_converts_and_saves() {
    write_three_rows("11");
    MainWindow w(std::nullopt, nullptr);
    w._on_rates_updated(make_snapshot({{"EUR", 1.0}, {"USD", 1.1}, {"GBP", 0.5}}));
    SearchableOptionPicker* picker = w.rows[2]->currency_combo();
    // Items are looked up by the currency code stored as their data, so the test does not depend
    // on display names or item order.
    picker->setCurrentIndex(picker->findData(QStringLiteral("GBP")));
    QCOMPARE(w.rows[2]->code(), QStringLiteral("GBP"));
    // 11 USD / 1.1 x 0.5 = 5.0. The row had no rate as JPY, so the change of code must convert it
    // and clear its mark in one go.
    QCOMPARE(w.rows[2]->amount_edit()->text(), QStringLiteral("5.0"));
    QVERIFY(!w.rows[2]->is_rate_missing());
    QCOMPARE(read_state()["rows"][2]["code"], "GBP");
    QCOMPARE(read_state()["rows"][2]["amount"], "5.0");
  }

  void catalogue_update_reaches_every_row() {
    write_three_rows("1");
    MainWindow w(std::nullopt, nullptr);
    QMap<QString, QString> raw = w._raw_catalog;
    raw.insert("XAU", "XAU");
    const int before = w.state_save_count();
    w._on_catalog_updated(raw);
    QVERIFY(w.currency_catalog.contains("XAU"));
    for (CurrencyRow* row : w.rows) QVERIFY(row->currency_combo()->findData(QStringLiteral("XAU")) >= 0);
    // One save for the whole update, however many rows receive the new catalogue.
    QCOMPARE(w.state_save_count(), before + 1);
  }

  void language_switch_renames_rows() {
    write_three_rows("1");
    MainWindow w(std::nullopt, nullptr);
    QCOMPARE(w.rows[1]->name_label()->text(), w.currency_catalog.value("EUR"));
    const QString english = w.rows[1]->name_label()->text();
    // The language field is set before _retranslate_ui(), which must then update the existing rows
    // in place, names and tooltips alike.
    w.language_code = "zh";
    w._retranslate_ui();
    QVERIFY(w.rows[1]->name_label()->text() != english);
    QCOMPARE(w.rows[1]->remove_button()->toolTip(), translate("zh", "remove_row"));
  }

  void drag_reorders_and_survives_restart_data() {
    QTest::addColumn<int>("dragged");
    QTest::addColumn<int>("onto");
    QTest::addColumn<bool>("lower_half");
    QTest::addColumn<QStringList>("expected");
    // A to D stand for the four starting positions USD, EUR, JPY, GBP. A drop on the upper half of
    // a row inserts before it and one on the lower half after it: EUR on upper GBP lands third, on
    // lower GBP last. Dropping a row on its own lower half leaves the order as it was.
    QTest::newRow("B onto upper D") << 1 << 3 << false << QStringList{"USD", "JPY", "EUR", "GBP"};
    QTest::newRow("B onto lower D") << 1 << 3 << true << QStringList{"USD", "JPY", "GBP", "EUR"};
    QTest::newRow("B onto upper A") << 1 << 0 << false << QStringList{"EUR", "USD", "JPY", "GBP"};
    QTest::newRow("B onto lower B") << 1 << 1 << true << QStringList{"USD", "EUR", "JPY", "GBP"};
  }
  void drag_reorders_and_survives_restart() {
    QFETCH(int, dragged);
    QFETCH(int, onto);
    QFETCH(bool, lower_half);
    QFETCH(QStringList, expected);
    write_state(R"({"rows": [{"code": "USD"}, {"code": "EUR"}, {"code": "JPY"}, {"code": "GBP"}]})");
    {
      MainWindow w(std::nullopt, nullptr);
      w.resize(800, 900);
      w.show();
      QVERIFY(QTest::qWaitForWindowExposed(&w));
      ReorderableVBoxContainer* container = w.rows_container;
      // Read after the window is exposed, when the layout has given the rows their real positions.
      // The drop point lies two pixels inside the target's top or bottom edge, clearly within one
      // half.
      const QRect target = w.rows[onto]->geometry();
      const QPoint drop_at(target.center().x(), lower_half ? target.bottom() - 2 : target.top() + 2);
      QByteArray payload;
      // Delivers the enter and drop events directly in place of an interactive drag, which would
      // wait for a real mouse. The lambda captures locals by reference, so it must run before
      // drag_requested() returns; the checks right after that call depend on this too.
      container->set_drag_executor([&](QDrag* drag) {
        payload = drag->mimeData()->data("application/x-currency-row");
        // The application routes a drop only to the widget that took the drag's enter event.
        QDragEnterEvent enter(drop_at, Qt::MoveAction, drag->mimeData(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(container, &enter);
        QDropEvent drop(drop_at, Qt::MoveAction, drag->mimeData(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(container, &drop);
      });
      const int before = w.state_save_count();
      w.rows[dragged]->handle_button()->drag_requested();
      QCOMPARE(payload, QByteArray("EUR"));
      QCOMPARE(row_codes(w), expected);
      // Exactly one save per drop, even in the case where the order does not change.
      QCOMPARE(w.state_save_count(), before + 1);
    }
    // The first window is destroyed at the end of the block above, so this one can get the order
    // only from the file.
    MainWindow again(std::nullopt, nullptr);
    QCOMPARE(row_codes(again), expected);
  }

  void status_line_data() {
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("has_snapshot");
    QTest::addColumn<QString>("updated_at");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");
    const QString link = " · <a href=\"https://rates.example/info\" style=\"color: #6b9fff; text-decoration: none;\">Data source</a>";
    QTest::newRow("waiting") << "en" << "waiting" << false << "" << "" << "Waiting";
    QTest::newRow("updating without rates") << "en" << "updating" << false << "" << "" << "Updating";
    // Without a snapshot there is no time to show, and "updated" has no status word of its own, so
    // a placeholder appears.
    QTest::newRow("updated without rates") << "en" << "updated" << false << "" << "" << "--";
    QTest::newRow("unknown key is waiting") << "en" << "bogus" << false << "" << "" << "Waiting";
    // toHtmlEscaped() leaves apostrophes alone, so the expected text replaces them separately to
    // match the label's escaping.
    QTest::newRow("wise token") << "en" << "wise_no_token" << true << "2026-03-05 14:03:00"
                                << "https://rates.example/info" << translate("en", "wise_token_missing").toHtmlEscaped().replace("'", "&#x27;");
    QTest::newRow("updated") << "en" << "updated" << true << "2026-03-05 14:03:00" << "https://rates.example/info"
                             << "Last updated: Mar 5, 14:03" + link;
    // Once rates exist, the time replaces the waiting text. The seconds and their fraction are
    // accepted but not shown.
    QTest::newRow("waiting with rates") << "en" << "waiting" << true << "2026-12-25 09:05:59.123"
                                        << "https://rates.example/info" << "Last updated: Dec 25, 09:05" + link;
    // "offline" and "cache" put their status word before the time, while "updated" shows the time
    // alone.
    QTest::newRow("offline") << "en" << "offline" << true << "2026-03-05 14:03:00" << "https://rates.example/info"
                             << "Offline · Last updated: Mar 5, 14:03" + link;
    QTest::newRow("cache") << "en" << "cache" << true << "2026-03-05 14:03:00" << ""
                           << "Cache · Last updated: Mar 5, 14:03";
    // Single-digit parts are accepted, and the hour is padded on output. A blank address produces
    // no link.
    QTest::newRow("no zero padding") << "en" << "updated" << true << "2026-3-5 4:03:00" << " "
                                     << "Last updated: Mar 5, 04:03";
    // An unreadable time is dropped: the status word remains if there is one, otherwise the
    // placeholder. The next case parses as digits but names a day that does not exist, February
    // 30.
    QTest::newRow("bad time with head") << "en" << "error" << true << "yesterday" << "" << "Error";
    QTest::newRow("bad time no head") << "en" << "updated" << true << "2026-02-30 10:00:00" << "" << "--";
    // An address that is not a web address gives no link, and the rest of the line is unchanged.
    QTest::newRow("not a web address") << "en" << "updated" << true << "2026-03-05 14:03:00"
                                       << "javascript:alert(1)" << "Last updated: Mar 5, 14:03";
    QTest::newRow("address escaped") << "en" << "updated" << true << "2026-03-05 14:03:00"
                                     << "https://x.example/?a=1&b=\"'<>"
                                     << "Last updated: Mar 5, 14:03 · <a href=\"https://x.example/"
                                        "?a=1&amp;b=&quot;&#x27;&lt;&gt;\" style=\"color: #6b9fff; text-decoration: none;\">Data source</a>";
    QTest::newRow("zh") << "zh" << "updated" << true << "2026-03-05 14:03:00" << "https://rates.example/info"
                        << translate("zh", "last_updated_prefix") + "5日14:03 · <a href=\"https://rates.example/info\" style=\"color: #6b9fff; text-decoration: none;\">" +
                               translate("zh", "data_attribution") + "</a>";
    QTest::newRow("ja") << "ja" << "updated" << true << "2026-03-05 14:03:00" << ""
                        << translate("ja", "last_updated_prefix") + "5日14:03";
    QTest::newRow("ko") << "ko" << "updated" << true << "2026-03-05 14:03:00" << ""
                        << translate("ko", "last_updated_prefix") + "5일 14:03";
    QTest::newRow("de") << "de" << "offline" << true << "2026-05-01 23:59:00" << ""
                        << translate("de", "status_offline") + " · " + translate("de", "last_updated_prefix") +
                               "May 1, 23:59";
  }
  void status_line() {
    QFETCH(QString, lang);
    QFETCH(QString, key);
    QFETCH(bool, has_snapshot);
    QFETCH(QString, updated_at);
    QFETCH(QString, url);
    QFETCH(QString, expected);
    write_state("{\"settings\": {\"language\": \"" + lang.toStdString() + "\"}}");
    MainWindow w(std::nullopt, nullptr);
    // The snapshot goes in first, so that the status change that follows decides the final text.
    if (has_snapshot) w._on_rates_updated(make_snapshot({{"EUR", 1.0}}, updated_at, url));
    w._on_status_changed(key, "info");
    QCOMPARE(w._rate_meta_label->text(), expected);
    QCOMPARE(w._rate_meta_label->textFormat(), Qt::RichText);
    QVERIFY(w._rate_meta_label->openExternalLinks());
  }

  void startup_error_holds_until_the_next_snapshot() {
    write_state(R"({"settings": {"language": "en"}})");
    MainWindow w(std::nullopt, nullptr);
    w._on_rates_updated(kEurUsd);
    // While this flag is set, the startup error replaces the time even though rates exist and the
    // status says "updated". The next snapshot clears the flag and brings the time back.
    w._startup_error_pending = true;
    w._on_status_changed("updated", "success");
    QCOMPARE(w._rate_meta_label->text(), translate("en", "startup_error"));
    w._on_rates_updated(kEurUsd);
    QVERIFY(!w._startup_error_pending);
    QVERIFY(w._rate_meta_label->text().startsWith("Last updated: "));
  }

  void offline_flag_follows_the_status() {
    write_state(R"({"settings": {"language": "en"}})");
    MainWindow w(std::nullopt, nullptr);
    w._on_status_changed("offline", "info");
    QCOMPARE(w._is_offline, true);
    QCOMPARE(w._rate_meta_label->text(), QStringLiteral("Offline"));
    w._on_status_changed("error", "error");
    // An error does not end the offline state; a successful update does.
    QCOMPARE(w._is_offline, true);
    w._on_status_changed("updated", "success");
    QCOMPARE(w._is_offline, false);
  }
};

QTEST_MAIN(TestConverterWindow)
#include "tst_converter_window.moc"
