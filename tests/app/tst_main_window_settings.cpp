/*
 * Drives a real MainWindow together with its settings dialog and checks that what the user picks,
 * previews, saves or adds arrives in the window's settings, dashboard page, rate manager, currency
 * rows and clock cities. The tests work through the dialog's widgets or call the window's handlers
 * directly, starting from the state that init() resets. Rate downloads go to a loopback server
 * that initTestCase() starts once and announces through environment variables. Results are read
 * from memory and, where storage matters, from a second window or from ui_state.json.
 */
#include <QtTest>
#include <QCheckBox>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QMessageBox>
#include <QTemporaryDir>

#include "app/currency_row.h"
#include "app/exchange_service.h"
#include "app/main_window.h"
#include "ui/dialog_runner.h"
#include "ui/searchable_picker.h"
#include "app/settings_dialog.h"
#include "app/startup_manager.h"
#include "common/translations.h"
#include "app/wise_token_panel.h"
#include "app/wise_token_store.h"
#include "app/world_clock_page.h"
#include "core/json_file.h"
#include "core/paths.h"
#include "dashboard_ui/dashboard_page.h"
#include "support/loopback_http_server.h"

using namespace varnok;

namespace {

// init() deletes this file so that settings saved by one test don't become the starting values of
// the next.
QString state_file() { return QDir(app_data_dir()).filePath("ui_state.json"); }

// Selects by data value, so a test doesn't depend on the order of the options. QVERIFY2 returns
// from this helper only: with an unknown code the test is marked as failed, but its body goes on
// with the old selection.
void pick(SearchableOptionPicker* picker, const QString& code) {
  const int index = picker->findData(code);
  QVERIFY2(index >= 0, qPrintable(code));
  picker->setCurrentIndex(index);
}

// Compares the first signal argument with the key, so other status texts emitted in between don't
// disturb the expected number of fetches.
int count_status(const QSignalSpy& spy, const QString& key) {
  int n = 0;
  for (const QList<QVariant>& args : spy)
    if (args.at(0).toString() == key) ++n;
  return n;
}

}  // namespace

// The server is a member so that it goes on answering after initTestCase() has returned; the
// windows are locals of the single tests and are gone before it.
class TestMainWindowSettings : public QObject {
  Q_OBJECT

  std::unique_ptr<test::LoopbackHttpServer> rates_server_;

 private slots:
  // Runs once, ahead of the first test, so the addresses are in the environment before a window is
  // built.
  void initTestCase() {
    // The handler ignores the request, so whichever source asks gets the same two rates.
    rates_server_ = std::make_unique<test::LoopbackHttpServer>([](const test::HttpRequest&) {
      return test::HttpResponse::json(R"({"result":"success","rates":{"EUR":1,"USD":1.1}})");
    });
    // All three sources point to the one server, which lets a test switch sources and still get an
    // answer.
    for (const char* name : {"VARNOK_OPEN_ER_RATES_URL", "VARNOK_FRANKFURTER_RATES_URL", "VARNOK_WISE_RATES_URL"})
      qputenv(name, (rates_server_->base_url() + "/rates").toUtf8());
  }

  // Runs before each test and each data row. It undoes what outlives a window: the state file, the
  // static tray override, the token in the environment and in the store, and the launch-at-login
  // entry. hotkey_toggles_the_window(), for one, leaves its override set and relies on this reset.
  void init() {
    QFile::remove(state_file());
    MainWindow::set_tray_available_override(std::nullopt);
    qunsetenv("WISE_API_TOKEN");
    clear_saved_wise_token();
    set_launch_on_startup(false);
  }

  // The dialog is created by the first show_settings() and then reused, which the pointer
  // comparison proves. Without an argument it returns to the tab last shown, here clock at index
  // 2; with a name it goes to that tab, here ai at index 4.
  void opening_tabs() {
    MainWindow w(QStringLiteral("en"), nullptr);
    QVERIFY(!w.settings_dialog);
    w.show_settings();
    SettingsDialog* d = w.settings_dialog;
    QVERIFY(d);
    QVERIFY(d->isVisible());
    QCOMPARE(d->tabs->currentIndex(), 0);
    d->set_active_tab(QStringLiteral("clock"));
    d->reject();
    w.show_settings();  // the title bar's way: the tab last shown
    QCOMPARE(w.settings_dialog, d);
    QCOMPARE(d->tabs->currentIndex(), 2);
    d->reject();
    w.show_settings(QStringLiteral("ai"));  // the dashboard's way
    QCOMPARE(d->tabs->currentIndex(), 4);
    QCOMPARE(d->title_label->text(), QStringLiteral("Settings"));
  }

