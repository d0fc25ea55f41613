/*
 * Tests a searchable drop-down made of two parts: FilterListPopup, a search field over a list
 * whose rows are hidden as the text changes, and SearchableOptionPicker, which opens that popup
 * and keeps the chosen option. A click or Enter in the list makes the pick; the picker then
 * updates its display, sends currentIndexChanged if the choice is a new one, and the popup closes.
 * SearchableCurrencyPicker is such a picker filled with currencies. The popup's outside-press
 * filter and its deletion are deferred, so tests call settle() before they press outside or check
 * that a popup is gone.
 */
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QScreen>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

#include "ui/searchable_picker.h"

using namespace varnok;

namespace {

// One solid colour lets a test recognise an image from a single pixel, even after it was scaled.
QPixmap swatch(Qt::GlobalColor colour) {
  QPixmap pm(40, 30);
  pm.fill(colour);
  return pm;
}

// Tests use the positions as indexes: USD 0, AUD 1, EUR 2, NEU 3, SEK 4. EUR is the one without an
// image.
QList<PickerOption> sample_options() {
  return {{"USD", "USD  US Dollar", swatch(Qt::blue)},
          {"AUD", "AUD  Australian Dollar", swatch(Qt::red)},
          {"EUR", "EUR  Euro", std::nullopt},
          {"NEU", "NEU  Neutral", swatch(Qt::green)},
          {"SEK", "SEK  Swedish Krona", swatch(Qt::yellow)}};
}

// Filtering hides rows instead of removing them, so the list's count() says nothing about matches;
// isHidden() has to be asked row by row.
QStringList visible_codes(FilterListPopup* popup) {
  QStringList out;
  for (int i = 0; i < popup->list_widget()->count(); ++i) {
    auto* item = popup->list_widget()->item(i);
    if (!item->isHidden()) out << item->data(Qt::UserRole).toString();
  }
  return out;
}

// Finds hidden rows too, and gives nullptr when no row has the code.
QListWidgetItem* item_for(FilterListPopup* popup, const QString& code) {
  for (int i = 0; i < popup->list_widget()->count(); ++i) {
    auto* item = popup->list_widget()->item(i);
    if (item->data(Qt::UserRole).toString() == code) return item;
  }
  return nullptr;
}

void click_item(FilterListPopup* popup, const QString& code) {
  QListWidget* list = popup->list_widget();
  QListWidgetItem* item = item_for(popup, code);
  // A failed QVERIFY returns from this helper only; the calling test runs on and fails at its own
  // later checks.
  QVERIFY(item);
  // visualItemRect() is in viewport coordinates, so a row scrolled out of sight would put the
  // click outside the viewport. The viewport, not the list itself, is what receives an item view's
  // mouse events.
  list->scrollToItem(item);
  const QPoint pos = list->visualItemRect(item).center();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, pos);
}

// Lets the popup's deferred outside-press filter install and closed popups be deleted.
void settle() {
  QCoreApplication::processEvents();
  // processEvents() can leave DeferredDelete events in the queue, so they are sent explicitly;
  // without this a QPointer to a closed popup might still be set.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

}  // namespace

// Qt Test runs the private slots in order of declaration, and a slot ending in _data supplies the
// rows for the slot it is named after.
class TestSearchablePicker : public QObject {
  Q_OBJECT

 private slots:
  void filtering_data();
  void filtering();
  void clear_button_restores_every_row();
  void entries_show_labels_codes_and_icons();
  void set_options_sends_nothing();
  void combo_calls_data();
  void combo_calls();
  void set_current_index_bounds();
  void pick_reports_once();
  void pick_by_keyboard();
  void picking_current_sends_nothing();
  void blocked_pick_changes_look_only();
  void stale_pick_after_options_change();
  void popup_not_opened_without_options();
  void reopening_replaces_popup();
  void placement_data();
  void placement();
  void escape_closes_without_pick_data();
  void escape_closes_without_pick();
  void outside_press_closes();
  void wide_look_image();
  void compact_look();
  void currency_picker_preset();
  void select_currency_adds_an_unlisted_code();
  void image_source_draws_on_first_open();
  void image_source_in_the_wide_look();
  void first_open_of_a_row_picker_by_keyboard();
};

