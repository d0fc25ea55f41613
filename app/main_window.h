#pragma once
// The program's one top-level window: frameless frame and title bar, three pages, tray icon,
// settings map, interface language and the window state file.
#include <QHash>
#include <QIcon>
#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QSystemTrayIcon>
#include <QVariant>
#include <functional>
#include <optional>

#include "app/ui_state.h"
#include "common/rate_sources.h"
#include "common/translations.h"
#include "core/json_file.h"
#include "core/ordered_map.h"

class QLabel;
class QMenu;
class QPushButton;
class QStackedWidget;
class QTimer;

namespace varnok {

class ClockRow;
class CurrencyRow;
class DashboardPage;
class ElidedLabel;
class FinanceService;
class ExchangeRateManager;
class FramelessResizer;
class GlobalHotkeyManager;
class ReorderableVBoxContainer;
class SettingsDialog;
struct SavedSettings;
struct SettingsValues;
class TitleBar;

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  static constexpr int DEFAULT_WINDOW_WIDTH = varnok::DEFAULT_WINDOW_WIDTH;
  static constexpr int DEFAULT_WINDOW_HEIGHT = varnok::DEFAULT_WINDOW_HEIGHT;
  static constexpr int MIN_WINDOW_WIDTH = varnok::MIN_WINDOW_WIDTH;
  static constexpr int MIN_WINDOW_HEIGHT = varnok::MIN_WINDOW_HEIGHT;
  static constexpr int WINDOW_EDGE_MARGIN = varnok::WINDOW_EDGE_MARGIN;
  static constexpr int RESIZE_MARGIN = 6;
  static constexpr int GEOMETRY_SAVE_DELAY_MS = 450;
  // Rate status key -> interface text key.
  static const QHash<QString, QString>& STATUS_TEXT_KEYS();

  // Tests without a notification area can pretend to have one (or the reverse).
  static void set_tray_available_override(std::optional<bool> available);
  // The program's own start: windows made afterwards build the dashboard page, when it is not
  // the page shown, once the window has drawn its first frame (or when something needs it first).
  static void set_dashboard_after_first_frame(bool after);

  MainWindow(std::optional<QString> launch_language, FinanceService* finance_service, QWidget* parent = nullptr);
  // The program's own start: the ledger may still be opening while the window is built;
  // `finance_source` gives its service (or null) and is asked once, before the window first saves
  // its state or builds the dashboard page.
  MainWindow(std::optional<QString> launch_language, std::function<FinanceService*()> finance_source,
             QWidget* parent = nullptr);
  ~MainWindow() override;

  // The translator: the key's text in the current language; an unknown key comes back unchanged.
  QString t(const QString& key) const;
  Translator translator() const;

  // Opens the settings dialog on a tab ("general", "rate", "clock", "dashboard", "ai" or an index).
  void show_settings(const QVariant& initial_tab = {});
  // Shows the window normal, inside its work area, raised and active.
  void show_from_tray();
  // Saves and ends the program; when a state file still cannot be written, asks first whether
  // to drop what it could not save (false: the program goes on).
  bool quit_app();
  // The system asked the program to end (SIGTERM, SIGHUP): saves and ends it without asking.
  void quit_on_request();
  // Starts the rate manager, restores the geometry, shows the window and registers the hotkey.
  void start();
  // Path of "ui_state.json" in the data folder (created when missing).
  QString state_path() const;
  void toggle_maximize_restore();

  // Live values (read by the pages, the settings dialog and tests).
  FinanceService* finance_service = nullptr;  // once the window has saved or built the dashboard
  ExchangeRateManager* rate_manager = nullptr;
  GlobalHotkeyManager* hotkey_manager = nullptr;
  UiSettings settings;
  QString language_code = QStringLiteral("zh");
  ordered_json state = ordered_json::object();
  QIcon tray_icon_image;
  QSystemTrayIcon* tray_icon = nullptr;
  QMenu* tray_menu = nullptr;
  TitleBar* title_bar = nullptr;
  QStackedWidget* page_stack = nullptr;
  DashboardPage* dashboard_page = nullptr;
  // Builds the dashboard page when it waits for the first frame, and puts it into the page
  // stack when it is not there yet; nothing otherwise.
  void _ensure_dashboard_page();
  // Created the first time it is opened, then kept (main_window_settings.cpp).
  SettingsDialog* settings_dialog = nullptr;

