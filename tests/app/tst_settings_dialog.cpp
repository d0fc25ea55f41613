/*
 * Tests the settings dialog alone, without a main window. make_dialog() builds it from an Options
 * value, the test works its widgets, and signal spies catch what the dialog would tell the window:
 * a save, a preview or a request to add or remove something. Where the window's answer matters, a
 * lambda connected to the signal or a direct call to set_settings_values() stands in for it. Most
 * dialogs here are never shown, which is why the tests ask isHidden() about single widgets.
 */
#include "app/settings_dialog.h"

#include "common/constants.h"
#include "app/hotkeys.h"
#include "ui/searchable_picker.h"
#include "app/wise_token_panel.h"
#include "app/wise_token_store.h"
#include "common/world_clock.h"
#include "app/world_clock_page.h"
#include "assistant_ui/ai_settings_panel.h"
#include "common/shell_notices.h"
#include "ui/dialog_runner.h"

#include <QCheckBox>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

#include <memory>

using namespace varnok;

namespace {

// The language is captured by value, so the translator stays valid after the caller's string is
// gone.
Translator translator_for(const QString& lang) {
  return [lang](const QString& key) { return translate(lang, key); };
}

// The defaults describe a plain dialog in English with a disabled hotkey and no token. A test
// changes only the fields it is about, so a new field needs a default that leaves the other tests
// as they are.
struct Options {
  QMap<QString, QString> catalog = {{"CNY", "Chinese Yuan"}, {"EUR", "Euro"}, {"USD", "US Dollar"}};
  QSet<QString> added = {"USD"};
  bool startup = false;
  bool tray = true;
  QString lang = "en";
  qint64 minutes = 1;
  QString source = "open_er";
  bool hotkey_enabled = false;
  QString hotkey = "F8";
  bool token_saved = false;
  bool token_env = false;
  // Optional, because the dialog tells a given list from none. An empty list has a meaning of its
  // own at creation, see no_cities_lists_every_preset().
  std::optional<QList<QString>> cities = QList<QString>{"london", "tokyo"};
  bool use_12h = false;
  int decimals = 1;
  QString settlement = "USD";
  std::optional<QMap<QString, bool>> visibility;
  std::optional<ordered_json> ai;
  AISettingsSaver saver;
  QWidget* parent = nullptr;
};

// The single place that maps Options to the dialog's arguments. The unique_ptr owns the dialog
// even when a parent is set; tests with a parent therefore detach the dialog at their end.
std::unique_ptr<SettingsDialog> make_dialog(const Options& o = {}) {
  return std::make_unique<SettingsDialog>(
      SettingsDialogOptions{.catalog = o.catalog,
                            .added_codes = o.added,
                            .values = {.launch_on_startup = o.startup,
                                       .minimize_to_tray_on_close = o.tray,
                                       .language_code = o.lang,
                                       .refresh_interval_minutes = o.minutes,
                                       .rate_source_id = o.source,
                                       .decimal_places = o.decimals,
                                       .settlement_currency = o.settlement,
                                       .hotkey_enabled = o.hotkey_enabled,
                                       .hotkey_text = o.hotkey,
                                       .wise_token_saved = o.token_saved,
                                       .wise_token_from_env = o.token_env,
                                       .dashboard_visibility = o.visibility},
                            .translator = translator_for(o.lang),
                            .clock_city_ids = o.cities,
                            .use_12h = o.use_12h,
                            .ai_settings = o.ai,
                            .ai_settings_saver = o.saver},
      o.parent);
}

// What a user's pick in a picker does.
void pick(SearchableOptionPicker* picker, const QString& code) {
  // A code that isn't offered gives a negative index; then the check fails and the picker keeps
  // its selection.
  const int index = picker->findData(code);
  QVERIFY2(index >= 0, qPrintable(code));
  picker->setCurrentIndex(index);
}

// The values of one save_requested emission.
struct Saved {
  bool startup, tray;
  QString lang;
  int minutes;
  QString source;
  int decimals;
  QString settlement;
  bool use_12h, hotkey_enabled;
  QString hotkey;
  QMap<QString, bool> visibility;
};
// Reads the emission with the given number, the first by default. A wrong number of arguments ends
// the whole run, since nothing read after that would mean anything.
Saved saved_at(const QSignalSpy& spy, int i = 0) {
  const QList<QVariant>& args = spy.at(i);
  if (args.size() != 1) qFatal("save_requested carries one value");
  const auto a = args[0].value<SavedSettings>();
  // Filled by position, so the order must match the fields of Saved. Two swapped flags would still
  // compile and only show up as wrong test results.
  return {a.launch_on_startup, a.minimize_to_tray_on_close, a.language_code, a.refresh_interval_minutes,
          a.rate_source_id,    a.decimal_places,            a.settlement_currency, a.use_12h,
          a.hotkey_enabled,    a.hotkey_text,               a.dashboard_visibility};
}

// The main window's values as the tests hand them in again.
SettingsValues values(bool startup, const QString& lang,
                      const std::optional<QMap<QString, bool>>& visibility = std::nullopt) {
  // Fields not named here, such as the interval and the hotkey, take the defaults of
  // SettingsValues.
  return {.launch_on_startup = startup, .language_code = lang, .rate_source_id = "open_er",
          .dashboard_visibility = visibility};
}

}  // namespace