// The search is a case-insensitive substring match over the row's text, with blanks cut from both
// ends of the needle. "  eu  " becomes "eu" and finds both EUR and NEU.
void TestSearchablePicker::filtering_data() {
  QTest::addColumn<QString>("needle");
  QTest::addColumn<QStringList>("expected");
  QTest::newRow("code lower case") << "usd" << QStringList{"USD"};
  QTest::newRow("label word") << "dollar" << QStringList{"USD", "AUD"};
  QTest::newRow("blanks around") << "  eu  " << QStringList{"EUR", "NEU"};
  QTest::newRow("upper case label") << "KRONA" << QStringList{"SEK"};
  QTest::newRow("inside a word") << "utral" << QStringList{"NEU"};
  // Trimmed, this needle is empty, and an empty needle matches every row.
  QTest::newRow("blanks only") << "   " << QStringList{"USD", "AUD", "EUR", "NEU", "SEK"};
  QTest::newRow("no match") << "zzz" << QStringList{};
  // The needle is one phrase, not a set of words: the row reads "USD  US Dollar", which has no
  // "usd dollar" in it.
  QTest::newRow("inner blanks kept") << "usd dollar" << QStringList{};
}

void TestSearchablePicker::filtering() {
  QFETCH(QString, needle);
  QFETCH(QStringList, expected);
  FilterListPopup popup;
  popup.set_entries(sample_options());
  QTest::keyClicks(popup.search_edit(), needle);
  QCOMPARE(visible_codes(&popup), expected);
}

void TestSearchablePicker::clear_button_restores_every_row() {
  FilterListPopup popup;
  popup.set_entries(sample_options());
  popup.show();
  QTest::keyClicks(popup.search_edit(), "dollar");
  QCOMPARE(visible_codes(&popup).size(), 2);
  // The clear button is a QToolButton that QLineEdit creates as its own child, which is why it is
  // looked up by type.
  auto* clear_button = popup.search_edit()->findChild<QToolButton*>();
  QVERIFY(clear_button);
  QTest::mouseClick(clear_button, Qt::LeftButton);
  QCOMPARE(popup.search_edit()->text(), QString());
  QCOMPARE(visible_codes(&popup), (QStringList{"USD", "AUD", "EUR", "NEU", "SEK"}));

  // Refilling empties the search field and shows everything again.
  popup.search_edit()->setText("sek");
  popup.set_entries(sample_options());
  QCOMPARE(popup.search_edit()->text(), QString());
  QCOMPARE(visible_codes(&popup).size(), 5);
}

void TestSearchablePicker::entries_show_labels_codes_and_icons() {
  FilterListPopup popup;
  QList<PickerOption> entries = sample_options();
  // A null QPixmap inside the optional has to look the same as no image at all: the row gets a
  // null icon.
  entries.append({"", "(none)", QPixmap()});
  popup.set_entries(entries);
  QListWidget* list = popup.list_widget();
  QCOMPARE(list->count(), 6);
  QCOMPARE(list->item(0)->text(), QString("USD  US Dollar"));
  QVERIFY(!list->item(0)->icon().isNull());
  QVERIFY(list->item(2)->icon().isNull());
  QVERIFY(list->item(5)->icon().isNull());
  // Filling the list makes no row selected or current, so the popup doesn't mark the picker's
  // present choice by itself.
  QVERIFY(list->selectedItems().isEmpty());
  QVERIFY(!list->currentItem());

  // An option whose code is empty text is still picked.
  popup.show();
  QSignalSpy spy(&popup, &FilterListPopup::picked);
  click_item(&popup, "");
  QCOMPARE(spy.count(), 1);
  QCOMPARE(spy.at(0).at(0).toString(), QString());
}