  // The first window lives in its own block, so it is destroyed before the second one is built and
  // the two share nothing but stored state. The second window is handed no language.
  void saved_settings_survive_a_restart() {
    {
      MainWindow w(QStringLiteral("en"), nullptr);
      w.show_settings();
      SettingsDialog* d = w.settings_dialog;
      d->startup_check->setChecked(true);
      d->tray_check->setChecked(false);
      pick(d->interval_picker, "60");
      pick(d->decimals_picker, "3");
      pick(d->settlement_picker, "CNY");
      d->time_format_check->setChecked(true);
      // hotkey_check isn't touched, so the keys are stored while the hotkey stays disabled; the
      // checks on the second window expect exactly this pair.
      d->hotkey_edit->setKeySequence(QKeySequence::fromString("Ctrl+K"));
      d->save_button->click();
      QVERIFY(!d->isVisible());
      QVERIFY(w.settings.launch_on_startup);
      QCOMPARE(w.dashboard_page->get_settlement_currency(), QStringLiteral("CNY"));
      QCOMPARE(w.dashboard_page->decimal_places(), 3);
      // 60 minutes * 60 seconds * 1000 gives 3,600,000 ms; the leading qint64 makes the whole
      // product 64 bits wide.
      QCOMPARE(w.rate_manager->refresh_interval_ms(), qint64(60) * 60 * 1000);
    }
    MainWindow again(std::nullopt, nullptr);
    QVERIFY(again.settings.launch_on_startup);
    // Asks the start-up code itself, since the stored flag alone wouldn't show that launching at
    // login was really set up.
    QVERIFY(is_launch_on_startup_enabled());
    QCOMPARE(again.settings.minimize_to_tray_on_close, false);
    QCOMPARE(again.settings.refresh_interval_minutes, qint64(60));
    QCOMPARE(again.settings.decimal_places, 3);
    QCOMPARE(again.settings.settlement_currency, QStringLiteral("CNY"));
    QCOMPARE(again._use_12h, true);
    QCOMPARE(again.settings.toggle_hotkey_enabled, false);
    QCOMPARE(again.settings.toggle_hotkey, QStringLiteral("Ctrl+K"));
    QCOMPARE(again.language_code, QStringLiteral("en"));
  }

  // Saving a new source must start exactly one fetch, and saving again without a change must start
  // none. The spy is attached after the window is built, so status signals sent during
  // construction aren't counted.
  void rate_source_change_refreshes_once() {
    MainWindow w(QStringLiteral("en"), nullptr);
    QSignalSpy status(w.rate_manager, &ExchangeRateManager::status_changed);
    w.show_settings();
    SettingsDialog* d = w.settings_dialog;
    pick(d->rate_source_picker, "frankfurter");
    d->save_button->click();
    QCOMPARE(count_status(status, "updating"), 1);
    QCOMPARE(w.settings.rate_source, QStringLiteral("frankfurter"));
    QCOMPARE(w.rate_manager->rate_source_id(), QStringLiteral("frankfurter"));
    // The first request has to end before the second save. Otherwise a missing second fetch could
    // be put down to the running request instead of the unchanged values.
    QVERIFY(QTest::qWaitFor([&] { return !w.rate_manager->is_request_outstanding(); }, 10000));

    w.show_settings();
    d->save_button->click();
    QCOMPARE(count_status(status, "updating"), 1);  // nothing changed: no fetch
  }