class TestSettingsDialog : public QObject {
  Q_OBJECT

 private slots:
  // A token in the environment or left in the store would let wise_without_token_is_refused() pass
  // the check it is meant to fail.
  void init() {
    qunsetenv("WISE_API_TOKEN");
    clear_saved_wise_token();
  }

  // Covers every field of Saved in one save. Two inputs are tidied on the way: "cny " is sent as
  // CNY and "ctrl + alt + k" as Ctrl+Alt+K. No visibility is handed in, yet all seven dashboard
  // flags are sent.
  void save_sends_the_eleven_values() {
    Options o;
    o.startup = true;
    o.minutes = 60;
    o.decimals = 3;
    o.settlement = "cny ";
    o.use_12h = true;
    o.hotkey_enabled = true;
    o.hotkey = "ctrl + alt + k";
    auto d = make_dialog(o);
    QSignalSpy spy(d.get(), &SettingsDialog::save_requested);
    d->save_button->click();
    QCOMPARE(spy.count(), 1);
    const Saved s = saved_at(spy);
    QCOMPARE(s.startup, true);
    QCOMPARE(s.tray, true);
    QCOMPARE(s.lang, QStringLiteral("en"));
    QCOMPARE(s.minutes, 60);
    QCOMPARE(s.source, QStringLiteral("open_er"));
    QCOMPARE(s.decimals, 3);
    QCOMPARE(s.settlement, QStringLiteral("CNY"));
    QCOMPARE(s.use_12h, true);
    QCOMPARE(s.hotkey_enabled, true);
    QCOMPARE(s.hotkey, QStringLiteral("Ctrl+Alt+K"));
    QCOMPARE(s.visibility.size(), 7);
    // The save also closes the dialog as accepted; conflict_keeps_the_dialog_open() shows the
    // exception.
    QCOMPARE(d->result(), int(QDialog::Accepted));
  }

  void handed_in_values_are_repaired_data() {
    QTest::addColumn<qint64>("minutes");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("settlement");
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("sent_minutes");
    QTest::addColumn<int>("sent_decimals");
    QTest::addColumn<QString>("sent_settlement");
    QTest::addColumn<QString>("sent_source");
    // Nothing in this row is on offer: 7 minutes becomes 1, 0 decimals become 1, XYZ becomes USD
    // and nope becomes open_er.
    QTest::newRow("not offered") << qint64(7) << 0 << "XYZ" << "nope" << 1 << 1 << "USD" << "open_er";
    // Only the decimals are out of range, and 12 is cut to the highest value, 8, while the 43200
    // minutes are kept.
    QTest::newRow("too many decimals") << qint64(43200) << 12 << "CNY" << "frankfurter" << 43200 << 8 << "CNY"
                                       << "frankfurter";
    QTest::newRow("empty settlement") << qint64(5) << 4 << "" << "open_er" << 5 << 4 << "USD" << "open_er";
  }
  // Saves without touching a control, so what is sent is what the dialog made of the values at
  // creation.
  void handed_in_values_are_repaired() {
    QFETCH(qint64, minutes);
    QFETCH(int, decimals);
    QFETCH(QString, settlement);
    QFETCH(QString, source);
    Options o;
    o.minutes = minutes;
    o.decimals = decimals;
    o.settlement = settlement;
    o.source = source;
    auto d = make_dialog(o);
    QSignalSpy spy(d.get(), &SettingsDialog::save_requested);
    d->save_button->click();
    QCOMPARE(spy.count(), 1);
    const Saved s = saved_at(spy);
    // QTEST compares with the column of that name in the current data row.
    QTEST(s.minutes, "sent_minutes");
    QTEST(s.decimals, "sent_decimals");
    QTEST(s.settlement, "sent_settlement");
    QTEST(s.source, "sent_source");
    // The picker must show the repaired value too, so the user sees what will be saved.
    QCOMPARE(d->settlement_picker->currentData().value_or(""), s.settlement);
  }