// Filling, refilling and clearing are silent; only later changes of the choice are reported. The
// spy therefore has to stay at 0 through the whole test.
void TestSearchablePicker::set_options_sends_nothing() {
  SearchableOptionPicker picker;
  QSignalSpy spy(&picker, &SearchableOptionPicker::currentIndexChanged);
  picker.set_options(sample_options(), QString("EUR"));
  QCOMPARE(picker.currentData(), std::optional<QString>("EUR"));
  // A wanted code that isn't among the options falls back to the first one, and so does asking for
  // none.
  picker.set_options(sample_options(), QString("XXX"));
  QCOMPARE(picker.currentData(), std::optional<QString>("USD"));
  picker.set_options(sample_options(), std::nullopt);
  QCOMPARE(picker.currentData(), std::optional<QString>("USD"));
  // Pairs: options without images.
  picker.set_options({{"a", "Alpha"}, {"b", "Beta"}}, QString("b"));
  QCOMPARE(picker.currentData(), std::optional<QString>("b"));
  QCOMPARE(picker.wide_display()->text(), QString("Beta"));
  QCOMPARE(spy.count(), 0);

  // An emptied picker has three matching signs: no data, a count of 0 and an index of -1.
  picker.clear();
  QCOMPARE(picker.currentData(), std::nullopt);
  QCOMPARE(picker.count(), 0);
  QCOMPARE(picker.currentIndex(), -1);
  QCOMPARE(picker.wide_display()->text(), QString());
  QCOMPARE(spy.count(), 0);
}

// Unlike the popup's search, findData() compares exactly: "USD" gives 0 while "usd" gives -1, as
// do an absent code and a null QVariant.
void TestSearchablePicker::combo_calls_data() {
  QTest::addColumn<QVariant>("value");
  QTest::addColumn<int>("index");
  QTest::newRow("first") << QVariant("USD") << 0;
  QTest::newRow("last") << QVariant("SEK") << 4;
  QTest::newRow("absent") << QVariant("GBP") << -1;
  QTest::newRow("case matters") << QVariant("usd") << -1;
  QTest::newRow("null") << QVariant() << -1;
}

void TestSearchablePicker::combo_calls() {
  QFETCH(QVariant, value);
  QFETCH(int, index);
  SearchableOptionPicker picker;
  picker.set_options(sample_options());
  QCOMPARE(picker.count(), 5);
  QCOMPARE(picker.findData(value), index);
}

void TestSearchablePicker::set_current_index_bounds() {
  SearchableOptionPicker picker;
  picker.set_options(sample_options(), QString("AUD"));
  QSignalSpy spy(&picker, &SearchableOptionPicker::currentIndexChanged);
  // Indexes outside 0 to count() - 1 are ignored, here -1 and 5, so AUD stays chosen at index 1.
  picker.setCurrentIndex(-1);
  picker.setCurrentIndex(picker.count());
  QCOMPARE(picker.currentIndex(), 1);
  // Setting the index it already has is no change and sends nothing.
  picker.setCurrentIndex(1);
  QCOMPARE(spy.count(), 0);
  picker.setCurrentIndex(3);
  QCOMPARE(spy.count(), 1);
  QCOMPARE(spy.at(0).at(0).toInt(), 3);
  QCOMPARE(picker.currentData(), std::optional<QString>("NEU"));
  QCOMPARE(picker.wide_display()->text(), QString("NEU  Neutral"));
}

void TestSearchablePicker::pick_reports_once() {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* picker = new SearchableOptionPicker(false, &window);
  layout->addWidget(picker);
  picker->set_options(sample_options(), QString("USD"));
  window.resize(400, 100);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  QSignalSpy spy(picker, &SearchableOptionPicker::currentIndexChanged);

  QTest::mouseClick(picker->open_button(), Qt::LeftButton);
  // A QPointer turns null once its object is deleted, so the check at the end proves that the
  // popup is gone and not merely hidden.
  QPointer<FilterListPopup> popup = picker->popup();
  QVERIFY(popup);
  QVERIFY(popup->isVisible());
  // The popup is a child of the window rather than of the picker, and takes the picker's width.
  QCOMPARE(popup->parentWidget(), &window);
  QCOMPARE(popup->width(), picker->width());
  QVERIFY(picker->width() > 280);
  QVERIFY(popup->search_edit()->hasFocus() || QApplication::focusWidget() == popup->search_edit());
  settle();

  click_item(popup, "SEK");
  // A double click's activation after the first pick must not count again.
  settle();
  QCOMPARE(spy.count(), 1);
  QCOMPARE(spy.at(0).at(0).toInt(), 4);
  QCOMPARE(picker->currentData(), std::optional<QString>("SEK"));
  QCOMPARE(picker->wide_display()->text(), QString("SEK  Swedish Krona"));
  QVERIFY(!popup);
  QVERIFY(!picker->popup());
}

