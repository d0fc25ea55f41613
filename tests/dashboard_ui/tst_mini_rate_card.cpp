/*
 * Drives the small currency card as a user would: by typing amounts, moving the focus and
 * answering its currency dialog. One row is the base, and the others are computed from its amount
 * through rates per euro; typing in a row or focusing it makes it the base. Each check reads the
 * whole card as a list of "code=amount" texts. The dialog never opens a loop of its own, because a
 * scoped hook answers it and is gone again at the end of its block.
 */
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "common/translations.h"
#include "dashboard_ui/mini_rate_card.h"
#include "ui/dialog_runner.h"
#include "ui/searchable_picker.h"

using namespace varnok;

namespace {

// Rates are units per euro. JPY is left out on purpose of the tests below: a row without a rate
// keeps its text while the others change.
ExchangeSnapshot snapshot() {
  ExchangeSnapshot s;
  s.eur_rates.set("EUR", 1.0);
  s.eur_rates.set("CNY", 7.8);
  s.eur_rates.set("USD", 1.08);
  return s;
}

QStringList texts(const MiniRateCard& card) {
  QStringList out;
  for (const MiniRow* row : card.rows()) out << row->code + u'=' + row->amount_edit->text();
  return out;
}

// Answers the currency dialog: picks `codes` line by line and presses OK (or Cancel).
DialogHooks answer_currency_dialog(QStringList codes, bool ok, int* picker_count = nullptr,
                                   QStringList* shown = nullptr) {
  DialogHooks hooks;
  // Runs in place of the dialog's own loop. The two pointers are written from here, so what they
  // point to must live as long as the hooks; the codes are copied.
  hooks.exec = [codes, ok, picker_count, shown](QDialog* dialog) {
    auto* d = qobject_cast<CurrencyConfigDialog*>(dialog);
    if (!d) return int(QDialog::Rejected);
    if (picker_count) *picker_count = static_cast<int>(d->pickers().size());
    for (int i = 0; i < d->pickers().size(); ++i) {
      SearchableCurrencyPicker* picker = d->pickers().at(i);
      if (shown) *shown << picker->currentData().value_or(QString());
      // Pickers beyond the end of `codes` keep their choice, so an empty list means pressing OK on
      // the dialog as it opened.
      if (i < codes.size()) picker->setCurrentIndex(picker->findData(codes.at(i)));
    }
    if (!ok) return int(QDialog::Rejected);
    // Goes through the real button, so the dialog sets its result the way it does for a user.
    d->ok_button()->click();
    return d->result();
  };
  return hooks;
}

}  // namespace

class TestMiniRateCard : public QObject {
  Q_OBJECT

 private slots:
  void starts_with_the_default_rows() {
    MiniRateCard card;
    QCOMPARE(card.objectName(), QStringLiteral("RowsCard"));
    QCOMPARE(card.property("widget_id").toString(), QStringLiteral("mini_rate"));
    QCOMPARE(texts(card), (QStringList{"USD=1", "CNY=1", "EUR=1", "JPY=1"}));
    QVERIFY(card.rows().first()->is_active());
    QCOMPARE(card.title_label()->text(), QString());
    // Before any translator is set the title is empty, while the gear already has its Chinese
    // tooltip.
    QCOMPARE(card.gear_button()->toolTip(), QStringLiteral("配置货币"));
    const Translator es = [](const QString& key) { return translate("es", key); };
    card.set_translations(es, "es");
    QCOMPARE(card.title_label()->text(), QStringLiteral("Tipos mini"));
    QCOMPARE(card.gear_button()->toolTip(), QStringLiteral("Configurar divisas"));
  }

