/*
 * Drives the settings dialog: its pickers, boxes and panels show values handed in by the main
 * window, and the user's choices go back out as signals. The setters and retranslate share the
 * same fill helpers, which block the pickers' signals so that a refill does not look like a pick.
 * Some choices, such as language, cities and dashboard boxes, are announced at once; the others
 * wait for _emit_save_and_accept, which checks the input, stores the assistant settings and sends
 * one SavedSettings. The window applies it during that signal, so a hotkey conflict it reports can
 * still keep the dialog open.
 */
#include "app/settings_dialog.h"

#include <QCheckBox>
#include <QEvent>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "app/hotkeys.h"
#include "app/wise_token_panel.h"
#include "app/world_clock_page.h"
#include "assistant/dashboard_ai_settings.h"
#include "assistant_ui/ai_settings_panel.h"
#include "common/bilingual.h"
#include "common/constants.h"
#include "common/rate_sources.h"
#include "common/section_texts.h"
#include "common/shell_notices.h"
#include "common/world_clock.h"
#include "core/text_util.h"
#include "ui/dialog_runner.h"
#include "ui/flags.h"
#include "ui/searchable_picker.h"
#include "ui/stay_on_top.h"
#include "ui/window_style.h"
#include "ui/wrapping_check_box.h"

namespace varnok {

namespace {

// Both texts are UTF-8 literals, which is why retranslate reads them with QString::fromUtf8.
struct BoxLabel {
  const char* zh;
  const char* en;
};
// Built at the first call and kept for the life of the program, so the returned reference stays
// valid.
const QHash<QString, BoxLabel>& visibility_labels() {
  static const QHash<QString, BoxLabel> labels = {
      {"mini_rate", {"迷你汇率", "Mini rates"}},      {"server_monitor", {"服务器监控", "Server monitor"}},
      {"timeline", {"时间轴", "Timeline"}},           {"finance_group", {"财务整个组", "Finance group"}},
      {"cost", {"支出", "Spending"}},                 {"income", {"收入", "Income"}},
      {"debt", {"欠债", "Debt"}}};
  return labels;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Pickers

void SettingsDialog::_fill_language_picker(const QString& code) {
  QList<PickerOption> options;
  // Each language is listed under its own native name, so this list needs no translation.
  for (const auto& [lang, native] : LANGUAGES()) options.append({lang, native, std::nullopt});
  // blockSignals returns the earlier state, and that state is put back afterwards instead of
  // false. A caller that had already blocked the picker therefore keeps its block.
  const bool blocked = language_picker->blockSignals(true);
  language_picker->set_options(options, code);
  language_picker->blockSignals(blocked);
}

// The labels depend on the language, so the options are rebuilt as a whole while the choice is
// carried over by its code. A current pick that is still offered wins over the fallback: with 15
// and 60 on offer, a pick of 60 and a fallback of 15, 60 stays. The fallback serves an empty
// picker or a pick that is no longer on the list. The decimals picker follows the same rule.
void SettingsDialog::_fill_interval_picker(const std::optional<QString>& fallback) {
  QList<PickerOption> options;
  QList<QString> codes;
  for (int minutes : REFRESH_INTERVAL_OPTIONS) {
    codes.append(QString::number(minutes));
    options.append({codes.last(), interval_option_label(minutes, _language_code, _translator), std::nullopt});
  }
  const std::optional<QString> current = interval_picker->currentData();
  const bool blocked = interval_picker->blockSignals(true);
  interval_picker->set_options(options, current && codes.contains(*current) ? current : fallback);
  interval_picker->blockSignals(blocked);
}

void SettingsDialog::_fill_decimals_picker(const std::optional<QString>& fallback) {
  QList<PickerOption> options;
  QList<QString> codes;
  for (int places : DECIMAL_PLACES_OPTIONS()) {
    codes.append(QString::number(places));
    options.append({codes.last(), decimal_option_label(places, _language_code), std::nullopt});
  }
  const std::optional<QString> current = decimals_picker->currentData();
  const bool blocked = decimals_picker->blockSignals(true);
  decimals_picker->set_options(options, current && codes.contains(*current) ? current : fallback);
  decimals_picker->blockSignals(blocked);
}

void SettingsDialog::_fill_settlement_picker(const std::optional<QString>& fallback) {
  QList<PickerOption> options;
  // USD leads the list and is skipped in the loop, so it appears once. Its names are looked up
  // with at() like the rest, so CURRENCY_NAMES_ML must hold it.
  QList<QString> codes = {QStringLiteral("USD")};
  for (const auto& entry : CURRENCY_NAMES_ML)
    if (entry.first != QLatin1String("USD")) codes.append(entry.first);
  for (const QString& code : codes) {
    const QMap<QString, QString>& names = CURRENCY_NAMES_ML.at(code);
    QString name = names.value(_language_code);
    // The name falls back in two steps: from the dialog's language to English, and from there to
    // the bare code.
    if (name.isEmpty()) name = names.value(QStringLiteral("en"), code);
    options.append({code, currency_combo_label(code, name), get_currency_flag_pixmap(code, picker_flag_box())});
  }
  const std::optional<QString> current = settlement_picker->currentData();
  // The current pick comes first if it is still listed, then the fallback, then USD.
  QString pick = current && codes.contains(*current) ? *current : fallback.value_or(QStringLiteral("USD"));
  const bool blocked = settlement_picker->blockSignals(true);
  settlement_picker->set_options(options, normalize_settlement_currency(pick));
  settlement_picker->blockSignals(blocked);
}

void SettingsDialog::_fill_rate_source_picker(const QString& source_id) {
  QList<PickerOption> options;
  // The text key is built from the id, so a source added to RATE_SOURCES also needs a text under
  // rate_source_ plus that id.
  for (const RateSourceSpec& spec : RATE_SOURCES)
    options.append({spec.id, _translator(QStringLiteral("rate_source_") + spec.id), std::nullopt});
  const bool blocked = rate_source_picker->blockSignals(true);
  // An id that names no known source selects the default one.
  rate_source_picker->set_options(options, rate_source_by_id(source_id) ? source_id : DEFAULT_RATE_SOURCE_ID);
  rate_source_picker->blockSignals(blocked);
}

void SettingsDialog::_fill_add_currency_picker() {
  QList<PickerOption> options;
  const QString added = QStringLiteral(" · ") + _translator(QStringLiteral("added"));
  for (auto it = _catalog.constBegin(); it != _catalog.constEnd(); ++it) {
    QString label = currency_combo_label(it.key(), it.value());
    // A currency that already has a row is marked but stays selectable, since the converter
    // accepts the same currency twice.
    if (_added_codes.contains(it.key())) label += added;
    options.append({it.key(), label, get_currency_flag_pixmap(it.key(), picker_flag_box())});
  }
  const std::optional<QString> current = add_currency_picker->currentData();
  const bool blocked = add_currency_picker->blockSignals(true);
  add_currency_picker->set_options(options, current.value_or(QStringLiteral("USD")));
  add_currency_picker->blockSignals(blocked);
}

// ---------------------------------------------------------------------------------------------
// Operations of the main window

void SettingsDialog::set_settings_values(const SettingsValues& v) {
  // The language goes first because the fill helpers below build their labels from it. The decimal
  // places and the settlement currency are likewise stored, and brought into range, before they
  // serve as fallbacks.
  _language_code = v.language_code;
  _decimal_places = std::clamp(v.decimal_places, 1, 8);
  _settlement_currency = normalize_settlement_currency(v.settlement_currency);
  _merge_visibility(v.dashboard_visibility);
  wise_panel->refill(v.wise_token_saved, v.wise_token_from_env);

  // These blockers last to the end of the function, so setting the widgets does not pass for the
  // user's own clicks. The hotkey hint therefore gets no signal to follow and is updated by the
  // explicit call at the end.
  const QSignalBlocker b1(startup_check), b2(tray_check), b3(hotkey_check), b4(hotkey_edit);
  startup_check->setChecked(v.launch_on_startup);
  tray_check->setChecked(v.minimize_to_tray_on_close);
  _fill_language_picker(v.language_code);
  hotkey_check->setChecked(v.hotkey_enabled);
  _set_hotkey_field(v.hotkey_text);
  _fill_interval_picker(QString::number(v.refresh_interval_minutes));
  _fill_decimals_picker(QString::number(_decimal_places));
  _fill_settlement_picker(_settlement_currency);
  _fill_rate_source_picker(v.rate_source_id);

  // The ticks must be in place before _sync_dashboard_boxes, which reads them back to enable the
  // finance boxes and to build the payload it emits.
  _set_dashboard_boxes();
  _sync_dashboard_boxes();
  _update_hotkey_ui();
  _update_wise_panel();
}

void SettingsDialog::set_catalog(const QMap<QString, QString>& catalog, const QSet<QString>& added_codes) {
  _catalog = catalog;
  _added_codes = added_codes;
  _fill_add_currency_picker();
}

void SettingsDialog::set_world_clock_values(const QList<QString>& city_ids, bool use_12h) {
  // The dialog's own copy of the window's list. The window answers an accepted add or remove by
  // calling this again, so its list replaces whatever the dialog had changed for itself.
  _clock_city_ids = city_ids;
  {
    const QSignalBlocker blocker(time_format_check);
    time_format_check->setChecked(use_12h);
  }
  _populate_city_combo();
  _rebuild_city_list();
}

void SettingsDialog::set_ai_settings(const std::optional<ordered_json>& settings) {
  // No settings become an empty object here, because a missing value means something else to the
  // rebuild: keep the edits of the panel that is open.
  _rebuild_ai_settings_panel(settings.value_or(ordered_json::object()));
}

void SettingsDialog::set_wise_token_state(bool token_saved, bool token_from_env) {
  wise_panel->set_wise_token_state(token_saved, token_from_env);
}

// Takes a tab's name, trimmed and in any case, or its number. A name that is not known, a number
// out of range or another type leaves index at -1, and the current tab stays.
void SettingsDialog::set_active_tab(const QVariant& tab) {
  int index = -1;
  if (tab.typeId() == QMetaType::QString) {
    index = static_cast<int>(TAB_NAMES().indexOf(py_strip(tab.toString()).toLower()));
  } else if (tab.typeId() == QMetaType::Int || tab.typeId() == QMetaType::LongLong ||
             tab.typeId() == QMetaType::UInt || tab.typeId() == QMetaType::ULongLong) {
    // Checked at 64 bits before it is narrowed to int; otherwise 4294967296 would turn into 0 and
    // open the first tab.
    const qlonglong value = tab.toLongLong();
    index = value >= 0 && value < tabs->count() ? static_cast<int>(value) : -1;
  }
  if (index >= 0 && index < tabs->count()) tabs->setCurrentIndex(index);
}

void SettingsDialog::set_offline(bool offline) {
  // Remembered so that retranslate can write the label again in the new language.
  _offline = offline;
  if (offline) {
    offline_label->setText(QStringLiteral("● ") + _translator(QStringLiteral("network_offline")));
    offline_label->show();
  } else {
    offline_label->hide();
  }
}

void SettingsDialog::show_hotkey_conflict(const QString& hotkey) {
  _set_hotkey_hint(hotkey_fill(_hotkey_text_value(QStringLiteral("conflict")), hotkey), true);
  // Read by _emit_save_and_accept as soon as its signal returns; this is how the window's refusal
  // of a hotkey reaches the dialog.
  _hotkey_conflict_shown = true;
}

QString SettingsDialog::_wise_text(const QString& key) const { return wise_ui_text(_language_code, key); }

void SettingsDialog::retranslate() {
  // The picker decides the language, so whoever sets it from outside must fill the picker before
  // calling this. The texts themselves come from _translator, which is not changed here.
  if (const auto code = language_picker->currentData()) _language_code = *code;
  const auto t = [this](const char* key) { return _translator(QString::fromLatin1(key)); };
  const bool zh = is_chinese(_language_code);

  setWindowTitle(t("settings"));
  title_label->setText(t("settings"));
  // The tabs are addressed by position. _emit_save_and_accept also jumps to 0 and 4 by number, so
  // a tab that is inserted or moved has to be followed there as well as here.
  tabs->setTabText(0, t("general_settings"));
  tabs->setTabText(1, _tr_or(QStringLiteral("rate_tab"), QStringLiteral("货币列表")));
  tabs->setTabText(2, _tr_or(QStringLiteral("world_clock_tab"), QStringLiteral("世界时")));
  tabs->setTabText(3, t("dashboard_tab"));
  tabs->setTabText(4, _tr_or(QStringLiteral("ai_settings_tab"), QStringLiteral("AI设置")));

  general_title->setText(t("general_settings"));
  startup_check->setText(t("startup"));
  tray_check->setText(t("close_to_tray"));
  language_label->setText(t("language"));
  language_picker->set_search_placeholder(t("search_language"));
  hotkey_title->setText(_hotkey_text_value(QStringLiteral("title")));
  hotkey_description->setText(_hotkey_text_value(QStringLiteral("description")));
  hotkey_check->setText(_hotkey_text_value(QStringLiteral("enable")));
  hotkey_label->setText(_hotkey_text_value(QStringLiteral("label")));

  rate_title->setText(t("rate_settings"));
  add_currency_label->setText(t("add_currency"));
  add_currency_picker->set_search_placeholder(t("search_currency"));
  add_currency_button->setText(t("add_button"));
  decimals_label->setText(t("decimal_places"));
  decimals_picker->set_search_placeholder(t("search_decimal_places"));
  interval_label->setText(t("rate_refresh_interval"));
  interval_picker->set_search_placeholder(t("search_interval"));
  rate_source_label->setText(t("rate_source"));
  rate_source_picker->set_search_placeholder(t("search_rate_source"));
  if (_offline) set_offline(true);

  clock_title->setText(t("world_clock_settings"));
  clock_cities_label->setText(t("clock_cities"));
  city_picker->set_search_placeholder(t("search_city"));
  add_city_button->setText(t("add_city"));
  current_cities_label->setText(t("current_cities"));
  time_format_label->setText(t("time_format"));
  time_format_check->setText(t("time_format_12h"));

  dashboard_title->setText(_tr_or(QStringLiteral("dashboard_settings"), QStringLiteral("仪表盘设置")));
  dashboard_hint->setText(zh ? QStringLiteral("控制仪表盘页面各个模块是否显示。")
                             : QStringLiteral("Choose which dashboard modules are visible."));
  settlement_label->setText(zh ? QStringLiteral("结算默认货币") : QStringLiteral("Default settlement currency"));
  settlement_picker->set_search_placeholder(zh ? QStringLiteral("搜索结算货币…")
                                               : QStringLiteral("Search settlement currency…"));
  for (const QString& key : DASHBOARD_VISIBILITY_KEYS()) {
    // A key in DASHBOARD_VISIBILITY_KEYS needs both a box in dashboard_checks and an entry in
    // visibility_labels: without the box the next line would go through a null pointer, without
    // the entry the box would lose its text.
    const BoxLabel label = visibility_labels().value(key);
    dashboard_checks.value(key)->setText(QString::fromUtf8(zh ? label.zh : label.en));
  }

  ai_title->setText(_tr_or(QStringLiteral("ai_settings_tab"), QStringLiteral("AI设置")));
  ai_hint->setText(zh ? QStringLiteral("管理 AI 提供商、模型和 API Key。")
                      : QStringLiteral("Manage AI providers, models, and API keys."));

  // The link keeps the label's colour; the default link blue is unreadable on the dark card.
  about_link->setText(QStringLiteral("<a href=\"%1\" style=\"color: #a8a8a8;\">%2</a>")
                          .arg(py_html_escape(OFFICIAL_WEBSITE_URL), py_html_escape(t("about_us"))));
  about_meta->setText(APP_NAME + QLatin1Char(' ') + APP_VERSION);
  close_button->setText(t("close_button"));
  save_button->setText(t("save_button"));

  // The lists are refilled because their labels are in the old language. The values passed to the
  // interval, decimals and settlement pickers are only fallbacks; a current pick that is still
  // offered survives.
  _populate_city_combo();
  _fill_interval_picker(QString::number(REFRESH_INTERVAL_MINUTES_DEFAULT));
  _fill_decimals_picker(QString::number(_decimal_places));
  _fill_settlement_picker(_settlement_currency);
  _fill_rate_source_picker(rate_source_picker->currentData().value_or(DEFAULT_RATE_SOURCE_ID));
  _fill_add_currency_picker();
  _rebuild_city_list();
  _sync_dashboard_boxes();
  // Works the hint out anew from the field, which replaces a conflict message that was showing.
  _update_hotkey_ui();
  wise_panel->set_language(_translator, _language_code);
  _update_wise_panel();
  // Comes last, since the new texts decide how wide the tabs must be.
  _fit_tab_widths();
}

bool SettingsDialog::eventFilter(QObject* watched, QEvent* event) {
  // Holds only when the dialog is installed as its own event filter. The event is then passed on,
  // so showing the dialog goes its normal way.
  if (watched == this && event->type() == QEvent::Show) _fit_tab_widths();
  return QDialog::eventFilter(watched, event);
}

void SettingsDialog::_fit_tab_widths() {
  // A tab scrolls only up and down: it is at least as wide as its content's narrowest form plus
  // the vertical scroll bar, which a long tab shows. The dialog grows to the widest tab.
  for (int i = 0; i < tabs->count(); ++i) {
    auto* area = qobject_cast<QScrollArea*>(tabs->widget(i));
    if (!area || !area->widget()) continue;
    area->widget()->ensurePolished();  // the style sheet's fonts decide the widths
    // Content at least 400 wide, a scroll bar of 12 and a frame of 1 on each side give 414.
    area->setMinimumWidth(area->widget()->minimumSizeHint().width() + area->verticalScrollBar()->sizeHint().width() +
                          2 * area->frameWidth());
  }
  // The dialog's own minimum keeps the layout from growing it, so it grows here: at the first
  // opening too, every tab shows whole.
  if (QLayout* outer = layout()) {
    // Drops the sizes the layout has cached, so that the minimum widths set above are counted.
    outer->invalidate();
    const int need = outer->totalMinimumSize().width();
    // The minimum only grows: a need of 620 raises a minimum of 500, and a later need of 580
    // leaves it at 620. Switching between languages therefore does not make the dialog shrink.
    if (need > minimumWidth()) setMinimumWidth(need);
    if (width() < need) resize(need, height());
  }
}

// ---------------------------------------------------------------------------------------------
// The user's picks

void SettingsDialog::_on_language_picked() {
  const std::optional<QString> code = language_picker->currentData();
  if (!code) return;
  _language_code = *code;
  // The window hears of the language before the dialog redraws its own texts.
  emit language_changed(*code);
  retranslate();
  // Called without settings, so the new panel takes over what the user has entered in the old one.
  _rebuild_ai_settings_panel();
}

void SettingsDialog::_on_rate_source_picked() {
  // The error belonged to the source picked before, so it goes with the change.
  wise_panel->clear_error_text();
  _update_wise_panel();
}

void SettingsDialog::_on_settlement_picked() {
  if (const auto code = settlement_picker->currentData()) emit settlement_currency_changed(*code);
}

void SettingsDialog::_on_add_currency() {
  if (const auto code = add_currency_picker->currentData()) emit add_currency_requested(*code);
}

void SettingsDialog::_on_add_city() {
  const std::optional<QString> id = city_picker->currentData();
  // A city can be added once; an empty, unknown or already listed id is dropped without a signal.
  if (!id || id->isEmpty() || !_is_valid_clock_city_id(*id) || _clock_city_ids.contains(*id)) return;
  _clock_city_ids.append(*id);
  _populate_city_combo();
  _rebuild_city_list();
  emit add_city_requested(*id);
}

void SettingsDialog::_on_remove_city(const QString& city_id) {
  if (!_clock_city_ids.contains(city_id)) return;
  _clock_city_ids.removeAll(city_id);
  _populate_city_combo();
  _rebuild_city_list();
  emit remove_city_requested(city_id);
}

// ---------------------------------------------------------------------------------------------
// Dashboard boxes, hotkey, token panel, assistant panel

void SettingsDialog::_merge_visibility(const std::optional<QMap<QString, bool>>& visibility) {
  // Merges instead of replacing: no map at all changes nothing, a key absent from the map keeps
  // its earlier value, and keys outside the known list are ignored.
  if (!visibility) return;
  for (const QString& key : DASHBOARD_VISIBILITY_KEYS())
    if (visibility->contains(key)) _dashboard_visibility[key] = visibility->value(key);
}

void SettingsDialog::_set_dashboard_boxes() {
  for (const QString& key : DASHBOARD_VISIBILITY_KEYS()) {
    QCheckBox* box = dashboard_checks.value(key);
    const QSignalBlocker blocker(box);
    // A module with no stored value counts as visible.
    box->setChecked(_dashboard_visibility.value(key, true));
  }
}

void SettingsDialog::_sync_dashboard_boxes() {
  // The finance group rules over its three member boxes. They are greyed out when it is off but
  // keep their ticks, so switching the group on again brings the earlier choice back.
  const bool group = dashboard_checks.value(QStringLiteral("finance_group"))->isChecked();
  for (const char* key : {"cost", "income", "debt"}) dashboard_checks.value(QString::fromLatin1(key))->setEnabled(group);
  emit dashboard_visibility_changed(_dashboard_visibility_payload());
}

QMap<QString, bool> SettingsDialog::_dashboard_visibility_payload() const {
  QMap<QString, bool> payload;
  const bool group = dashboard_checks.value(QStringLiteral("finance_group"))->isChecked();
  for (const QString& key : DASHBOARD_VISIBILITY_KEYS()) {
    const bool member = key == QLatin1String("cost") || key == QLatin1String("income") || key == QLatin1String("debt");
    // With the group off, a ticked cost box is still reported as false. With the group on, each
    // box reports its own tick.
    payload.insert(key, dashboard_checks.value(key)->isChecked() && (group || !member));
  }
  return payload;
}

void SettingsDialog::_set_hotkey_field(const QString& hotkey_text) {
  // Portable text has the same key names whatever language the desktop uses, so a stored hotkey
  // reads back alike everywhere. _hotkey_field_text writes the field in the same form.
  const QKeySequence sequence = QKeySequence::fromString(_hotkey_parser_to_field(py_strip(hotkey_text)),
                                                         QKeySequence::PortableText);
  // One chord is kept, so a sequence such as Ctrl+K, Ctrl+C becomes Ctrl+K. The empty case is
  // split off because an empty sequence has no first element.
  hotkey_edit->setKeySequence(sequence.isEmpty() ? QKeySequence() : QKeySequence(sequence[0]));
}

QString SettingsDialog::_hotkey_field_text() const {
  return _hotkey_field_to_parser(py_strip(hotkey_edit->keySequence().toString(QKeySequence::PortableText)));
}

void SettingsDialog::_set_hotkey_hint(const QString& text, bool error) {
  hotkey_hint->setText(text);
  hotkey_hint->setStyleSheet(error ? QStringLiteral("color: #ff8d8d;") : QString());
}

// The hint follows the first state that fits: switched off, nothing entered, valid, invalid. For a
// valid hotkey it shows the normalized form, which is also what Save hands over.
void SettingsDialog::_update_hotkey_ui() {
  const bool enabled = hotkey_check->isChecked();
  hotkey_edit->setEnabled(enabled);
  const QString text = _hotkey_field_text();
  if (!enabled) {
    _set_hotkey_hint(_hotkey_text_value(QStringLiteral("disabled")), false);
  } else if (text.isEmpty()) {
    _set_hotkey_hint(_hotkey_text_value(QStringLiteral("hint")), false);
  } else {
    try {
      const ParsedHotkey parsed = parse_hotkey(text);
      _set_hotkey_hint(hotkey_fill(_hotkey_text_value(QStringLiteral("saved")), parsed.normalized), false);
    } catch (const HotkeyParseError&) {
      _set_hotkey_hint(_hotkey_text_value(QStringLiteral("invalid")), true);
    }
  }
}

void SettingsDialog::_update_wise_panel() {
  // With nothing picked the optional is empty and compares unequal, so the panel is told that Wise
  // is not selected.
  wise_panel->set_wise_selected(rate_source_picker->currentData() == QStringLiteral("wise"));
}

void SettingsDialog::_rebuild_ai_settings_panel(const std::optional<ordered_json>& settings) {
  // Settings passed in win. Without them the edits of the open panel are read before it is taken
  // down, and with no panel yet _ai_settings stays as it is.
  if (settings) _ai_settings = *settings;
  else if (ai_settings_panel) _ai_settings = ai_settings_panel->selected_settings();
  if (ai_settings_panel) {
    // deleteLater acts only once control is back in the event loop, so the old panel is taken out
    // of the layout, hidden and detached now. Otherwise it would still be on screen beside the new
    // one.
    ai_host->layout()->removeWidget(ai_settings_panel);
    ai_settings_panel->hide();
    ai_settings_panel->setParent(nullptr);
    ai_settings_panel->deleteLater();
  }
  ai_settings_panel = new AISettingsPanel(_ai_settings, _language_code, this);
  ai_host->layout()->addWidget(ai_settings_panel);
  _fit_tab_widths();
}

// ---------------------------------------------------------------------------------------------
// Save

int SettingsDialog::_refresh_minutes_value() const {
  bool ok = false;
  // No pick gives an empty string, which fails to parse just as other text would, and the default
  // interval is used.
  const int minutes = interval_picker->currentData().value_or(QString()).toInt(&ok);
  return ok ? minutes : REFRESH_INTERVAL_MINUTES_DEFAULT;
}

int SettingsDialog::_decimal_places_value() const {
  bool ok = false;
  const int places = decimals_picker->currentData().value_or(QString()).toInt(&ok);
  // Without a readable pick the value last handed in is used. Either way the result lies between 1
  // and 8, so 12 would become 8.
  return std::clamp(ok ? places : _decimal_places, 1, 8);
}

QString SettingsDialog::_settlement_value() const {
  return normalize_settlement_currency(settlement_picker->currentData().value_or(_settlement_currency));
}

QString SettingsDialog::_rate_source_value() const {
  return rate_source_picker->currentData().value_or(DEFAULT_RATE_SOURCE_ID);
}

// The assistant settings are stored first, through their own saver, so they remain stored even if
// the hotkey or token check below stops the Save. Those checks return before save_requested, which
// means the window then applies none of the other settings and the dialog stays open.
void SettingsDialog::_emit_save_and_accept() {
  if (ai_settings_panel) {
    // Input the panel does not accept stops the whole Save and brings its tab to the front.
    if (!ai_settings_panel->apply_changes()) {
      tabs->setCurrentIndex(4);
      return;
    }
    const ordered_json edited = ai_settings_panel->selected_settings();
    // The chat sessions are the assistant's: keep those stored now, not those the page was built with.
    _ai_settings = _ai_settings_reader ? merge_settings_for_save(edited, _ai_settings_reader()) : edited;
    // A key that could not be protected was not written: the page says so instead of losing it quietly.
    if (_ai_settings_saver && !_ai_settings_saver(_ai_settings)) {
      tabs->setCurrentIndex(4);
      // There is no return after the message: the other settings are still checked and saved.
      show_message(this, windowTitle(), api_key_not_stored_text(_language_code), true);
    }
  }

  const int refresh = _refresh_minutes_value();
  const int decimals = _decimal_places_value();
  const QString settlement = _settlement_value();

  const bool hotkey_enabled = hotkey_check->isChecked();
  QString hotkey = _hotkey_field_text();
  // A hotkey that is switched off is passed on as entered, even if empty or invalid, so it cannot
  // block the Save.
  if (hotkey_enabled) {
    if (hotkey.isEmpty()) {
      _set_hotkey_hint(_hotkey_text_value(QStringLiteral("empty")), true);
      return;
    }
    try {
      // Replaced by the normalized form, so different spellings of one hotkey do not look like a
      // change to the window.
      hotkey = parse_hotkey(hotkey).normalized;
    } catch (const HotkeyParseError&) {
      _set_hotkey_hint(_hotkey_text_value(QStringLiteral("invalid")), true);
      return;
    }
  }

  const QString source = _rate_source_value();
  // Wise cannot be saved as the source without a token; the cursor is put into the field that
  // lacks it.
  if (source == QLatin1String("wise") && !wise_panel->token_available()) {
    wise_panel->set_error_text(_translator(QStringLiteral("wise_token_required_hint")));
    wise_panel->focus_field();
    return;
  }

  wise_panel->clear_error_text();
  // Must be cleared before the signal: the window's handler runs within the emit and may set it
  // again, and a flag left over from an earlier Save would hold the dialog open for no reason.
  _hotkey_conflict_shown = false;
  emit save_requested(SavedSettings{
      .launch_on_startup = startup_check->isChecked(),
      .minimize_to_tray_on_close = tray_check->isChecked(),
      .language_code = language_picker->currentData().value_or(_language_code),
      .refresh_interval_minutes = refresh,
      .rate_source_id = source,
      .decimal_places = decimals,
      .settlement_currency = settlement,
      .use_12h = time_format_check->isChecked(),
      .hotkey_enabled = hotkey_enabled,
      .hotkey_text = hotkey,
      .dashboard_visibility = _dashboard_visibility_payload(),
  });
  if (_hotkey_conflict_shown) {
    // Everything else is applied; the dialog stays so the conflict can be read and mended.
    tabs->setCurrentIndex(0);
    return;
  }
  accept();
}

}  // namespace varnok