void TestSearchablePicker::pick_by_keyboard() {
  QWidget window;
  auto* picker = new SearchableOptionPicker(true, &window);
  picker->set_options(sample_options(), QString("USD"));
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  // The spy is created after set_options(), and counts only what the keys below cause.
  QSignalSpy spy(picker, &SearchableOptionPicker::currentIndexChanged);
  picker->open_popup();
  FilterListPopup* popup = picker->popup();
  QVERIFY(popup);
  QTest::keyClicks(popup->search_edit(), "krona");
  // Enter and arrows in the search field pick nothing.
  QTest::keyClick(popup->search_edit(), Qt::Key_Down);
  QTest::keyClick(popup->search_edit(), Qt::Key_Return);
  QCOMPARE(spy.count(), 0);
  QVERIFY(picker->popup());

  // Enter picks only while the list has the focus and a current row, so the test sets both. SEK is
  // the row that "krona" left visible.
  popup->list_widget()->setFocus();
  popup->list_widget()->setCurrentItem(item_for(popup, "SEK"));
  QTest::keyClick(popup->list_widget(), Qt::Key_Return);
  settle();
  QCOMPARE(spy.count(), 1);
  QCOMPARE(picker->currentData(), std::optional<QString>("SEK"));
  QVERIFY(!picker->popup());
}

// Picking the option already chosen closes the popup like any other pick, but no change is
// reported.
void TestSearchablePicker::picking_current_sends_nothing() {
  SearchableOptionPicker picker;
  picker.set_options(sample_options(), QString("EUR"));
  picker.show();
  QSignalSpy spy(&picker, &SearchableOptionPicker::currentIndexChanged);
  picker.open_popup();
  QPointer<FilterListPopup> popup = picker.popup();
  click_item(popup, "EUR");
  settle();
  QCOMPARE(spy.count(), 0);
  QVERIFY(!popup);
}

void TestSearchablePicker::blocked_pick_changes_look_only() {
  SearchableOptionPicker picker(true);
  picker.set_options(sample_options(), QString("USD"));
  picker.show();
  QSignalSpy spy(&picker, &SearchableOptionPicker::currentIndexChanged);
  // blockSignals() returns the previous state, as QObject's does: false on the first call, true on
  // the second.
  QCOMPARE(picker.blockSignals(true), false);
  QCOMPARE(picker.blockSignals(true), true);
  picker.open_popup();
  click_item(picker.popup(), "AUD");
  settle();
  // The choice and the display follow the pick even while the signal is held back.
  QCOMPARE(picker.currentData(), std::optional<QString>("AUD"));
  QCOMPARE(picker.compact_display()->text(), QString("AUD  Australian Dollar"));
  QCOMPARE(spy.count(), 0);
  // Only currentIndexChanged is held back.
  QVERIFY(!picker.QObject::signalsBlocked());
  QCOMPARE(picker.blockSignals(false), true);
  // Total count 1 shows that the blocked pick of AUD isn't reported afterwards; only this change
  // to index 0 is.
  picker.setCurrentIndex(0);
  QCOMPARE(spy.count(), 1);
}