  // Converter page.
  QMap<QString, QString> _raw_catalog;      // code -> name as the rate service knows it
  QMap<QString, QString> currency_catalog;  // code -> name in the interface language
  QWidget* rows_card = nullptr;
  QLabel* section_title = nullptr;
  QPushButton* _rate_refresh_button = nullptr;
  ElidedLabel* _rate_meta_label = nullptr;
  ReorderableVBoxContainer* rows_container = nullptr;
  QList<CurrencyRow*> rows;  // display order, the container's order
  CurrencyRow* active_row = nullptr;
  std::optional<ExchangeSnapshot> snapshot;
  QString _status_key = QStringLiteral("waiting");
  QString _status_level = QStringLiteral("info");
  bool _startup_error_pending = false;
  bool _is_offline = false;

  // Clock page.
  QLabel* _clock_section_title = nullptr;
  ReorderableVBoxContainer* _clock_container = nullptr;
  QList<QString> _clock_city_ids;
  bool _use_12h = false;
  QList<ClockRow*> _clock_rows;
  // The rows are built the first time the page is current; until then every clock operation
  // works on the stored ids alone.
  bool _clock_rows_built = false;
  QTimer* _clock_timer = nullptr;
  QWidget* _clock_page = nullptr;  // watched: its show and hide start and stop the timer

  QString _active_tab = QStringLiteral("rate");
  bool _quitting = false;
  // State files whose last write failed, each with its reason (main_window_state_writes.cpp).
  OrderedMap<QString> failed_state_writes;
  // Shown under the title bar while a state file cannot be written.
  QLabel* state_write_notice = nullptr;
  // Records the outcome of one write ("dashboard.json", empty error: written) and updates the notice.
  void _record_state_write(const QString& file, const QString& error);
  void _refresh_state_write_notice();
  // Before a quit: saves once more and, when something is still unsaved, asks to quit anyway.
  bool _confirm_quit_with_unsaved_state();
  // The dashboard's own saves (a card's change, an assistant turn) reach the notice too.
  void _follow_dashboard_store();
  bool _is_restoring_state = false;
  bool _is_restoring_window_geometry = false;
  bool _maximize_after_show = false;
  QTimer* _geometry_save_timer = nullptr;
  bool _native_resize_style_applied = false;
  int state_save_count() const { return _state_save_count; }

  // State file (ui_state.json).
  std::optional<ordered_json> _load_state();
  void _save_state();
  WindowGeometry _window_geometry_payload() const;
  void _schedule_window_geometry_save();
  bool _restore_window_geometry_from_state();
  int _default_window_height() const;
  void _snap_to_bottom_right();

  void _switch_tab(const QString& tab);
  void _toggle_stay_on_top(bool on);
  void _apply_stay_on_top(bool on);
  void _retranslate_ui();
  void _on_tray_activated(QSystemTrayIcon::ActivationReason reason);
  void _toggle_from_hotkey();

  // Clock page (main_window_clock.cpp).
  void _add_clock_row(const QString& city_id);
  void _remove_clock_row(ClockRow* row);
  void _on_clocks_reordered();
  void _update_all_clocks();
  void _follow_clock_page(const QEvent* event);
  void _apply_world_clock_use12h(bool use_12h);
  void _add_clock_city_from_settings(const QString& city_id);
  void _remove_clock_city_from_settings(const QString& city_id);
  // Hands the city list and the 12-hour flag to the settings dialog when it exists.
  void _hand_clock_values_to_settings();
  QList<QString> clock_city_ids() const { return _clock_city_ids; }
  // The page's rows and their list, built first when the page has not been shown yet.
  QList<ClockRow*> clock_rows() const;
  ReorderableVBoxContainer* clock_container() const;
  bool clock_rows_built() const { return _clock_rows_built; }
  // The clocks' refresh timer runs only while the clock page is on screen.
  bool is_clock_ticking() const;
  void _on_status_changed(const QString& key, const QString& level);

