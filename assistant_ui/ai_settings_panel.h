#pragma once
// The assistant page of the settings dialog: the active provider, the OpenRouter key and models,
// the custom providers, and connection tests. It edits a copy of the settings object and stores
// nothing itself; the dialog saves what `selected_settings` returns.
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "assistant/ai_settings_rules.h"
#include "assistant/dashboard_ai_provider.h"
#include "core/json_file.h"

class QComboBox;
class QCompleter;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStringListModel;
class QVBoxLayout;

namespace varnok {

class ConnectionTestThread;
class OpenRouterModelsThread;

class AISettingsPanel : public QWidget {
  Q_OBJECT

 public:
  AISettingsPanel(const ordered_json& settings, const QString& language_code, QWidget* parent = nullptr);

  // False (with the missing fields shown) when the active custom provider lacks a field.
  bool apply_changes();
  // The edited settings object; takes the custom form into the edited provider, nothing more.
  ordered_json selected_settings() const;

  // Widgets (public for the dialog's and the tests' inspection).
  QComboBox* _active_provider_combo = nullptr;
  QPushButton* _test_btn = nullptr;
  QLabel* _test_status = nullptr;
  QLineEdit* _or_key = nullptr;
  QPushButton* _or_key_toggle = nullptr;
  QComboBox* _or_model_input = nullptr;
  QLabel* _or_model_status = nullptr;
  QPushButton* _or_model_add_btn = nullptr;
  QPushButton* _or_model_refresh_btn = nullptr;
  QListWidget* _or_saved_models = nullptr;
  QPushButton* _or_set_default_btn = nullptr;
  QPushButton* _or_remove_btn = nullptr;
  QComboBox* _custom_selector = nullptr;
  QPushButton* _custom_add_btn = nullptr;
  QPushButton* _custom_remove_btn = nullptr;
  QPushButton* _custom_test_btn = nullptr;
  QLineEdit* _custom_name = nullptr;
  QLineEdit* _custom_url = nullptr;
  QLineEdit* _custom_key = nullptr;
  QPushButton* _custom_key_toggle = nullptr;
  QLineEdit* _custom_model = nullptr;
  QComboBox* _custom_protocol = nullptr;
  QLineEdit* _custom_action = nullptr;
  QLabel* _error_label = nullptr;
  QLabel* _custom_test_status = nullptr;

  // Whether a worker of each kind runs for this page.
  bool test_running() const { return !_test_thread.isNull(); }
  bool models_loading() const { return !_models_thread.isNull(); }

 private:
  // Layout, loading, wiring (ai_settings_panel.cpp).
  void _build_ui();
  QFrame* _create_card(const QString& title, const QString& hint, QVBoxLayout** body);
  QLabel* _field_label(const QString& text);
  QLabel* _make_status_label();
  void _scroll_into_view(QWidget* widget);
  void _wire_events();
  void _load_from_settings();
  void _populate_provider_combo();
  void _on_active_provider_changed();
  QString _active_key() const;

  // OpenRouter card (ai_settings_panel_openrouter.cpp).
  QFrame* _build_openrouter_card();
  void _wire_openrouter_events();
  void _toggle_openrouter_key_visibility();
  void _add_openrouter_model();
  void _render_openrouter_model_list();
  QString _selected_saved_openrouter_model() const;
  void _set_selected_openrouter_default();
  void _remove_selected_openrouter_model();
  void _update_openrouter_action_state();
  void _reload_openrouter_models();
  void _on_openrouter_models_loaded(const QStringList& ids);
  void _on_openrouter_models_failed(const QString& error);
  void _on_openrouter_models_finished();
  QStringList _all_openrouter_models() const;
  void _refresh_openrouter_model_choices();
  void _set_openrouter_model_text(const QString& text);
  void _on_openrouter_model_text_edited(const QString& text);
  QString _or_model_text() const;

  // Custom card (ai_settings_panel_custom.cpp).
  QFrame* _build_custom_card();
  void _wire_custom_events();
  void _populate_custom_combo();
  void _clear_custom_form();
  void _load_custom_form(int position);
  CustomProviderRecord _current_custom_form() const;
  void _flush_custom_form() const;
  void _sync_custom_form_enabled();
  void _toggle_custom_key_visibility();
  void _on_custom_provider_selected(int position);
  void _on_custom_form_changed();
  void _add_custom_provider();
  void _remove_current_custom_provider();

  // Connection tests and save (ai_settings_panel.cpp).
  ProviderConfig _current_provider_config() const;
  void _test_connection();
  void _test_selected_custom_provider();
  void _start_connection_test(const ProviderConfig& provider, QPushButton* button, QLabel* status_label);
  void _on_test_succeeded(ConnectionTestThread* worker, const QString& message);
  void _on_test_failed(ConnectionTestThread* worker, const QString& error);
  void _on_test_finished(ConnectionTestThread* worker);
  void _update_test_button_state();
  static void _set_status_label(QLabel* label, const QString& text, const QString& color);
  QString _t(const char* zh, const char* en) const;

  QString _lang;
  ordered_json _settings;
  // `selected_settings` is const but flushes the form: the working list is the page's state.
  mutable QList<CustomProviderRecord> _custom;
  QStringList _or_models;
  QStringList _or_catalog_models;
  int _editing_custom_index = 0;
  bool _loading_custom_form = false;
  QPointer<OpenRouterModelsThread> _models_thread;
  QPointer<ConnectionTestThread> _test_thread;
  bool _or_key_visible = false;
  bool _custom_key_visible = false;
  QStringListModel* _or_model_list_model = nullptr;
  QCompleter* _or_model_completer = nullptr;
};

}  // namespace varnok