  // A save is applied in parts: the refused hotkey leaves the old pair in the settings, disabled
  // and F8, while the 4 decimals picked in the same save are kept. The dialog stays open because
  // the error is shown on it.
  void unregistrable_hotkey_shows_the_conflict() {
    // No X server here: every registration fails, as when another program holds the keys.
    MainWindow w(QStringLiteral("en"), nullptr);
    w.show_settings();
    SettingsDialog* d = w.settings_dialog;
    d->hotkey_check->setChecked(true);
    d->hotkey_edit->setKeySequence(QKeySequence::fromString("Ctrl+Alt+K"));
    pick(d->decimals_picker, "4");
    d->save_button->click();
    QVERIFY(d->isVisible());
    QCOMPARE(d->hotkey_hint->text(),
             QStringLiteral("Failed to register hotkey, it may already be in use: Ctrl+Alt+K"));
    QVERIFY(d->hotkey_hint->styleSheet().contains("#ff8d8d"));
    QCOMPARE(w.settings.toggle_hotkey_enabled, false);
    QCOMPARE(w.settings.toggle_hotkey, QStringLiteral("F8"));
    QCOMPARE(w.settings.decimal_places, 4);  // the rest is applied
  }

  // The language change rewrites the dialog's texts in the same step in which the hotkey fails.
  // The error must still be there afterwards, and in the new language.
  void conflict_survives_a_language_change_in_the_same_save() {
    MainWindow w(QStringLiteral("en"), nullptr);
    w.show_settings();
    SettingsDialog* d = w.settings_dialog;
    d->hotkey_check->setChecked(true);
    d->hotkey_edit->setKeySequence(QKeySequence::fromString("F9"));
    // Calls the handler directly, without the save button. Fields not named here take the defaults
    // of the struct.
    w._apply_settings({.language_code = "de", .rate_source_id = "open_er", .settlement_currency = "USD",
                       .hotkey_enabled = true, .hotkey_text = "F9", .dashboard_visibility = {}});
    QCOMPARE(w.language_code, QStringLiteral("de"));
    QCOMPARE(d->hotkey_hint->text(),
             QStringLiteral("Hotkey konnte nicht registriert werden, moeglicherweise bereits belegt: F9"));
  }

  // When the system refuses the launch entry, the setting keeps the value that is really in force,
  // and the failure is shown in the window's rate line.
  void failed_launch_at_login_keeps_the_setting() {
    QTemporaryDir dir;
    const QByteArray old_config = qgetenv("XDG_CONFIG_HOME");
    // A file where the configuration folder should be: the autostart entry cannot be written.
    const QString blocker = dir.filePath("not-a-folder");
    QFile f(blocker);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    MainWindow w(QStringLiteral("en"), nullptr);
    // Changed only after the window is built, so that the save is the first step of the window to
    // meet the unusable folder.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(blocker));
    w._apply_settings({.launch_on_startup = true, .language_code = "en", .rate_source_id = "open_er",
                       .settlement_currency = "USD", .hotkey_text = "F8", .dashboard_visibility = {}});
    // Put back before the checks, because a failing check returns at once and would leave the
    // unusable path to the tests that follow.
    qputenv("XDG_CONFIG_HOME", old_config);
    QCOMPARE(w.settings.launch_on_startup, false);
    QVERIFY(w._startup_error_pending);
    QCOMPARE(w._rate_meta_label->text(), QStringLiteral("Startup failed"));
    // The dialog is opened for the first time here, after the failure, and has to show the applied
    // value, not the requested one.
    w.show_settings();
    QVERIFY(!w.settings_dialog->startup_check->isChecked());
  }