  // Converter operations.
  void _restore_or_populate_rows();
  // An empty code takes the catalogue's first code.
  CurrencyRow* add_row(const QString& code = QString(), const QString& amount_text = QStringLiteral("0"),
                       bool focus = true);
  void set_active_row(CurrencyRow* row);
  void _prefetch_row_flags();
  void _remove_row(CurrencyRow* row);
  void _on_row_focus_requested(CurrencyRow* row);
  void _on_row_amount_edited(CurrencyRow* row);
  void _on_row_currency_changed(CurrencyRow* row);
  void _on_rows_reordered();
  void _on_catalog_updated(const QMap<QString, QString>& raw_catalog);
  void _on_rates_updated(const ExchangeSnapshot& snapshot);
  void _refresh_rate_meta_label();
  void _sync_row_rate_availability();
  void _recalculate_from_active_row();
  // (success, normalised text) of registering the toggle hotkey; disabled unregisters.
  std::pair<bool, QString> _apply_hotkey_registration(bool enabled, const QString& hotkey);

  // Settings dialog (main_window_settings.cpp).
  void _apply_settings(const SavedSettings& saved);
  // What the settings dialog shows of the current settings.
  SettingsValues _settings_dialog_values() const;
  void _preview_language_change(const QString& code);
  void _preview_dashboard_visibility_change(const QMap<QString, bool>& flags);
  void _preview_settlement_currency_change(const QString& code);
  void _on_wise_token_changed();
  void _add_currency_from_settings(const QString& code);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Gives finance_service before the first state save or the dashboard page; then dropped.
  std::function<FinanceService*()> finance_source_;
  void _take_finance_service();

  void _build_ui();
  QWidget* _build_clock_page();
  QWidget* _build_converter_page();
  QWidget* _build_dashboard_page();
  // The page with what the window hands it, its first save and, behind another page, its
  // preparation for the first show; not yet in the page stack.
  void _make_dashboard_page();
  // The deferred build once the first frame is drawn: the page joins the stack a turn later.
  void _build_dashboard_page_behind();
  void _create_tray();
  void _populate_clocks();
  void _ensure_clock_rows();
  void _apply_native_resizable_window_style();
  void _on_screen_changed();
  // The rate of a code in the snapshot (looked up in upper case), when one is held.
  std::optional<double> _row_rate(const CurrencyRow* row) const;
  // Hands the settings dialog, once it exists, the catalogue and the rows' codes.
  void _sync_settings_currency_catalog();
  void _create_settings_dialog();
  // The dialog's catalogue, clock values and settings values from the applied ones.
  void _refill_settings_dialog();
  QSet<QString> _shown_currency_codes() const;
  // The steps every quit shares; runs once. `saved`: the state was saved just before.
  void _begin_quit(bool saved = false);

  // Shows the window normal with the geometry it had before it was maximised.
  void _show_normal();

  FramelessResizer* _resizer = nullptr;
  bool _screen_change_connected = false;
  int _state_save_count = 0;
  // Visible top-level dialogs of this window (popups and tooltips aside).
  QList<QWidget*> _open_dialogs() const;
  // Hides the window with its open dialogs, which show_from_tray brings back.
  void _hide_to_tray();
  QList<QPointer<QWidget>> _hidden_with_window;
  // The file read at construction was there but unreadable: set it aside before writing.
  bool _state_file_damaged = false;
  // Set while a row is activated on the way to a conversion, which saves both at once.
  bool _state_save_held = false;
  void _activate_and_convert(CurrencyRow* row);
};

}  // namespace varnok