void TestSearchablePicker::stale_pick_after_options_change() {
  SearchableOptionPicker picker;
  picker.set_options(sample_options(), QString("USD"));
  picker.show();
  QSignalSpy spy(&picker, &SearchableOptionPicker::currentIndexChanged);
  picker.open_popup();
  QPointer<FilterListPopup> popup = picker.popup();
  // Replacing the options leaves the open popup alone, so a row can be picked whose code the
  // picker no longer has.
  picker.set_options({{"GBP", "GBP  Pound"}, {"JPY", "JPY  Yen"}}, QString("JPY"));
  // The open popup still lists the options it opened with.
  click_item(popup, "NEU");
  settle();
  QCOMPARE(spy.count(), 1);
  // For such a pick the signal carries 0, though currentIndex() is -1 and index 0 now belongs to
  // GBP. A handler has to read currentData() to learn what was picked. With no label to look up,
  // the display shows the bare code.
  QCOMPARE(spy.at(0).at(0).toInt(), 0);
  QCOMPARE(picker.currentData(), std::optional<QString>("NEU"));
  QCOMPARE(picker.currentIndex(), -1);
  QCOMPARE(picker.wide_display()->text(), QString("NEU"));
}

// Both ways to open, the button and a press on the display, do nothing while there are no options.
void TestSearchablePicker::popup_not_opened_without_options() {
  SearchableOptionPicker picker;
  picker.show();
  QTest::mouseClick(picker.open_button(), Qt::LeftButton);
  QVERIFY(!picker.popup());
  QTest::mousePress(picker.wide_display(), Qt::LeftButton);
  QVERIFY(!picker.popup());
  QCOMPARE(picker.currentData(), std::nullopt);
  QCOMPARE(picker.findData("USD"), -1);
}

void TestSearchablePicker::reopening_replaces_popup() {
  SearchableOptionPicker picker(true);
  picker.set_options(sample_options());
  picker.set_search_placeholder("Search");
  picker.show();
  // A press on the display opens the popup just as the button does.
  QTest::mousePress(picker.compact_display(), Qt::LeftButton);
  QPointer<FilterListPopup> first = picker.popup();
  QVERIFY(first);
  QCOMPARE(first->search_edit()->placeholderText(), QString("Search"));
  picker.open_popup();
  QPointer<FilterListPopup> second = picker.popup();
  // Opening again makes a new popup instead of reusing the old one; popup() has to give the new
  // one at once.
  QVERIFY(second && second != first.data());
  QVERIFY(second->isVisible());
  // Before settle() the first popup may be deleted already or just hidden, and either is accepted;
  // after it, only deleted will do.
  QVERIFY(!first || !first->isVisible());
  settle();
  QVERIFY(!first);
  if (second) second->close();
  settle();
  QVERIFY(!picker.popup());
}

// An anchor that would push the popup over an edge of the work area is moved back until the popup
// is flush with that edge. Anchored 5 pixels short of the bottom right corner it ends flush right
// and bottom; at (-50, -50) it lands on the area's top-left.
void TestSearchablePicker::placement_data() {
  QTest::addColumn<QPoint>("offset");  // from the work area's top-left, or its bottom-right when negative
  QTest::addColumn<bool>("from_end");
  QTest::addColumn<int>("expect_x");   // -1: flush right; otherwise offset from the left edge
  QTest::addColumn<int>("expect_y");   // -1: flush bottom
  QTest::newRow("fits") << QPoint(10, 20) << false << 10 << 20;
  QTest::newRow("bottom right corner") << QPoint(-5, -5) << true << -1 << -1;
  QTest::newRow("left of and above the area") << QPoint(-50, -50) << false << 0 << 0;
}

void TestSearchablePicker::placement() {
  QFETCH(QPoint, offset);
  QFETCH(bool, from_end);
  QFETCH(int, expect_x);
  QFETCH(int, expect_y);
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  const QPoint anchor = from_end ? area.bottomRight() + offset : area.topLeft() + offset;
  // On the heap because settle() lets closed popups be deleted; the tests that keep a popup on the
  // stack don't call settle().
  auto* popup = new FilterListPopup();
  popup->set_entries(sample_options());
  popup->popup_at(anchor, 150);
  // The asked width of 150 is below the popup's minimum, so it becomes 200.
  QCOMPARE(popup->width(), 200);
  QVERIFY(popup->list_widget()->minimumHeight() == 280);
  // The frame, not the inner geometry, has to stay within the area, so window decorations count as
  // well.
  const QRect frame = popup->frameGeometry();
  if (expect_x < 0) QCOMPARE(frame.right(), area.right());
  else QCOMPARE(frame.left(), area.left() + expect_x);
  if (expect_y < 0) QCOMPARE(frame.bottom(), area.bottom());
  else QCOMPARE(frame.top(), area.top() + expect_y);
  popup->close();
  settle();
}