  void set_active_tab_names_and_indices_data() {
    QTest::addColumn<QVariant>("tab");
    QTest::addColumn<int>("index");
    // Names are matched without regard to case and surrounding blanks.
    QTest::newRow("AI with blank") << QVariant(QStringLiteral("AI ")) << 4;
    QTest::newRow("clock") << QVariant(QStringLiteral("clock")) << 2;
    QTest::newRow("index") << QVariant(3) << 3;
    QTest::newRow("unknown name") << QVariant(QStringLiteral("network")) << 1;
    QTest::newRow("index 5") << QVariant(5) << 1;
    QTest::newRow("index -1") << QVariant(-1) << 1;
    QTest::newRow("none") << QVariant() << 1;
  }
  void set_active_tab_names_and_indices() {
    QFETCH(QVariant, tab);
    auto d = make_dialog();
    // Starts from index 1, so a result of 1 in the data means that the second call was ignored and
    // the tab stayed where it was.
    d->set_active_tab(QStringLiteral("rate"));
    d->set_active_tab(tab);
    QTEST(d->tabs->currentIndex(), "index");
  }

  // The active provider has a name but no address, key or model. The save stops before the saver
  // is called and before the signal is sent, and the dialog turns to the assistant tab, index 4,
  // where the gap can be filled.
  void incomplete_provider_stops_on_the_assistant_tab() {
    Options o;
    o.ai = ordered_json::parse(
        R"({"active_provider":"mine","custom_providers":[{"name":"mine","base_url":"","api_key":"","model":""}]})");
    int saves = 0;
    o.saver = [&saves](const ordered_json&) { ++saves; return true; };
    auto d = make_dialog(o);
    QSignalSpy spy(d.get(), &SettingsDialog::save_requested);
    d->save_button->click();
    QCOMPARE(spy.count(), 0);
    QCOMPARE(saves, 0);
    QCOMPARE(d->tabs->currentIndex(), 4);
  }

