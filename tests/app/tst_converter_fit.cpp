// Converter rows and the status line measured against their widgets at the minimum window width,
// in every interface language: no amount is cut, "×" stays in view, and what gives way is the
// picker's label and the currency name, cut with "…" and whole in their tooltips.
#include <QtTest>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionFrame>

#include "app/currency_row.h"
#include "app/main_window.h"
#include "common/constants.h"
#include "support/ui_state_file.h"
#include "ui/elided_label.h"
#include "ui/searchable_picker.h"
#include "support/rates_snapshot.h"

using namespace varnok;

namespace {

// Rates for the 18 default rows, as a rate service might send them.
ExchangeSnapshot default_rows_snapshot() {
  return test::rates_snapshot(
      {{"EUR", 1.0},  {"USD", 1.08},  {"CNY", 7.8},   {"TWD", 34.9},   {"JPY", 162.3}, {"HKD", 8.44},
       {"GBP", 0.85}, {"AUD", 1.65},  {"CAD", 1.47},  {"CHF", 0.95},   {"SGD", 1.45},  {"KRW", 1450.2},
       {"INR", 90.1}, {"THB", 38.7},  {"NZD", 1.79},  {"SEK", 11.4},   {"NOK", 11.6},  {"DKK", 7.46},
       {"IDR", 17000.5}, {"VND", 27400.0}},
      QStringLiteral("2026-03-05 14:03:00"), QStringLiteral("https://rates.example/info"));
}

void settle() {
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
  }
}

// The room a line edit has for its text: what its style leaves inside border and padding, less
// the text margins and the line edit's 2 px inner margin on each side.
int text_room(const QLineEdit* edit) {
  QStyleOptionFrame option;
  option.initFrom(edit);
  option.rect = edit->rect();
  const QRect contents = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
  return contents.width() - edit->textMargins().left() - edit->textMargins().right() - 4;
}

QScrollArea* scroll_area_of(QWidget* w) {
  for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
    if (auto* area = qobject_cast<QScrollArea*>(p)) return area;
  }
  return nullptr;
}

// An elided label shows all it can: the whole text, or a cut one with the whole in its tooltip.
void check_label(const QLabel* label, const QString& full, const QByteArray& where) {
  const auto* elided = qobject_cast<const ElidedLabel*>(label);
  QVERIFY2(elided, where);
  QCOMPARE(elided->full_text(), full);
  if (elided->is_elided()) {
    QVERIFY2(label->text() != full && label->text().endsWith(QStringLiteral("\u2026")), where);
    QCOMPARE(label->toolTip(), full);
  } else {
    QCOMPARE(label->text(), full);
    QVERIFY2(label->fontMetrics().horizontalAdvance(full) <= label->contentsRect().width(), where);
  }
}

}  // namespace

class TestConverterFit : public QObject {
  Q_OBJECT

 private slots:
  void init() { QFile::remove(test::state_file()); }

  void rows_fit_at_the_minimum_width_data() {
    QTest::addColumn<QString>("lang");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<int>("width");
    for (const char* lang : {"en", "zh", "es", "de", "fr", "ja", "ko"}) {
      for (int decimals : {1, 8}) {
        QTest::addRow("%s, %d decimals, 640", lang, decimals) << QString::fromLatin1(lang) << decimals << 640;
      }
    }
    QTest::newRow("de, 8 decimals, 800") << "de" << 8 << 800;
  }
  void rows_fit_at_the_minimum_width() {
    QFETCH(QString, lang);
    QFETCH(int, decimals);
    QFETCH(int, width);
    test::write_state("{\"settings\": {\"language\": \"" + lang.toStdString() +
                      "\", \"decimal_places\": " + std::to_string(decimals) + "}}");
    MainWindow w(std::nullopt, nullptr);
    // Two codes with the largest amounts join the defaults.
    w.add_row(QStringLiteral("IDR"), QStringLiteral("0"), false);
    w.add_row(QStringLiteral("VND"), QStringLiteral("0"), false);
    w.resize(width, 900);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.width(), width);
    w._on_rates_updated(default_rows_snapshot());
    CurrencyRow* usd = nullptr;
    for (CurrencyRow* row : w.rows) {
      if (row->code() == QLatin1String("USD")) usd = row;
    }
    QVERIFY(usd);
    w.set_active_row(usd);
    usd->amount_edit()->setText(QStringLiteral("1000000"));
    w._on_row_amount_edited(usd);
    w.setFocus();  // no field is being edited
    settle();