void TestSearchablePicker::escape_closes_without_pick_data() {
  QTest::addColumn<bool>("in_list");
  QTest::newRow("search field") << false;
  QTest::newRow("list") << true;
}

void TestSearchablePicker::escape_closes_without_pick() {
  QFETCH(bool, in_list);
  SearchableOptionPicker picker;
  picker.set_options(sample_options());
  picker.show();
  QSignalSpy spy(&picker, &SearchableOptionPicker::currentIndexChanged);
  picker.open_popup();
  QPointer<FilterListPopup> popup = picker.popup();
  // The cast gives both branches a common type; the conditional operator can't derive QWidget*
  // from QListWidget* and QLineEdit*.
  QWidget* target = in_list ? static_cast<QWidget*>(popup->list_widget()) : popup->search_edit();
  // Makes EUR the current row, so that Escape would show up as a pick if it were taken for one:
  // the data has to stay USD.
  if (in_list) popup->list_widget()->setCurrentRow(2);
  QTest::keyClick(target, Qt::Key_Escape);
  settle();
  QVERIFY(!popup);
  QCOMPARE(spy.count(), 0);
  QCOMPARE(picker.currentData(), std::optional<QString>("USD"));
}

void TestSearchablePicker::outside_press_closes() {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* picker = new SearchableOptionPicker(false, &window);
  auto* other = new QPushButton("other", &window);
  layout->addWidget(picker);
  layout->addWidget(other);
  picker->set_options(sample_options());
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  QWidget second_window;
  second_window.resize(100, 100);
  // Kept well to the right of the first window, so the press further down can't fall on the picker
  // or its popup.
  second_window.move(window.geometry().right() + 400, 0);
  second_window.show();

  QSignalSpy spy(picker, &SearchableOptionPicker::currentIndexChanged);
  picker->open_popup();
  QPointer<FilterListPopup> popup = picker->popup();
  // The opening press itself, before the filter is in place, does not close it.
  QTest::mousePress(other, Qt::LeftButton);
  QVERIFY(popup && popup->isVisible());
  settle();
  // A press inside the popup leaves it open.
  QTest::mousePress(popup->search_edit(), Qt::LeftButton);
  QVERIFY(popup && popup->isVisible());
  // A press in another top-level window counts as outside too, not just one in the picker's own
  // window.
  QTest::mousePress(&second_window, Qt::LeftButton, {}, QPoint(50, 50));
  settle();
  QVERIFY(!popup);
  QCOMPARE(spy.count(), 0);
}

void TestSearchablePicker::wide_look_image() {
  SearchableOptionPicker picker;
  // Only the wide look has an image label; the compact look returns nullptr for it, and the wide
  // look returns nullptr for the compact display.
  QVERIFY(picker.image_label());
  QVERIFY(!picker.compact_display());
  picker.set_options({{"a", "A"}, {"b", "B"}});
  // The picker is never shown here, so isVisible() would be false in any case; isHidden() tells
  // whether the label itself was hidden.
  QVERIFY(picker.image_label()->isHidden());
  picker.set_options(sample_options(), QString("USD"));
  QVERIFY(!picker.image_label()->isHidden());
  const QPixmap shown = picker.image_label()->pixmap();
  // The 40x30 swatch is scaled by 0.6 to 24x18, keeping its proportions; (12, 9) is its middle.
  QCOMPARE(shown.size(), QSize(24, 18));
  QCOMPARE(shown.toImage().pixelColor(12, 9), QColor(Qt::blue));
  // An option without an image while others have one: shown, but empty.
  picker.setCurrentIndex(2);
  QVERIFY(!picker.image_label()->isHidden());
  QVERIFY(picker.image_label()->pixmap().isNull());
  picker.clear();
  QVERIFY(picker.image_label()->isHidden());
}

