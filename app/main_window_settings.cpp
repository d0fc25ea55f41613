// The settings dialog's side of the main window: opening and refilling the one dialog, applying
// what its Save hands over, its live previews and the Wise token's changes.
#include <algorithm>
#include <limits>

#include "app/currency_row.h"
#include "app/exchange_service.h"
#include "app/main_window.h"
#include "app/settings_dialog.h"
#include "app/startup_manager.h"
#include "app/wise_token_store.h"
#include "common/constants.h"
#include "dashboard_ui/dashboard_page.h"

namespace varnok {

namespace {

// Holds the manager's interval between 1 and the largest int, so a setting of 0 or less gives one
// minute. settings.refresh_interval_minutes itself keeps the value it was handed.
int timer_minutes(qint64 minutes) {
  return static_cast<int>(std::clamp<qint64>(minutes, 1, std::numeric_limits<int>::max()));
}

}  // namespace

QSet<QString> MainWindow::_shown_currency_codes() const {
  QSet<QString> codes;
  for (const CurrencyRow* row : rows) codes.insert(row->code());
  return codes;
}

// Needs dashboard_page, which show_settings builds first. Settlement currency and visibility are
// asked of the page and not read from settings, so the dialog opens on the dashboard's own current
// values.
SettingsValues MainWindow::_settings_dialog_values() const {
  return SettingsValues{
      .launch_on_startup = settings.launch_on_startup,
      .minimize_to_tray_on_close = settings.minimize_to_tray_on_close,
      .language_code = language_code,
      .refresh_interval_minutes = settings.refresh_interval_minutes,
      .rate_source_id = settings.rate_source,
      .decimal_places = settings.decimal_places,
      .settlement_currency = dashboard_page->get_settlement_currency(),
      .hotkey_enabled = settings.toggle_hotkey_enabled,
      .hotkey_text = settings.toggle_hotkey,
      .wise_token_saved = has_saved_wise_token(),
      .wise_token_from_env = has_wise_token_env(),
      .dashboard_visibility = dashboard_page->get_dashboard_visibility(),
  };
}

void MainWindow::_create_settings_dialog() {
  // Built once and owned by this window; later openings refill it. The lambdas reach
  // dashboard_page through this at each call, so they hold no copy of the pointer.
  settings_dialog = new SettingsDialog(
      SettingsDialogOptions{
          .catalog = currency_catalog,
          .added_codes = _shown_currency_codes(),
          .values = _settings_dialog_values(),
          .translator = translator(),
          .clock_city_ids = _clock_city_ids,
          .use_12h = _use_12h,
          .ai_settings = dashboard_page->get_ai_chat_settings(),
          .ai_settings_saver = [this](const ordered_json& ai_settings) { return dashboard_page->_save_ai_chat_settings(ai_settings); },
      },
      this);
  // Save keeps the chat sessions as the assistant stored them last.
  settings_dialog->set_ai_settings_reader([this] { return dashboard_page->get_ai_chat_settings(); });

  SettingsDialog* d = settings_dialog;
  // Connected here and not in the refill, since connecting again at each opening would run every
  // handler once more per signal.
  connect(d, &SettingsDialog::save_requested, this, &MainWindow::_apply_settings);
  connect(d, &SettingsDialog::language_changed, this, &MainWindow::_preview_language_change);
  connect(d, &SettingsDialog::dashboard_visibility_changed, this, &MainWindow::_preview_dashboard_visibility_change);
  connect(d, &SettingsDialog::settlement_currency_changed, this, &MainWindow::_preview_settlement_currency_change);
  connect(d, &SettingsDialog::wise_token_changed, this, &MainWindow::_on_wise_token_changed);
  connect(d, &SettingsDialog::add_currency_requested, this, &MainWindow::_add_currency_from_settings);
  connect(d, &SettingsDialog::add_city_requested, this, &MainWindow::_add_clock_city_from_settings);
  connect(d, &SettingsDialog::remove_city_requested, this, &MainWindow::_remove_clock_city_from_settings);
}

void MainWindow::_refill_settings_dialog() {
  settings_dialog->set_catalog(currency_catalog, _shown_currency_codes());
  settings_dialog->set_world_clock_values(_clock_city_ids, _use_12h);
  // This also emits dashboard_visibility_changed, through _sync_dashboard_boxes, so the preview
  // handler runs during a refill too.
  settings_dialog->set_settings_values(_settings_dialog_values());
}

void MainWindow::show_settings(const QVariant& initial_tab) {
  _ensure_dashboard_page();  // the dialog shows and saves the dashboard's settings
  if (!settings_dialog) {
    _create_settings_dialog();
  } else {
    _refill_settings_dialog();
    settings_dialog->set_ai_settings(dashboard_page->get_ai_chat_settings());
    // Comes after the refill because it takes the language from the picker, which the refill has
    // just set.
    settings_dialog->retranslate();
  }
  // Without a requested tab a reopened dialog stays on the one it showed last.
  if (initial_tab.isValid()) settings_dialog->set_active_tab(initial_tab);
  settings_dialog->set_offline(_is_offline);
  settings_dialog->show();
  settings_dialog->raise();
  settings_dialog->activateWindow();
}

// Runs inside the dialog's save_requested signal; when this returns, the dialog checks whether
// show_hotkey_conflict was called and stays open if so. Launch at log-in, interval, hotkey and
// rate source are acted on only where they differ from settings, so an unchanged Save causes no
// registration, new interval or refresh for them. A step that fails keeps its old setting and the
// remaining steps still run.
void MainWindow::_apply_settings(const SavedSettings& saved) {
  const bool launch_on_startup = saved.launch_on_startup;
  const int refresh_interval_minutes = saved.refresh_interval_minutes;
  const bool hotkey_enabled = saved.hotkey_enabled;
  const QString& hotkey_text = saved.hotkey_text;
  const QString& rate_source_id = saved.rate_source_id;
  const QString& code = saved.language_code;
  // 1. Launch at log-in: the setting changes only when the system took the change.
  if (launch_on_startup != settings.launch_on_startup) {
    // On failure the old value stays in settings, so a later Save that asks for the same change
    // tries again.
    if (set_launch_on_startup(launch_on_startup)) {
      settings.launch_on_startup = launch_on_startup;
      _startup_error_pending = false;
    } else {
      _startup_error_pending = true;
    }
    _refresh_rate_meta_label();
  }
  // 2, 3. Close to tray; refresh interval.
  settings.minimize_to_tray_on_close = saved.minimize_to_tray_on_close;
  if (refresh_interval_minutes != settings.refresh_interval_minutes) {
    settings.refresh_interval_minutes = refresh_interval_minutes;
    rate_manager->set_refresh_interval(timer_minutes(refresh_interval_minutes));
  }
  // 4. Decimal places.
  const int places = std::clamp(saved.decimal_places, 1, 8);
  if (places != settings.decimal_places) {
    // Set before the conversion, which formats with this member.
    settings.decimal_places = places;
    _recalculate_from_active_row();
    dashboard_page->set_decimal_places(places);
  }
  // 5. Settlement currency.
  const QString settlement = normalize_settlement_currency(saved.settlement_currency);
  // Compared with settings and not with the page: a preview has already changed the page but not
  // settings, so Save still gets here and passes true where the preview passed false.
  if (settlement != settings.settlement_currency) {
    settings.settlement_currency = settlement;
    dashboard_page->set_settlement_currency(settlement, true);
  }
  // 6. Hotkey: a failed registration keeps the previous values.
  bool hotkey_conflict = false;
  if (hotkey_enabled != settings.toggle_hotkey_enabled || hotkey_text != settings.toggle_hotkey) {
    const auto [ok, normalized] = _apply_hotkey_registration(hotkey_enabled, hotkey_text);
    if (ok) {
      settings.toggle_hotkey_enabled = hotkey_enabled;
      // An empty normalized form falls back to the text that was asked for.
      settings.toggle_hotkey = normalized.isEmpty() ? hotkey_text : normalized;
    } else {
      hotkey_conflict = true;
      if (settings_dialog) settings_dialog->show_hotkey_conflict(hotkey_text);
    }
  }
  // 7, 8. Rate source, token state, then at most one refresh.
  const QString source = rate_source_by_id(rate_source_id) ? rate_source_id : DEFAULT_RATE_SOURCE_ID;
  bool refresh_due = false;
  if (source != settings.rate_source) {
    settings.rate_source = source;
    rate_manager->set_rate_source(source);
    refresh_due = true;
  }
  if (settings_dialog) settings_dialog->set_wise_token_state(has_saved_wise_token(), has_wise_token_env());
  if (refresh_due) rate_manager->refresh_rates();
  // 9. Language.
  if (is_language_code(code) && code != language_code) {
    // A language previewed while the dialog was open is already in language_code, and this block
    // is passed over. Otherwise language_code is set before translator() is called, and the dialog
    // has both before _retranslate_ui redraws the texts.
    language_code = code;
    if (settings_dialog) {
      settings_dialog->_language_code = code;
      settings_dialog->_translator = translator();
    }
    _retranslate_ui();
  }
  // 10-12. Clock format (re-applied whether or not it changed), dashboard modules, state.
  _apply_world_clock_use12h(saved.use_12h);
  dashboard_page->apply_dashboard_visibility(saved.dashboard_visibility, true);
  _save_state();
  // The refill of a language change rewrote the hint; the conflict must stay readable.
  if (hotkey_conflict && settings_dialog) settings_dialog->show_hotkey_conflict(hotkey_text);
}

void MainWindow::_preview_language_change(const QString& code) {
  if (!is_language_code(code) || code == language_code) return;
  language_code = code;
  _retranslate_ui();
  // Unlike the other two previews, a language change is saved at once and does not wait for Save.
  _save_state();
}

void MainWindow::_preview_dashboard_visibility_change(const QMap<QString, bool>& flags) {
  dashboard_page->apply_dashboard_visibility(flags, false);
}

void MainWindow::_preview_settlement_currency_change(const QString& code) {
  // The false marks a preview; settings.settlement_currency stays as it is until Save.
  dashboard_page->set_settlement_currency(code, false);
}

void MainWindow::_on_wise_token_changed() {
  if (settings_dialog) settings_dialog->set_wise_token_state(has_saved_wise_token(), has_wise_token_env());
  // Judged by the source in use, not by the one picked in the open dialog: while another source is
  // in use, a new token only redraws the rate line.
  if (settings.rate_source == QLatin1String("wise")) rate_manager->refresh_rates();
  else _refresh_rate_meta_label();
}

// Asks for focus, so the new row becomes the active one and is scrolled into view. A currency that
// is already shown gets a further row.
void MainWindow::_add_currency_from_settings(const QString& code) { add_row(code, QStringLiteral("0"), true); }

}  // namespace varnok
