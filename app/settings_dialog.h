#pragma once
// The settings dialog: five tabs (general, rate, clock, dashboard, assistant). Language, dashboard
// modules, settlement currency, converter currencies, clock cities and the Wise token take effect
// at once; everything else reaches the main window in one save_requested signal.
#include <QDialog>
#include <QFrame>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

#include "app/hotkey_field_text.h"
#include "common/rate_sources.h"
#include "common/translations.h"
#include "core/json_file.h"

class QCheckBox;
class QKeySequenceEdit;
class QLabel;
class QPushButton;
class QTabWidget;
class QVBoxLayout;

namespace varnok {

class AISettingsPanel;
class SearchableOptionPicker;
class WiseTokenPanel;

// Stores the assistant's settings; false when an API key could not be stored protected.
using AISettingsSaver = std::function<bool(const ordered_json&)>;
using AISettingsReader = std::function<ordered_json()>;

// The values of the general, rate and dashboard tabs as the main window holds them.
struct SettingsValues {
  bool launch_on_startup = false;
  bool minimize_to_tray_on_close = true;
  QString language_code = QStringLiteral("zh");
  qint64 refresh_interval_minutes = 1;
  QString rate_source_id = DEFAULT_RATE_SOURCE_ID;
  int decimal_places = DECIMAL_PLACES_DEFAULT;  // clamped to 1..8
  QString settlement_currency = QStringLiteral("USD");
  bool hotkey_enabled = false;
  QString hotkey_text = QStringLiteral("F8");
  bool wise_token_saved = false;
  bool wise_token_from_env = false;
  // Keys missing here (or no map at all) keep the dialog's flags.
  std::optional<QMap<QString, bool>> dashboard_visibility{};
};

// Everything the dialog is built from.
struct SettingsDialogOptions {
  QMap<QString, QString> catalog{};  // code -> name of the converter's currencies
  QSet<QString> added_codes{};       // codes the converter shows already
  SettingsValues values{};
  Translator translator{};
  std::optional<QList<QString>> clock_city_ids{};  // none or empty: the default cities
  bool use_12h = false;
  std::optional<ordered_json> ai_settings{};
  AISettingsSaver ai_settings_saver{};
};

// What Save hands to the main window.
struct SavedSettings {
  bool launch_on_startup = false;
  bool minimize_to_tray_on_close = true;
  QString language_code{};
  int refresh_interval_minutes = 1;
  QString rate_source_id{};
  int decimal_places = DECIMAL_PLACES_DEFAULT;
  QString settlement_currency{};
  bool use_12h = false;
  bool hotkey_enabled = false;
  QString hotkey_text{};  // normalised when the hotkey is on
  QMap<QString, bool> dashboard_visibility{};
};

// One city of the clock tab's list.
class SettingsCityRow : public QFrame {
  Q_OBJECT
 public:
  SettingsCityRow(const QString& city_id, const QString& language_code, Translator translator,
                  QWidget* parent = nullptr);

  QString city_id;
  QString language_code;
  Translator translator;
  QLabel* flag_label = nullptr;
  QLabel* name_label = nullptr;
  QLabel* meta_label = nullptr;
  QPushButton* remove_button = nullptr;

 signals:
  void remove_requested(const QString& city_id);

 protected:
  void showEvent(QShowEvent* event) override;
};

class SettingsDialog : public QDialog {
  Q_OBJECT

 public:
  explicit SettingsDialog(const SettingsDialogOptions& options, QWidget* parent = nullptr);

  // The tab indices of set_active_tab's names.
  static const QList<QString>& TAB_NAMES();

  void set_settings_values(const SettingsValues& values);
  void set_catalog(const QMap<QString, QString>& catalog, const QSet<QString>& added_codes);
  void set_world_clock_values(const QList<QString>& city_ids, bool use_12h);
  void set_ai_settings(const std::optional<ordered_json>& settings);
  void retranslate();
  // An index 0..4 or a name of TAB_NAMES (trimmed, any case); anything else changes nothing.
  void set_active_tab(const QVariant& tab);
  void set_offline(bool offline);
  void set_wise_token_state(bool token_saved, bool token_from_env);
  // Where Save reads the assistant's chat sessions as stored at that moment, so chats stored
  // while the dialog was open are kept.
  void set_ai_settings_reader(AISettingsReader reader) { _ai_settings_reader = std::move(reader); }
  // The main window's answer to a hotkey it could not register: the conflict text in red, and the
  // Save that asked for it leaves the dialog open on the general tab.
  void show_hotkey_conflict(const QString& hotkey);

  QString _hotkey_text_value(const QString& key) const { return hotkey_ui_text(_language_code, key); }
  QString _wise_text(const QString& key) const;
  QString _tr_or(const QString& key, const QString& fallback) const { return varnok::_tr_or(_translator, key, fallback); }
  // The seven boxes' flags, cost, income and debt off while the finance group is off.
  QMap<QString, bool> _dashboard_visibility_payload() const;

  void _emit_save_and_accept();
  void _update_hotkey_ui();
  void _rebuild_ai_settings_panel(const std::optional<ordered_json>& settings = std::nullopt);
  // Keeps every tab at least as wide as its content needs beside a vertical scroll bar.
  void _fit_tab_widths();
  bool eventFilter(QObject* watched, QEvent* event) override;
  void _populate_city_combo();
  void _rebuild_city_list();