void TestSearchablePicker::compact_look() {
  SearchableOptionPicker picker(true);
  QVERIFY(!picker.image_label());
  QCOMPARE(picker.compact_display()->objectName(), QString("CompactComboDisplay"));
  QCOMPARE(picker.open_button()->objectName(), QString("RowCombo"));
  QCOMPARE(picker.open_button()->size(), QSize(26, 36));
  // Plain text keeps a label that happens to look like markup from being rendered as rich text.
  QCOMPARE(picker.compact_display()->textFormat(), Qt::PlainText);
  picker.set_options(sample_options(), QString("EUR"));
  QCOMPARE(picker.compact_display()->text(), QString("EUR  Euro"));
  QVERIFY(picker.compact_display()->pixmap().isNull());
}

void TestSearchablePicker::currency_picker_preset() {
  SearchableCurrencyPicker picker;
  // The 35 currencies fill indexes 0 to 34. The preset choice is USD at index 1, not the first
  // option, which set_options() would fall back to.
  QCOMPARE(picker.count(), 35);
  QCOMPARE(picker.findData("CNY"), 0);
  QCOMPARE(picker.findData("USD"), 1);
  QCOMPARE(picker.findData("EUR"), 2);
  QCOMPARE(picker.findData("AED"), 18);
  QCOMPARE(picker.findData("ZAR"), 34);
  QCOMPARE(picker.currentData(), std::optional<QString>("USD"));
  QCOMPARE(picker.wide_display()->text(), QString::fromUtf8("USD  美元"));
  QVERIFY(!picker.image_label()->isHidden());
  QVERIFY(!picker.image_label()->pixmap().isNull());

  picker.show();
  picker.open_popup();
  FilterListPopup* popup = picker.popup();
  QVERIFY(popup);
  for (int i = 0; i < popup->list_widget()->count(); ++i)
    QVERIFY2(!popup->list_widget()->item(i)->icon().isNull(), qPrintable(popup->list_widget()->item(i)->text()));
  // setText() filters just as typed keys do, and a currency can be found by its Chinese name as
  // well as by its code.
  popup->search_edit()->setText(QString::fromUtf8("日元"));
  QCOMPARE(visible_codes(popup), QStringList{"JPY"});
  popup->close();
  settle();
}

void TestSearchablePicker::select_currency_adds_an_unlisted_code() {
  SearchableCurrencyPicker picker;
  QSignalSpy spy(&picker, &SearchableOptionPicker::currentIndexChanged);
  picker.select_currency("JPY");
  QCOMPARE(picker.currentData(), std::optional<QString>("JPY"));
  QCOMPARE(picker.count(), 35);
  // A code the list lacks is appended with the code as its label, here at index 35. The second
  // call finds it there and adds no duplicate, so the count stays 36.
  picker.select_currency("VND");
  picker.select_currency("VND");
  QCOMPARE(picker.currentData(), std::optional<QString>("VND"));
  QCOMPARE(picker.count(), 36);
  QCOMPARE(picker.findData("VND"), 35);
  QCOMPARE(picker.wide_display()->text(), QStringLiteral("VND"));
  // A null code changes nothing: VND stays chosen.
  picker.select_currency(QString());
  QCOMPARE(picker.currentData(), std::optional<QString>("VND"));
  // select_currency() is silent even when it adds an option, and it doesn't leave the picker
  // blocked.
  QCOMPARE(spy.count(), 0);
  QVERIFY(!picker.signalsBlocked());
}