  void converts_from_the_first_row() {
    MiniRateCard card;
    // CNY and EUR are given no amount and start at "1".
    card.set_currencies({"USD", "CNY", "EUR", "JPY"}, QMap<QString, QString>{{"USD", "100"}, {"JPY", "1"}});
    QCOMPARE(texts(card), (QStringList{"USD=100", "CNY=1", "EUR=1", "JPY=1"}));  // no snapshot yet
    card.set_decimal_places(2);
    QList<QSignalSpy*> spies;
    for (MiniRow* row : card.rows()) {
      // Writing a converted amount must fire neither signal. If it did, the write would look like
      // typing and make the converted row the new base.
      spies << new QSignalSpy(row, &MiniRow::amount_edited);
      spies << new QSignalSpy(row->amount_edit, &QLineEdit::textChanged);
    }
    card.set_snapshot(snapshot());
    // 100 USD / 1.08 = 92.59 EUR, and 92.5926 * 7.8 = 722.22 CNY.
    QCOMPARE(texts(card), (QStringList{"USD=100", "CNY=722.22", "EUR=92.59", "JPY=1"}));
    for (QSignalSpy* spy : spies) QCOMPARE(spy->count(), 0);
    qDeleteAll(spies);

    card.set_decimal_places(0);
    // Zero places still shows one decimal, 722.2 and not 722.
    QCOMPARE(texts(card), (QStringList{"USD=100", "CNY=722.2", "EUR=92.6", "JPY=1"}));
  }

  void typing_rebases_and_bad_text_changes_nothing() {
    MiniRateCard card;
    card.set_decimal_places(2);
    card.set_snapshot(snapshot());
    MiniRow* eur = card.rows().at(2);
    QSignalSpy edited(eur, &MiniRow::amount_edited);
    eur->amount_edit->clear();
    QTest::keyClicks(eur->amount_edit, "1,000");
    // Each of the five key presses counts as an edit, so the card also converts from half-typed
    // text such as "1,0".
    QCOMPARE(edited.count(), 5);
    QCOMPARE(card.get_active_index(), 2);
    QVERIFY(eur->is_active());
    QVERIFY(!card.rows().first()->is_active());
    // 1,000 EUR gives 1,000 * 1.08 = 1,080 USD and 7,800 CNY. The typed row keeps its text as
    // entered, because formatting it would disturb the typing.
    QCOMPARE(texts(card), (QStringList{"USD=1,080.00", "CNY=7,800.00", "EUR=1,000", "JPY=1"}));
    QTest::keyClicks(eur->amount_edit, "x");
    // Text that is no number leaves the last good amounts in the other rows; emptying the field
    // below does the same.
    QCOMPARE(texts(card), (QStringList{"USD=1,080.00", "CNY=7,800.00", "EUR=1,000x", "JPY=1"}));
    eur->amount_edit->selectAll();
    QTest::keyClick(eur->amount_edit, Qt::Key_Delete);
    QCOMPARE(texts(card), (QStringList{"USD=1,080.00", "CNY=7,800.00", "EUR=", "JPY=1"}));
  }

  void focus_makes_a_row_the_base() {
    QWidget window;
    auto* card = new MiniRateCard(&window);
    // 108 USD / 1.08 = 100 EUR, which is 780 CNY.
    card->set_currencies({"USD", "CNY", "EUR"}, QMap<QString, QString>{{"USD", "108"}});
    card->set_snapshot(snapshot());
    QCOMPARE(texts(*card), (QStringList{"USD=108", "CNY=780.00", "EUR=100.00"}));
    window.show();
    window.activateWindow();
    // Focus only reaches a field in an active window, so the wait has to come before setFocus.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    MiniRow* third = card->rows().at(2);
    third->amount_edit->setText("10");  // programmatic: no re-base yet
    QCOMPARE(card->get_active_index(), 0);
    third->amount_edit->setFocus();
    QTRY_COMPARE(card->get_active_index(), 2);
    // The base amount is taken from what the field holds when it gets the focus: 10 EUR is 10.80
    // USD and 78.00 CNY.
    QCOMPARE(texts(*card), (QStringList{"USD=10.80", "CNY=78.00", "EUR=10"}));
  }

  // A row puts back whatever blocking it found instead of simply unblocking, so a caller that has
  // silenced the field stays in control of it.
  void set_amount_restores_the_previous_blocking() {
    MiniRow row("USD", "1");
    row.amount_edit->blockSignals(true);
    row.set_amount("2");
    QVERIFY(row.amount_edit->signalsBlocked());
    row.amount_edit->blockSignals(false);
    row.set_amount("3");
    QVERIFY(!row.amount_edit->signalsBlocked());
    QCOMPARE(row.amount_edit->text(), QStringLiteral("3"));
  }

  void amounts_keep_one_line() {
    MiniRow row("USD", "1");
    row.amount_edit->setText(QStringLiteral("1,000\n"));
    QCOMPARE(row.amount_edit->text(), QStringLiteral("1,000"));
    row.amount_edit->setText(QStringLiteral("12\r\n5"));
    // A break inside the text becomes a single space, even when it is the two characters of a
    // Windows line end; one at the end is dropped.
    QCOMPARE(row.amount_edit->text(), QStringLiteral("12 5"));
  }