  // State.
  QMap<QString, QString> _catalog;
  QSet<QString> _added_codes;
  Translator _translator;
  QString _language_code;
  QList<QString> _clock_city_ids;
  int _decimal_places = DECIMAL_PLACES_DEFAULT;
  QString _settlement_currency = QStringLiteral("USD");
  QMap<QString, bool> _dashboard_visibility;
  ordered_json _ai_settings = ordered_json::object();
  AISettingsSaver _ai_settings_saver;
  AISettingsReader _ai_settings_reader;
  AISettingsPanel* ai_settings_panel = nullptr;

  // Widgets.
  QLabel* title_label = nullptr;
  QTabWidget* tabs = nullptr;
  QPushButton* close_button = nullptr;
  QPushButton* save_button = nullptr;
  // General.
  QLabel* general_title = nullptr;
  QCheckBox* startup_check = nullptr;
  QCheckBox* tray_check = nullptr;
  QLabel* language_label = nullptr;
  SearchableOptionPicker* language_picker = nullptr;
  QLabel* hotkey_title = nullptr;
  QLabel* hotkey_description = nullptr;
  QCheckBox* hotkey_check = nullptr;
  QLabel* hotkey_label = nullptr;
  QKeySequenceEdit* hotkey_edit = nullptr;
  QLabel* hotkey_hint = nullptr;
  QLabel* about_link = nullptr;
  QLabel* about_meta = nullptr;
  // Rate.
  QLabel* rate_title = nullptr;
  QLabel* add_currency_label = nullptr;
  SearchableOptionPicker* add_currency_picker = nullptr;
  QPushButton* add_currency_button = nullptr;
  QLabel* decimals_label = nullptr;
  SearchableOptionPicker* decimals_picker = nullptr;
  QLabel* interval_label = nullptr;
  SearchableOptionPicker* interval_picker = nullptr;
  QLabel* rate_source_label = nullptr;
  SearchableOptionPicker* rate_source_picker = nullptr;
  WiseTokenPanel* wise_panel = nullptr;
  QLabel* offline_label = nullptr;
  // Clock.
  QLabel* clock_title = nullptr;
  QLabel* clock_cities_label = nullptr;
  SearchableOptionPicker* city_picker = nullptr;
  QPushButton* add_city_button = nullptr;
  QLabel* current_cities_label = nullptr;
  QVBoxLayout* city_list_layout = nullptr;
  QList<QWidget*> city_list_widgets;
  QLabel* time_format_label = nullptr;
  QCheckBox* time_format_check = nullptr;
  // Dashboard.
  QLabel* dashboard_title = nullptr;
  QLabel* dashboard_hint = nullptr;
  QLabel* settlement_label = nullptr;
  SearchableOptionPicker* settlement_picker = nullptr;
  QMap<QString, QCheckBox*> dashboard_checks;
  // Assistant.
  QLabel* ai_title = nullptr;
  QLabel* ai_hint = nullptr;
  QWidget* ai_host = nullptr;

  // The city rows of the list (none while it shows its empty label).
  QList<SettingsCityRow*> city_rows() const;

 signals:
  void save_requested(const varnok::SavedSettings& settings);
  void language_changed(const QString& language_code);
  void dashboard_visibility_changed(const QMap<QString, bool>& visibility);
  void settlement_currency_changed(const QString& code);
  void wise_token_changed();
  void add_currency_requested(const QString& code);
  void add_city_requested(const QString& city_id);
  void remove_city_requested(const QString& city_id);

 private:
  void _build_ui(bool launch_on_startup, bool minimize_to_tray_on_close, bool hotkey_enabled,
                 const QString& hotkey_text, bool use_12h);
  QWidget* _build_general_tab();
  QWidget* _build_rate_tab();
  QWidget* _build_clock_tab();
  QWidget* _build_dashboard_tab();
  QWidget* _build_ai_tab();

  void _fill_language_picker(const QString& code);
  void _fill_interval_picker(const std::optional<QString>& fallback);
  void _fill_decimals_picker(const std::optional<QString>& fallback);
  void _fill_settlement_picker(const std::optional<QString>& fallback);
  void _fill_rate_source_picker(const QString& source_id);
  void _fill_add_currency_picker();
  void _set_hotkey_field(const QString& hotkey_text);
  QString _hotkey_field_text() const;
  void _merge_visibility(const std::optional<QMap<QString, bool>>& visibility);
  void _set_dashboard_boxes();
  void _sync_dashboard_boxes();
  void _update_wise_panel();

  void _on_language_picked();
  void _on_rate_source_picked();
  void _on_settlement_picked();
  void _on_add_currency();
  void _on_add_city();
  void _on_remove_city(const QString& city_id);
  void _set_hotkey_hint(const QString& text, bool error);

  int _refresh_minutes_value() const;
  int _decimal_places_value() const;
  QString _settlement_value() const;
  QString _rate_source_value() const;

  bool _offline = false;
  bool _hotkey_conflict_shown = false;
};

}  // namespace varnok

Q_DECLARE_METATYPE(varnok::SavedSettings)