void TestSearchablePicker::image_source_draws_on_first_open() {
  // The image source keeps a reference to this list, so the list is declared before the picker and
  // outlives it.
  QStringList asked;
  SearchableOptionPicker picker(true);
  picker.set_image_source([&asked](const QString& code) -> std::optional<QPixmap> {
    asked << code;
    if (code == "EUR") return std::nullopt;
    if (code == "NEU") return QPixmap();  // a drawing that failed
    return swatch(Qt::cyan);
  });
  QList<PickerOption> options = {{"USD", "USD  US Dollar", std::nullopt},
                                 {"AUD", "AUD  Australian Dollar", swatch(Qt::red)},
                                 {"EUR", "EUR  Euro", std::nullopt},
                                 {"NEU", "NEU  Neutral", std::nullopt}};
  picker.set_options(options, QString("USD"));
  // Even moving the choice to an option without an image doesn't call the source in the compact
  // look.
  picker.setCurrentIndex(2);
  // The closed compact look shows no image: nothing is drawn until the list opens.
  QVERIFY(asked.isEmpty());
  QVERIFY(!picker.options().at(0).image);

  picker.show();
  picker.open_popup();
  FilterListPopup* popup = picker.popup();
  QVERIFY(popup);
  // Only options without their own image are asked for, each once.
  QCOMPARE(asked, (QStringList{"USD", "EUR", "NEU"}));
  QListWidget* list = popup->list_widget();
  QCOMPARE(list->item(0)->icon().pixmap(QSize(40, 30)).toImage().pixelColor(5, 5), QColor(Qt::cyan));
  QCOMPARE(list->item(1)->icon().pixmap(QSize(40, 30)).toImage().pixelColor(5, 5), QColor(Qt::red));
  // An absent image and a failed drawing end alike: the row is listed with a null icon.
  QVERIFY(list->item(2)->icon().isNull());
  QVERIFY(list->item(3)->icon().isNull());
  // The options themselves stay as given.
  QVERIFY(!picker.options().at(0).image);
  popup->close();
  settle();
}

void TestSearchablePicker::image_source_in_the_wide_look() {
  QStringList asked;
  SearchableOptionPicker picker;
  const auto source = [&asked](const QString& code) -> std::optional<QPixmap> {
    asked << code;
    if (code == "b") return std::nullopt;
    return swatch(Qt::blue);
  };
  picker.set_options({{"b", "B"}, {"c", "C"}, {"d", "D"}}, QString("c"));
  QVERIFY(picker.image_label()->isHidden());
  picker.set_image_source(source);
  // The image label shows once any option has an image: asked as far as the first one.
  QVERIFY(!picker.image_label()->isHidden());
  QCOMPARE(picker.image_label()->pixmap().toImage().pixelColor(12, 9), QColor(Qt::blue));
  // b answers with no image and c with one, so the search ends at c and d is never asked.
  QVERIFY(!asked.contains("d"));
  picker.setCurrentIndex(0);
  QVERIFY(!picker.image_label()->isHidden());
  // The label stays in place for b, which has no image, because c has one; only its pixmap is
  // emptied.
  QVERIFY(picker.image_label()->pixmap().isNull());
  // A source with no image for any option hides the label, as options without images do.
  picker.set_image_source([](const QString&) -> std::optional<QPixmap> { return std::nullopt; });
  QVERIFY(picker.image_label()->isHidden());
}

void TestSearchablePicker::first_open_of_a_row_picker_by_keyboard() {
  // A fresh currency picker, as a converter row holds it: flags and search on the first open.
  QWidget window;
  auto* picker = new SearchableCurrencyPicker(true, &window);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  QSignalSpy spy(picker, &SearchableOptionPicker::currentIndexChanged);
  picker->open_popup();
  FilterListPopup* popup = picker->popup();
  QVERIFY(popup);
  // Nothing is filtered out or left to load later: the first open lists all the options.
  QCOMPARE(popup->list_widget()->count(), picker->count());
  QVERIFY(!item_for(popup, "JPY")->icon().isNull());
  QTest::keyClicks(popup->search_edit(), "jp");
  QCOMPARE(visible_codes(popup), QStringList{"JPY"});
  // Even with JPY as the only row left, Enter in the search field doesn't pick it; the list needs
  // the focus first.
  QTest::keyClick(popup->search_edit(), Qt::Key_Return);
  QCOMPARE(spy.count(), 0);
  popup->list_widget()->setFocus();
  popup->list_widget()->setCurrentItem(item_for(popup, "JPY"));
  QTest::keyClick(popup->list_widget(), Qt::Key_Return);
  settle();
  QCOMPARE(spy.count(), 1);
  QCOMPARE(picker->currentData(), std::optional<QString>("JPY"));
  QCOMPARE(picker->compact_display()->text(), QString::fromUtf8("JPY  日元"));
}

QTEST_MAIN(TestSearchablePicker)
#include "tst_searchable_picker.moc"