  // The dialog is built with an empty session list. On saving, the sessions come from the reader,
  // which returns the newer state, so the saver receives s1 and not the old empty list.
  void save_keeps_sessions_stored_meanwhile() {
    Options o;
    o.ai = ordered_json::parse(R"({"openrouter_api_key":"k","sessions":[],"current_session_id":""})");
    ordered_json stored;
    o.saver = [&stored](const ordered_json& s) {
      stored = s;
      return true;
    };
    auto d = make_dialog(o);
    // The assistant stores a chat while the dialog is open.
    const ordered_json now = ordered_json::parse(
        R"({"openrouter_api_key":"k","current_session_id":"s1",
            "sessions":[{"id":"s1","title":"Hello","updated_at":"2026-01-01 10:00:00","messages":[]}]})");
    // The lambda holds its own copy of the newer state, so each call returns the same content.
    d->set_ai_settings_reader([now] { return now; });
    d->save_button->click();
    QCOMPARE(stored.value("current_session_id", ""), std::string("s1"));
    QCOMPARE(stored["sessions"].size(), std::size_t(1));
    QCOMPARE(stored["sessions"][0].value("id", ""), std::string("s1"));
  }

  // A key the saver could not store protected is not dropped quietly: the assistant page says so.
  void unstored_key_is_reported() {
    Options o;
    o.lang = "de";
    // Returning false is how the saver reports that the key wasn't stored.
    o.saver = [](const ordered_json&) { return false; };
    QList<MessageRequest> shown;
    // The hook collects the message in a list; a real message box would wait for a click and hold
    // up the test.
    const ScopedDialogHooks hooks({.exec = {}, .question = {}, .message = [&](const MessageRequest& m) { shown << m; },
                                   .text_input = {}});
    auto d = make_dialog(o);
    QSignalSpy spy(d.get(), &SettingsDialog::save_requested);
    d->save_button->click();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].text, api_key_not_stored_text("de"));
    QVERIFY(shown[0].warning);
    // The dialog turns to the tab the message is about.
    QCOMPARE(d->tabs->currentIndex(), 4);
    QCOMPARE(spy.count(), 1);  // the other settings are still saved
  }

  void hotkey_checks_stop_the_save_data() {
    QTest::addColumn<QString>("hotkey");
    QTest::addColumn<QString>("hint");
    QTest::newRow("empty") << "" << "Enter a hotkey first.";
    // Four keys, one more than the longest combination allowed.
    QTest::newRow("unparsable") << "Ctrl+Alt+Shift+K" << "Invalid hotkey. Use 1 key or a 2-3 key combination.";
  }
  // An enabled hotkey has to be valid before save_requested is sent. The tab set beforehand stays
  // in front, since these checks only change the hint.
  void hotkey_checks_stop_the_save() {
    QFETCH(QString, hotkey);
    Options o;
    o.hotkey_enabled = true;
    o.hotkey = hotkey;
    int saves = 0;
    o.saver = [&saves](const ordered_json&) { ++saves; return true; };
    auto d = make_dialog(o);
    d->set_active_tab(QStringLiteral("clock"));
    QSignalSpy spy(d.get(), &SettingsDialog::save_requested);
    d->save_button->click();
    QCOMPARE(spy.count(), 0);
    QCOMPARE(saves, 1);  // the assistant settings are stored before the checks
    QTEST(d->hotkey_hint->text(), "hint");
    QVERIFY(d->hotkey_hint->styleSheet().contains("#ff8d8d"));
    QCOMPARE(d->tabs->currentIndex(), 2);
  }

  // With the hotkey switched off, even an empty text is accepted and sent. The text still passes
  // through the key field, which is why "ctrl+k" comes back as Ctrl+K.
  void disabled_hotkey_is_sent_unparsed_data() {
    QTest::addColumn<QString>("hotkey");
    QTest::addColumn<QString>("sent");
    QTest::newRow("empty") << "" << "";
    QTest::newRow("as typed") << "ctrl+k" << "Ctrl+K";
    // Both names are spelled differently in the key field, so this row comes back unchanged only
    // if the translation works in both directions.
    QTest::newRow("windows key") << "Win+Delete" << "Win+Delete";
  }
  void disabled_hotkey_is_sent_unparsed() {
    QFETCH(QString, hotkey);
    Options o;
    o.hotkey = hotkey;
    auto d = make_dialog(o);
    QCOMPARE(d->hotkey_hint->text(), QStringLiteral("Hotkey disabled."));
    // The field can't be edited while the hotkey is off, but its content is still part of the
    // save.
    QVERIFY(!d->hotkey_edit->isEnabled());
    QSignalSpy spy(d.get(), &SettingsDialog::save_requested);
    d->save_button->click();
    QCOMPARE(spy.count(), 1);
    QTEST(saved_at(spy).hotkey, "sent");
    QCOMPARE(saved_at(spy).hotkey_enabled, false);
  }

  // Qt's portable key names and those of the hotkey parser differ for a few keys, for example Meta
  // and Win or Del and Delete. The first column is what the key field shows, the second what the
  // parser reads and the settings store.
  void key_names_translate_both_ways_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("parser");
    QTest::newRow("windows key") << "Meta+K" << "Win+K";
    QTest::newRow("delete") << "Ctrl+Del" << "Ctrl+Delete";
    QTest::newRow("insert") << "Shift+Ins" << "Shift+Insert";
    QTest::newRow("page down") << "Alt+PgDown" << "Alt+PgDn";
    QTest::newRow("same names") << "Ctrl+Alt+F8" << "Ctrl+Alt+F8";
  }
  // Checks the two functions alone and then together: a dialog given the parser's name must show
  // the field's name, while its hint uses the parser's normal form.
  void key_names_translate_both_ways() {
    QFETCH(QString, field);
    QFETCH(QString, parser);
    QCOMPARE(_hotkey_field_to_parser(field), parser);
    QCOMPARE(_hotkey_parser_to_field(parser), field);
    Options o;
    o.hotkey_enabled = true;
    o.hotkey = parser;
    auto d = make_dialog(o);
    QCOMPARE(d->hotkey_edit->keySequence().toString(QKeySequence::PortableText), field);
    QCOMPARE(d->hotkey_hint->text(), QStringLiteral("Current hotkey: ") + parse_hotkey(parser).normalized);
  }

  // A QKeySequenceEdit can by itself collect several chords in a row. Here each new press has to
  // replace the last one, so Ctrl+K followed by F8 gives F8 and not a sequence of two.
  void key_field_records_one_chord() {
    Options o;
    o.hotkey_enabled = true;
    o.hotkey = "";
    auto d = make_dialog(o);
    QCOMPARE(d->hotkey_hint->text(), QStringLiteral("Supports 1 key or a 2-3 key combo. It toggles between tray and window."));
    QTest::keyClick(d->hotkey_edit, Qt::Key_K, Qt::ControlModifier);
    QCOMPARE(d->hotkey_edit->keySequence().count(), 1);
    QCOMPARE(d->hotkey_hint->text(), QStringLiteral("Current hotkey: Ctrl+K"));
    QTest::keyClick(d->hotkey_edit, Qt::Key_F8);
    QCOMPARE(d->hotkey_edit->keySequence().toString(QKeySequence::PortableText), QStringLiteral("F8"));
    QCOMPARE(d->hotkey_hint->text(), QStringLiteral("Current hotkey: F8"));
    // Delete with a modifier is recorded like any other key, and reaches the save under the
    // parser's name.
    QTest::keyClick(d->hotkey_edit, Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(d->hotkey_hint->text(), QStringLiteral("Current hotkey: Ctrl+Delete"));
    QSignalSpy spy(d.get(), &SettingsDialog::save_requested);
    d->save_button->click();
    QCOMPARE(saved_at(spy).hotkey, QStringLiteral("Ctrl+Delete"));
  }

  // Text typed into the token field but not stored doesn't count as a token. The save is refused
  // with a red hint, and the typed text must not end up in the store as a side effect.
  void wise_without_token_is_refused() {
    auto d = make_dialog();
    pick(d->rate_source_picker, "wise");
    // isVisible() would be false for any widget here because the dialog isn't shown; isHidden()
    // tells whether the widget itself was hidden.
    QVERIFY(!d->wise_panel->token_edit->isHidden());
    QTest::keyClicks(d->wise_panel->token_edit, "typed-not-stored");
    QSignalSpy spy(d.get(), &SettingsDialog::save_requested);
    d->save_button->click();
    QCOMPARE(spy.count(), 0);
    QVERIFY(d->wise_panel->hint->text().startsWith("Wise requires an API token."));
    QVERIFY(d->wise_panel->hint->styleSheet().contains("#ff8d8d"));
    QVERIFY(!has_saved_wise_token());
    // A source pick takes the error away.
    pick(d->rate_source_picker, "open_er");
    QVERIFY(d->wise_panel->_wise_token_error_text.isEmpty());
    QVERIFY(d->wise_panel->token_edit->isHidden());
  }

  // A token from the environment is enough to save with wise. The field then shows a fixed text in
  // place of the token.
  void wise_with_env_token_saves() {
    Options o;
    o.source = "wise";
    o.token_env = true;
    auto d = make_dialog(o);
    QCOMPARE(d->wise_panel->token_edit->text(), QStringLiteral("From Env"));
    QSignalSpy spy(d.get(), &SettingsDialog::save_requested);
    d->save_button->click();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(saved_at(spy).source, QStringLiteral("wise"));
  }

  // Changes four controls without saving and then refills. Start-up, hotkey and rate source return
  // to the values handed in, while the interval keeps the picked 30 although the refill carries
  // another set of values.
  void refill_restores_applied_values_but_keeps_picks() {
    Options o;
    o.startup = true;
    auto d = make_dialog(o);
    d->startup_check->setChecked(false);
    d->hotkey_check->setChecked(true);
    pick(d->interval_picker, "30");
    pick(d->rate_source_picker, "frankfurter");
    d->reject();
    d->set_settings_values(values(true, "en"));
    QVERIFY(d->startup_check->isChecked());
    QVERIFY(!d->hotkey_check->isChecked());
    QCOMPARE(d->interval_picker->currentData().value_or(""), QStringLiteral("30"));
    QCOMPARE(d->rate_source_picker->currentData().value_or(""), QStringLiteral("open_er"));
  }

  // A pick only sends the signal; the texts change because the receiver answers with a new
  // translator and a refill while the signal is still being handled.
  void language_pick_retranslates_at_once() {
    Options o;
    o.lang = "zh";
    auto d = make_dialog(o);
    QCOMPARE(d->title_label->text(), QStringLiteral("设置"));
    QCOMPARE(d->tabs->tabText(1), QStringLiteral("货币列表"));
    QSignalSpy spy(d.get(), &SettingsDialog::language_changed);
    // Kept only to compare addresses. The assistant panel is replaced when the language changes,
    // so this pointer must not be followed afterwards.
    AISettingsPanel* old_panel = d->ai_settings_panel;
    // The main window's answer: a new translator, then a refill.
    connect(d.get(), &SettingsDialog::language_changed, d.get(), [&d](const QString& code) {
      // The translator is replaced first, so the refill and retranslate() already use the new
      // language.
      d->_translator = translator_for(code);
      d->set_settings_values(values(false, code));
      d->retranslate();
    });
    pick(d->language_picker, "en");
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("en"));
    QCOMPARE(d->_language_code, QStringLiteral("en"));
    QCOMPARE(d->title_label->text(), QStringLiteral("Settings"));
    QCOMPARE(d->save_button->text(), QStringLiteral("Save"));
    QCOMPARE(d->hotkey_title->text(), QStringLiteral("Global Hotkey"));
    QCOMPARE(d->dashboard_checks.value("cost")->text(), QStringLiteral("Spending"));
    QVERIFY(d->ai_settings_panel != old_panel);
  }

  // A member's flag is sent as its own tick combined with that of the group. With the group off,
  // cost is sent as false though its box stays ticked, so switching the group on again brings back
  // the former choice. mini_rate lies outside the group and stays true.
  void finance_group_governs_its_members() {
    auto d = make_dialog();
    QSignalSpy spy(d.get(), &SettingsDialog::dashboard_visibility_changed);
    d->dashboard_checks.value("finance_group")->setChecked(false);
    // One click gives two emissions; the last one carries the final flags and is the one read
    // below.
    QCOMPARE(spy.count(), 2);
    const auto flags = spy.last().at(0).value<QMap<QString, bool>>();
    QCOMPARE(flags.value("cost"), false);
    QCOMPARE(flags.value("income"), false);
    QCOMPARE(flags.value("debt"), false);
    QCOMPARE(flags.value("mini_rate"), true);
    QVERIFY(!d->dashboard_checks.value("cost")->isEnabled());
    QVERIFY(d->dashboard_checks.value("cost")->isChecked());  // the tick stays
    d->dashboard_checks.value("finance_group")->setChecked(true);
    QVERIFY(d->dashboard_checks.value("cost")->isEnabled());
  }

  // Two boxes change, but the refill sends a single signal. A key that is unknown to the dialog is
  // ignored, and a box without a key in the map, such as debt, stays ticked.
  void refill_shows_the_dashboard_flags() {
    auto d = make_dialog();
    QSignalSpy spy(d.get(), &SettingsDialog::dashboard_visibility_changed);
    QMap<QString, bool> flags = {{"cost", false}, {"timeline", false}, {"unknown", false}};
    d->set_settings_values(values(false, "en", flags));
    QVERIFY(!d->dashboard_checks.value("cost")->isChecked());
    QVERIFY(!d->dashboard_checks.value("timeline")->isChecked());
    QVERIFY(d->dashboard_checks.value("debt")->isChecked());
    QCOMPARE(spy.count(), 1);
  }

  // JPY isn't in the catalog handed in, which has only three codes, so the settlement picker has a
  // list of its own. It has 35 entries with USD in first place.
  void settlement_pick_is_sent_at_once() {
    auto d = make_dialog();
    QSignalSpy spy(d.get(), &SettingsDialog::settlement_currency_changed);
    pick(d->settlement_picker, "JPY");
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("JPY"));
    QCOMPARE(d->settlement_picker->count(), 35);
    QCOMPARE(d->settlement_picker->findData(QStringLiteral("USD")), 0);
  }

  // USD is already among the added codes and is nevertheless offered, preselected and requested.
  // The dialog doesn't filter here, so a currency can be requested more than once.
  void add_currency_also_for_added_codes() {
    auto d = make_dialog();
    QCOMPARE(d->add_currency_picker->currentData().value_or(""), QStringLiteral("USD"));
    QSignalSpy spy(d.get(), &SettingsDialog::add_currency_requested);
    d->add_currency_button->click();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("USD"));
  }

  void clock_cities_add_and_remove() {
    auto d = make_dialog();
    QCOMPARE(d->city_rows().size(), 2);
    // 57 preset cities less the two already listed, plus 27 UTC offsets, gives 82 entries.
    QCOMPARE(d->city_picker->count(), 57 - 2 + 27);
    QVERIFY(d->city_picker->findData(QStringLiteral("london")) < 0);
    QSignalSpy added(d.get(), &SettingsDialog::add_city_requested);
    QSignalSpy removed(d.get(), &SettingsDialog::remove_city_requested);
    pick(d->city_picker, "utc_plus_08");
    d->add_city_button->click();
    QCOMPARE(added.count(), 1);
    QCOMPARE(added.at(0).at(0).toString(), QStringLiteral("utc_plus_08"));
    // The dialog adds the row itself, without waiting for an answer to its signal.
    QCOMPARE(d->city_rows().size(), 3);
    QCOMPARE(d->city_rows().last()->name_label->text(), QStringLiteral("UTC+08"));

    d->city_rows().first()->remove_button->click();
    QCOMPARE(removed.count(), 1);
    QCOMPARE(removed.at(0).at(0).toString(), QStringLiteral("london"));
    // The rows are asked for again before each click, because the list has changed and the former
    // first row is no longer in it.
    d->city_rows().first()->remove_button->click();
    d->city_rows().first()->remove_button->click();
    QCOMPARE(d->city_rows().size(), 0);
    // With no city left, the list still holds one widget, its heading.
    QCOMPARE(d->city_list_widgets.size(), 1);
    QCOMPARE(qobject_cast<QLabel*>(d->city_list_widgets.first())->text(), QStringLiteral("Added"));
  }

  // Adds all presets and all UTC offsets, so nothing is left to offer. The picker then holds one
  // entry that only carries a message, and the add button is disabled.
  void city_picker_when_everything_is_added() {
    Options o;
    QList<QString> all = DEFAULT_CITY_IDS();
    for (int h : UTC_CITY_OFFSETS()) all.append(_utc_city_id(h));
    o.cities = all;
    auto d = make_dialog(o);
    QCOMPARE(d->city_picker->count(), 1);
    // The fallback "x" tells an entry with empty data from an entry without data.
    QCOMPARE(d->city_picker->currentData().value_or("x"), QString());
    QVERIFY(d->city_picker->wide_display()->text().contains("All preset cities are already added"));
    QVERIFY(!d->add_city_button->isEnabled());
  }

  // An empty list means different things at two moments: at creation it stands for all 57 presets,
  // while set_world_clock_values() later takes it literally and shows no city.
  void no_cities_lists_every_preset() {
    Options o;
    o.cities = QList<QString>{};
    auto d = make_dialog(o);
    QCOMPARE(d->city_rows().size(), 57);
    d->set_world_clock_values({}, false);
    QCOMPARE(d->city_rows().size(), 0);
  }

  // Walks through the entries and compares each label with the one before, in lower case. Equal
  // neighbours are allowed.
  void city_picker_is_sorted_by_label() {
    auto d = make_dialog();
    QString previous;
    for (int i = 0; i < d->city_picker->count(); ++i) {
      // Selecting entries here is only a way to read their labels, so the picker's signals are
      // kept from the dialog.
      d->city_picker->blockSignals(true);
      d->city_picker->setCurrentIndex(i);
      const QString label = d->city_picker->wide_display()->text().toLower();
      if (i > 0) QVERIFY2(previous <= label, qPrintable(previous + " > " + label));
      previous = label;
    }
  }

  // The notice starts hidden and follows set_offline() in both directions.
  void offline_notice() {
    auto d = make_dialog();
    QVERIFY(d->offline_label->isHidden());
    d->set_offline(true);
    QVERIFY(!d->offline_label->isHidden());
    QCOMPARE(d->offline_label->text(), QStringLiteral("● No network, showing cached data"));
    d->set_offline(false);
    QVERIFY(d->offline_label->isHidden());
  }

  // The dialog takes over the stay-on-top flag once, when it is created. The second half sets the
  // flag on the parent afterwards and expects the dialog to remain without it.
  void stays_on_top_like_its_parent_at_creation() {
    QWidget pinned;
    pinned.setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint);
    Options o;
    o.parent = &pinned;
    auto d = make_dialog(o);
    QVERIFY(d->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(d->windowFlags().testFlag(Qt::FramelessWindowHint));
    QCOMPARE(d->windowModality(), Qt::ApplicationModal);
    // Detaches the dialog from the local parent window, so that the unique_ptr is its only owner.
    d->setParent(nullptr);

    QWidget plain;
    o.parent = &plain;
    auto d2 = make_dialog(o);
    QVERIFY(!d2->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    plain.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    QVERIFY(!d2->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    d2->setParent(nullptr);
  }

  // The connected lambda plays the main window refusing the hotkey. It runs inside the emission,
  // before the save has finished, so the dialog must notice the conflict and not close. It also
  // turns from the rate tab to index 0, where the hint is shown.
  void conflict_keeps_the_dialog_open() {
    Options o;
    o.hotkey_enabled = true;
    o.hotkey = "F9";
    auto d = make_dialog(o);
    d->set_active_tab(QStringLiteral("rate"));
    // Has to be shown here, because the test is about whether the dialog is still visible after
    // the save.
    d->show();
    connect(d.get(), &SettingsDialog::save_requested, d.get(), [&d] { d->show_hotkey_conflict("F9"); });
    d->save_button->click();
    QVERIFY(d->isVisible());
    QCOMPARE(d->tabs->currentIndex(), 0);
    QCOMPARE(d->hotkey_hint->text(), QStringLiteral("Failed to register hotkey, it may already be in use: F9"));
    QVERIFY(d->hotkey_hint->styleSheet().contains("#ff8d8d"));
  }

  void about_row() {
    auto d = make_dialog();
    QCOMPARE(d->about_meta->text(), QStringLiteral("Varnok 2.0"));
    QVERIFY(d->about_link->text().contains(OFFICIAL_WEBSITE_URL));
    // A QLabel opens a link in the browser by itself only when this property is set.
    QVERIFY(d->about_link->openExternalLinks());
  }

  // Each language must have the same ten texts, so a new text has to be added to all seven. An
  // unknown language such as xx gets the English text.
  void hotkey_texts_cover_every_language() {
    for (const char* lang : {"zh", "en", "es", "de", "fr", "ja", "ko"})
      QCOMPARE(HOTKEY_UI_TEXT().value(lang).size(), 10);
    QCOMPARE(hotkey_ui_text("xx", "title"), QStringLiteral("Global Hotkey"));
  }
};

// Widgets need the QApplication that this macro creates, unlike the guiless variant used by the
// process tests.
QTEST_MAIN(TestSettingsDialog)
#include "tst_settings_dialog.moc"
