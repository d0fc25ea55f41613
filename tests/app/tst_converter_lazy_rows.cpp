// A long converter list builds the parts of the rows in view only. The others are cheap frames
// of a built row's height until they scroll in, and every operation of the list (saving,
// converting, Tab) treats them as if they had been built with the rest.
#include <QtTest>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/currency_row.h"
#include "app/main_window.h"
#include "support/rates_snapshot.h"
#include "support/ui_state_file.h"
#include "ui/reorderable_list.h"
#include "ui/searchable_picker.h"

using namespace varnok;

namespace {

constexpr int kRows = 80;
const char* const kCodes[] = {"USD", "EUR", "JPY", "GBP", "CHF"};

QString row_code(int i) { return QString::fromLatin1(kCodes[i % 5]); }

// Row 70's stored amount holds a line break, which the field folds into a blank.
QString stored_amount(int i) { return i == 70 ? QStringLiteral("7\n0") : QString::number(i + 1); }
QString shown_amount(int i) { return i == 70 ? QStringLiteral("7 0") : QString::number(i + 1); }

void write_long_list() {
  ordered_json rows = ordered_json::array();
  for (int i = 0; i < kRows; ++i)
    rows.push_back({{"code", row_code(i).toStdString()}, {"amount", stored_amount(i).toStdString()}});
  test::write_state(ordered_json{{"rows", rows}, {"active_index", 3}}.dump());
}

void settle() {
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
  }
}

QScrollArea* scroll_area_of(QWidget* w) {
  for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
    if (auto* area = qobject_cast<QScrollArea*>(p)) return area;
  }
  return nullptr;
}

bool in_view(const CurrencyRow* row, const QScrollArea* area) {
  const QRect r(row->mapTo(area->viewport(), QPoint()), row->size());
  return r.intersects(area->viewport()->rect());
}

ExchangeSnapshot snapshot() {
  return test::rates_snapshot({{"EUR", 1.0}, {"USD", 1.08}, {"JPY", 162.3}, {"GBP", 0.85}, {"CHF", 0.95}});
}

}  // namespace

class TestConverterLazyRows : public QObject {
  Q_OBJECT

 private slots:
  void init() { QFile::remove(test::state_file()); }

  void rows_out_of_view_wait_for_it() {
    {
      // A row measured under another style sheet lends its height to no row of the window.
      QWidget other;
      other.setStyleSheet(QStringLiteral("QLineEdit { min-height: 90px; }"));
      CurrencyRow tall(QStringLiteral("USD"), QStringLiteral("1"), {}, &other);
      QVERIFY(tall.sizeHint().height() > 100);
    }
    write_long_list();
    MainWindow w(std::nullopt, nullptr);
    w.resize(700, 800);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    settle();
    QCOMPARE(w.rows.size(), kRows);
    QScrollArea* area = scroll_area_of(w.rows.first());
    QVERIFY(area);

    int built = 0;
    for (const CurrencyRow* row : w.rows) {
      // Every row in view shows its parts; a built row and a waiting one are equally tall.
      if (in_view(row, area)) QVERIFY(row->is_built());
      built += row->is_built() ? 1 : 0;
    }
    QVERIFY2(built >= 3 && built < 20, QByteArray::number(built));
    QVERIFY(!w.rows.last()->is_built());
    // The first row below the view is ready too (it is built once the window has shown), so Tab
    // finds it built.
    const auto below = std::find_if(w.rows.cbegin(), w.rows.cend(),
                                    [&](const CurrencyRow* row) { return !in_view(row, area) && row->y() > 0; });
    QVERIFY(below != w.rows.cend());
    QVERIFY((*below)->is_built());
    for (const CurrencyRow* row : w.rows) QCOMPARE(row->height(), w.rows.first()->height());
    QCOMPARE(area->widget()->height(), w.rows.last()->geometry().bottom() + 1);

    // The saved list is every row as stored (the line break folded), none of them built for it.
    w._save_state();
    const ordered_json saved = test::read_state()["rows"];
    QCOMPARE(static_cast<int>(saved.size()), kRows);
    for (int i = 0; i < kRows; ++i) {
      QCOMPARE(QString::fromStdString(saved[i]["code"].get<std::string>()), row_code(i));
      QCOMPARE(QString::fromStdString(saved[i]["amount"].get<std::string>()), shown_amount(i));
    }
    QCOMPARE(w.rows[70]->amount_text(), QStringLiteral("7 0"));
    QVERIFY(!w.rows[70]->is_built());

    // A conversion from the active row reaches the rows out of view.
    w._on_rates_updated(snapshot());
    QCOMPARE(w.active_row, w.rows[3]);  // GBP 4
    const QString yen = format_amount(4 / 0.85 * 162.3, w.settings.decimal_places);
    QCOMPARE(w.rows[72]->amount_text(), yen);
    QVERIFY(!w.rows[72]->is_built());

    // Scrolled to the end: the rows there are built, with what they held while waiting.
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    settle();
    CurrencyRow* last = w.rows.last();
    QVERIFY(in_view(last, area));
    QVERIFY(last->is_built());
    QVERIFY(w.rows[72]->is_built());
    QCOMPARE(w.rows[72]->amount_edit()->text(), yen);
    QCOMPARE(w.rows[72]->code_label()->text(), QStringLiteral("JPY"));
    QVERIFY(w.rows[72]->remove_button()->isVisible());
    QVERIFY(!w.rows[72]->flag_label()->pixmap().isNull());
    QCOMPARE(w.rows[72]->amount_edit()->cursorPosition(), 0);
    for (const CurrencyRow* row : w.rows) QCOMPARE(row->height(), w.rows.first()->height());
  }