  // Picks act at three depths. Settlement currency and dashboard flags reach the page at once but
  // not the settings, a language pick is applied and stored at once, and the start-up tick waits
  // for a save.
  void previews_apply_without_saving() {
    MainWindow w(QStringLiteral("en"), nullptr);
    w.show_settings();
    SettingsDialog* d = w.settings_dialog;
    pick(d->settlement_picker, "EUR");
    QCOMPARE(w.dashboard_page->get_settlement_currency(), QStringLiteral("EUR"));
    QCOMPARE(w.settings.settlement_currency, QStringLiteral("USD"));
    d->dashboard_checks.value("timeline")->setChecked(false);
    QCOMPARE(w.dashboard_page->get_dashboard_visibility().value("timeline"), false);

    // Left unsaved on purpose: the language pick that follows refills the dialog, which shows
    // whether the refill drops it.
    d->startup_check->setChecked(true);
    pick(d->language_picker, "fr");
    QCOMPARE(w.language_code, QStringLiteral("fr"));
    QCOMPARE(d->title_label->text(), QStringLiteral("Paramètres"));
    QVERIFY(!d->startup_check->isChecked());  // the refill put the applied value back
    d->reject();
    // Read after reject(), so the language can only have been stored by the pick itself.
    const ordered_json state = read_json_file(state_file()).value_or(ordered_json());
    QCOMPARE(state["settings"].value("language", ""), std::string("fr"));
    // Closing without saving doesn't take the preview back; the page goes on with EUR.
    QCOMPARE(w.dashboard_page->get_settlement_currency(), QStringLiteral("EUR"));
  }

  // Counts the fetches step by step: 0 after a token change under another source, 1 after
  // switching to wise, 2 after a token change under wise.
  void token_change_refreshes_only_for_wise() {
    qputenv("WISE_API_TOKEN", "env-token");
    MainWindow w(QStringLiteral("en"), nullptr);
    QSignalSpy status(w.rate_manager, &ExchangeRateManager::status_changed);
    w.show_settings();
    w._on_wise_token_changed();
    QCOMPARE(count_status(status, "updating"), 0);
    w._apply_settings({.language_code = "en", .rate_source_id = "wise", .settlement_currency = "USD",
                       .hotkey_text = "F8", .dashboard_visibility = {}});
    QCOMPARE(count_status(status, "updating"), 1);
    // Lets the fetch caused by the switch finish, so that the next token change is judged with no
    // request running.
    QVERIFY(QTest::qWaitFor([&] { return !w.rate_manager->is_request_outstanding(); }, 10000));
    w._on_wise_token_changed();
    QCOMPARE(count_status(status, "updating"), 2);
    QVERIFY(w.settings_dialog->wise_panel->_wise_token_from_env);
    qunsetenv("WISE_API_TOKEN");
  }

  // A new currency row goes to the end, starts with the amount 0 and becomes the active one. For
  // cities the window and the dialog each hold a list of ids, and after every change the two must
  // be equal, order included.
  void currencies_and_cities_from_the_dialog() {
    MainWindow w(QStringLiteral("en"), nullptr);
    w.show_settings();
    SettingsDialog* d = w.settings_dialog;
    const qsizetype before = w.rows.size();
    pick(d->add_currency_picker, "USD");
    d->add_currency_button->click();
    QCOMPARE(w.rows.size(), before + 1);
    QCOMPARE(w.rows.last()->code(), QStringLiteral("USD"));
    QCOMPARE(w.rows.last()->amount_edit()->text(), QStringLiteral("0"));
    QCOMPARE(w.active_row, w.rows.last());

    pick(d->city_picker, "utc_minus_03");
    d->add_city_button->click();
    QCOMPARE(w._clock_city_ids.last(), QStringLiteral("utc_minus_03"));
    QCOMPARE(d->_clock_city_ids, w._clock_city_ids);
    // The last row belongs to the city just added, as the check on the window's last id has shown.
    d->city_rows().last()->remove_button->click();
    QVERIFY(!w._clock_city_ids.contains("utc_minus_03"));
    QCOMPARE(d->_clock_city_ids, w._clock_city_ids);
  }

  // The new row is the active one, so it is scrolled into view for the amount the user types.
  void added_currency_is_scrolled_into_view() {
    MainWindow w(QStringLiteral("en"), nullptr);
    // In a window tall enough for all rows the final check would hold without any scrolling, so
    // the height is kept small.
    w.resize(640, 600);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.show_settings();
    pick(w.settings_dialog->add_currency_picker, "USD");
    w.settings_dialog->add_currency_button->click();
    CurrencyRow* added = w.rows.last();
    QCOMPARE(w.active_row, added);
    // In a scroll area the row's parent is the scrolled content, and the parent of that is the
    // viewport.
    QWidget* viewport = added->parentWidget()->parentWidget();
    // mapTo() turns the row's origin into viewport coordinates, and the whole row must lie inside,
    // not just its top edge. The check is retried because layout and scrolling may need further
    // turns of the event loop.
    QTRY_VERIFY(viewport->rect().contains(QRect(added->mapTo(viewport, QPoint(0, 0)), added->size())));
  }