  void set_currencies_keeps_four_and_drops_empty() {
    MiniRateCard card;
    card.set_currencies({"USD", "", "EUR", "JPY", "GBP"});
    // The list is cut to four before empty codes are removed, so GBP in fifth place does not move
    // up into the gap.
    QCOMPARE(texts(card), (QStringList{"USD=1", "EUR=1", "JPY=1"}));
    QCOMPARE(card.get_active_index(), 0);
    card.set_currencies({});
    QVERIFY(card.rows().isEmpty());
    // The active index is 0 even when there are no rows, so the row list must be checked before it
    // is used as an index.
    QCOMPARE(card.get_active_index(), 0);
    QVERIFY(card.get_amounts().isEmpty());
    // A repeated code: the later row's text wins.
    card.set_currencies({"USD", "USD"});
    card.rows().at(1)->set_amount("7");
    QCOMPARE(card.get_amounts(), (QMap<QString, QString>{{"USD", "7"}}));
  }

  void dialog_choice_rebuilds_and_keeps_amounts() {
    MiniRateCard card;
    card.set_currencies({"USD", "CNY", "EUR", "JPY"}, QMap<QString, QString>{{"CNY", "50"}});
    QSignalSpy changed(&card, &MiniRateCard::currencies_changed);
    int pickers = 0;
    {
      // The second USD is dropped and three codes remain. Amounts are carried over by code: CNY
      // keeps 50, and GBP, being new, starts at 1.
      const ScopedDialogHooks hooks(answer_currency_dialog({"USD", "CNY", "USD", "GBP"}, true, &pickers));
      card.gear_button()->click();
    }
    QCOMPARE(pickers, 4);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().first().toStringList(), (QStringList{"USD", "CNY", "GBP"}));
    QCOMPARE(texts(card), (QStringList{"USD=1", "CNY=50", "GBP=1"}));
    {
      const ScopedDialogHooks hooks(answer_currency_dialog({}, true, &pickers));
      card.gear_button()->click();
    }
    // The dialog opens with one picker for each current currency, now three.
    QCOMPARE(pickers, 3);
    // Pressing OK sends the signal even when nothing was changed.
    QCOMPARE(changed.count(), 2);
    // Cancel changes nothing.
    {
      const ScopedDialogHooks hooks(answer_currency_dialog({"EUR", "EUR", "EUR"}, false));
      card.gear_button()->click();
    }
    QCOMPARE(changed.count(), 2);
    QCOMPARE(texts(card), (QStringList{"USD=1", "CNY=50", "GBP=1"}));
  }

  void unlisted_currency_stays_in_the_dialog() {
    MiniRateCard card;
    card.set_currencies({"VND", "USD"});
    QStringList shown;
    QSignalSpy changed(&card, &MiniRateCard::currencies_changed);
    {
      const ScopedDialogHooks hooks(answer_currency_dialog({}, true, nullptr, &shown));
      card.gear_button()->click();
    }
    // The picker must offer a currency it was opened with even if its own list lacks it, or
    // pressing OK would quietly replace VND.
    QCOMPARE(shown, (QStringList{"VND", "USD"}));
    QCOMPARE(changed.first().first().toStringList(), (QStringList{"VND", "USD"}));
  }

  void dialog_texts_follow_the_language() {
    CurrencyConfigDialog en({"USD"}, "en");
    QCOMPARE(en.windowTitle(), QStringLiteral("Configure Currencies"));
    QCOMPARE(en.ok_button()->text(), QStringLiteral("OK"));
    CurrencyConfigDialog zh({"USD", "CNY", "EUR", "JPY", "GBP"}, "zh");
    QCOMPARE(zh.windowTitle(), QStringLiteral("配置汇率货币"));
    // The dialog holds to the limit of four as well, though it was given five.
    QCOMPARE(zh.pickers().size(), 4);
    QStringList labels;
    for (const QLabel* label : zh.findChildren<QLabel*>()) labels << label->text();
    QVERIFY(labels.contains("选择最多 4 种货币显示在仪表盘"));
    QVERIFY(labels.contains("#4"));
  }
};

QTEST_MAIN(TestMiniRateCard)
#include "tst_mini_rate_card.moc"