  void asking_for_a_part_builds_the_row() {
    CurrencyRow row("EUR", "1\n2", {{"EUR", "Euro"}});
    QVERIFY(!row.is_built());
    row.set_language_tooltips([](const QString& key) { return key.toUpper(); });
    row.set_amount_text(QStringLiteral("3\r\n4"));
    row.set_active(true);
    QCOMPARE(row.code(), QStringLiteral("EUR"));
    QCOMPARE(row.amount_text(), QStringLiteral("3 4"));
    QVERIFY(!row.is_built());
    // What was set before is what the parts show.
    QCOMPARE(row.remove_button()->toolTip(), QStringLiteral("REMOVE_ROW"));
    QVERIFY(row.is_built());
    QCOMPARE(row.amount_edit()->text(), QStringLiteral("3 4"));
    QCOMPARE(row.handle_button()->toolTip(), QStringLiteral("DRAG_SORT"));
    QCOMPARE(row.currency_combo()->toolTip(), QStringLiteral("CHANGE_CURRENCY"));
    QVERIFY(row.amount_edit()->styleSheet().contains(CurrencyRow::ACTIVE_PALETTE.amount_background));
    QCOMPARE(row.name_label()->full_text(), QStringLiteral("Euro"));
  }

  void tab_goes_through_rows_in_their_order() {
    // Rows built in any order are in Tab's chain in the list's order, each right after the one before.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* before = new QPushButton(QStringLiteral("before"), &window);
    layout->addWidget(before);
    QList<CurrencyRow*> rows;
    for (int i = 0; i < 4; ++i) {
      rows.append(new CurrencyRow(row_code(i), QStringLiteral("1"), {}, &window));
      layout->addWidget(rows.last());
    }
    auto* after = new QPushButton(QStringLiteral("after"), &window);
    layout->addWidget(after);
    for (int i : {2, 0, 3, 1}) rows[i]->amount_edit();

    QList<QWidget*> expected{before};
    for (const CurrencyRow* row : rows)
      expected << row->handle_button() << row->currency_combo()->open_button() << row->amount_edit()
               << row->remove_button();
    expected << after;
    QList<QWidget*> chain;
    for (QWidget* w = window.nextInFocusChain(); w != &window; w = w->nextInFocusChain()) {
      if (w->focusPolicy() & Qt::TabFocus) chain.append(w);
    }
    QCOMPARE(chain, expected);
  }
};

QTEST_MAIN(TestConverterLazyRows)
#include "tst_converter_lazy_rows.moc"