  // Hiding the window takes its open dialogs along, and showing it brings them back; a modal
  // dialog keeps the window where it is, since hiding would end it.
  void hiding_takes_open_dialogs_along() {
    // With a tray the toggle and close() hide the window instead of minimizing or ending it.
    MainWindow::set_tray_available_override(true);
    MainWindow w(QStringLiteral("en"), nullptr);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.show_settings();
    QVERIFY(w.settings_dialog->isVisible());
    w._toggle_from_hotkey();
    QVERIFY(!w.isVisible());
    QVERIFY(!w.settings_dialog->isVisible());
    w._toggle_from_hotkey();
    QVERIFY(w.isVisible());
    QVERIFY(w.settings_dialog->isVisible());

    w.close();  // hides into the tray with the dialog
    QVERIFY(!w.isVisible());
    QVERIFY(!w.settings_dialog->isVisible());
    w.show_from_tray();
    QVERIFY(w.settings_dialog->isVisible());

    w.settings_dialog->hide();  // a dialog the user closed stays closed
    w._toggle_from_hotkey();
    w._toggle_from_hotkey();
    QVERIFY(w.isVisible());
    QVERIFY(!w.settings_dialog->isVisible());

    // While a question runs in its own loop, the window and the question stay.
    bool asked = false;
    // ask_yes_no() doesn't return until the question is answered, so the checks are queued
    // beforehand and run inside the question's own loop. Rejecting the box is what lets the call
    // return.
    QTimer::singleShot(0, &w, [&] {
      for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(top);
        if (!box || !box->isVisible()) continue;
        asked = true;
        w._toggle_from_hotkey();
        QVERIFY(w.isVisible());
        QVERIFY(box->isVisible());
        box->reject();
      }
    });
    ask_yes_no(&w, "Varnok", "Still there?");
    // Without this the test would also pass if no box had been found and the checks in the timer
    // had never run.
    QVERIFY(asked);
    MainWindow::set_tray_available_override(std::nullopt);
  }

  // The dialog is opened before the chat is stored, so its own copy of the assistant's settings is
  // out of date. Saving must not write that copy over the newer session.
  void save_keeps_chats_stored_while_open() {
    MainWindow w(QStringLiteral("en"), nullptr);
    w.show_settings();
    // The assistant stores a chat while the dialog is open.
    w.dashboard_page->_save_ai_chat_settings(ordered_json::parse(
        R"({"current_session_id":"c1","sessions":[{"id":"c1","title":"Hi","updated_at":"2026-01-01 00:00:00","messages":[]}]})"));
    w.settings_dialog->save_button->click();
    const ordered_json stored = w.dashboard_page->get_ai_chat_settings();
    QCOMPARE(stored.value("current_session_id", ""), std::string("c1"));
    QCOMPARE(stored["sessions"].size(), std::size_t(1));
  }

  void hotkey_toggles_the_window_data() {
    QTest::addColumn<bool>("tray");
    QTest::newRow("with tray") << true;
    QTest::newRow("without tray") << false;
  }
  // With a tray the window is hidden at once. Without one it is only minimized, a state the window
  // system may report later, hence the wait.
  void hotkey_toggles_the_window() {
    QFETCH(bool, tray);
    MainWindow::set_tray_available_override(tray);
    MainWindow w(QStringLiteral("en"), nullptr);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w._toggle_from_hotkey();
    if (tray) {
      QVERIFY(!w.isVisible());
    } else {
      QVERIFY(QTest::qWaitFor([&] { return w.isMinimized(); }, 5000));
    }
    w._toggle_from_hotkey();
    QVERIFY(QTest::qWaitFor([&] { return w.isVisible() && !w.isMinimized(); }, 5000));
  }
};

// Creates the QApplication that widgets need. The moc file is included below because the Q_OBJECT
// class is defined in this source file.
QTEST_MAIN(TestMainWindowSettings)
#include "tst_main_window_settings.moc"