    QScrollArea* area = scroll_area_of(w.rows.first());
    QVERIFY(area);
    const int viewport_width = area->viewport()->width();
    int elided_pickers = 0;
    for (CurrencyRow* row : w.rows) {
      const QByteArray where = row->code().toUtf8() + " " + row->amount_edit()->text().toUtf8();
      // The row and its "×" lie inside the list's viewport.
      const QRect row_in_view(row->mapTo(area->viewport(), QPoint(0, 0)), row->size());
      QVERIFY2(row_in_view.right() < viewport_width, where);
      const QRect remove(row->remove_button()->mapTo(row, QPoint(0, 0)), row->remove_button()->size());
      QVERIFY2(row->rect().contains(remove), where);
      QVERIFY2(row->remove_button()->isVisible(), where);
      // Every part keeps its own room: nothing overlaps the next.
      const QRect amount(row->amount_edit()->mapTo(row, QPoint(0, 0)), row->amount_edit()->size());
      const QRect picker(row->currency_combo()->mapTo(row, QPoint(0, 0)), row->currency_combo()->size());
      QVERIFY2(picker.right() < amount.left() && amount.right() < remove.left(), where);
      // The whole amount shows, from its first digit.
      const QString text = row->amount_edit()->text();
      QVERIFY2(row->amount_edit()->fontMetrics().horizontalAdvance(text) <= text_room(row->amount_edit()), where);
      if (row != usd) QVERIFY2(row->amount_edit()->cursorPosition() == 0, where);
      // What gives way is cut visibly and whole in its tooltip.
      const auto* picker_label = static_cast<const ElidedLabel*>(row->currency_combo()->compact_display());
      check_label(picker_label, picker_label->full_text(), where);
      check_label(row->name_label(), currency_name(row->code(), w.currency_catalog), where);
      if (picker_label->is_elided()) ++elided_pickers;
    }
    // At the minimum width the long amounts need the room the pickers' labels gave up.
    if (decimals == 8 && width == 640 && (lang == "en" || lang == "de")) QVERIFY(elided_pickers > 0);
  }

  // The status line is cut with "…" when the header is too narrow; the whole line is its tooltip.
  void status_line_fits_data() {
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("key");
    for (const char* lang : {"en", "zh", "es", "de", "fr", "ja", "ko"}) {
      QTest::addRow("%s wise token", lang) << QString::fromLatin1(lang) << "wise_no_token";
      QTest::addRow("%s offline", lang) << QString::fromLatin1(lang) << "offline";
    }
  }
  void status_line_fits() {
    QFETCH(QString, lang);
    QFETCH(QString, key);
    test::write_state("{\"settings\": {\"language\": \"" + lang.toStdString() + "\"}}");
    for (int width : {640, 800}) {
      MainWindow w(std::nullopt, nullptr);
      w.resize(width, 700);
      w.show();
      QVERIFY(QTest::qWaitForWindowExposed(&w));
      w._on_rates_updated(default_rows_snapshot());
      w._on_status_changed(key, QStringLiteral("info"));
      settle();
      ElidedLabel* label = w._rate_meta_label;
      QWidget* card = w.rows_card;
      const QRect in_card(label->mapTo(card, QPoint(0, 0)), label->size());
      QVERIFY(card->contentsRect().contains(in_card));
      const QRect refresh(w._rate_refresh_button->mapTo(card, QPoint(0, 0)), w._rate_refresh_button->size());
      QVERIFY(refresh.right() < in_card.left());
      QVERIFY(label->is_elided() == (label->full_width() > label->width()));
      if (label->is_elided()) {
        QCOMPARE(label->toolTip(), label->full_text());
      } else {
        QVERIFY(label->toolTip().isEmpty());
      }
      QVERIFY(!label->full_text().isEmpty());
    }
  }
};

QTEST_MAIN(TestConverterFit)
#include "tst_converter_fit.moc"
