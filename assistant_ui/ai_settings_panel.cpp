/*
 * Edits a working copy of the assistant settings and tests connections with it. The constructor
 * normalises the given object, splits providers and models into lists, builds and fills the
 * widgets, and wires the signals only after that. From then on the lists and widgets hold the
 * edits, and selected_settings merges them over _settings; saving and testing the active provider
 * both go through it, so they see the same values. One connection test runs at a time: the worker
 * goes to WorkerRegistry, and its signals come back here to update the button and label that
 * started it.
 */
#include "assistant_ui/ai_settings_panel.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include "assistant/dashboard_ai_settings.h"
#include "assistant/dashboard_ai_text.h"
#include "assistant/dashboard_ai_workers.h"
#include "assistant/worker_registry.h"
#include "core/text_util.h"
#include "ui/elided_label.h"

namespace varnok {

namespace {

constexpr const char* kSuccess = "#7be495";
constexpr const char* kError = "#ff8d8d";
constexpr const char* kProgress = "#8ab4ff";

// A value that is not an array gives an empty list, and elements that are not strings are skipped:
// ["a", 5, "b"] yields "a" and "b".
QStringList json_texts(const ordered_json& list) {
  QStringList out;
  if (!list.is_array()) return out;
  for (const auto& v : list) {
    if (v.is_string()) out << to_q(v.get<std::string>());
  }
  return out;
}

}  // namespace

AISettingsPanel::AISettingsPanel(const ordered_json& settings, const QString& language_code, QWidget* parent)
    : QWidget(parent), _lang(language_code), _settings(_normalize_settings(settings)) {
  for (const auto& p : _settings["custom_providers"]) _custom << custom_provider_from_json(p);
  _or_models = unique_model_ids(json_texts(_settings["openrouter_models"]));
  // The catalogue starts with the user's own models, followed by the built-in options.
  _or_catalog_models = unique_model_ids(_or_models + OPENROUTER_MODEL_OPTIONS());
  _build_ui();
  _populate_provider_combo();
  _populate_custom_combo();
  _load_from_settings();
  _wire_events();
  _render_openrouter_model_list();
  // Loading ran before the wiring, so no handler has set the test buttons yet; this gives them
  // their first state.
  _update_test_button_state();
}

QString AISettingsPanel::_t(const char* zh, const char* en) const {
  return _tr(_lang, QString::fromUtf8(zh), QString::fromUtf8(en));
}

// ---------------------------------------------------------------------------------------------
// Layout

QFrame* AISettingsPanel::_create_card(const QString& title, const QString& hint, QVBoxLayout** body) {
  // The caller gets the card's layout through body, with title and hint already in it, and appends
  // its own rows below them. The layout belongs to the card.
  auto* card = new QFrame(this);
  card->setObjectName(QStringLiteral("SettingsSubCard"));
  auto* layout = new QVBoxLayout(card);
  layout->setContentsMargins(14, 14, 14, 14);
  layout->setSpacing(8);
  auto* title_label = new QLabel(title, card);
  title_label->setObjectName(QStringLiteral("SettingsSectionTitle"));
  title_label->setTextFormat(Qt::PlainText);
  auto* hint_label = new QLabel(hint, card);
  hint_label->setObjectName(QStringLiteral("MetaText"));
  hint_label->setTextFormat(Qt::PlainText);
  hint_label->setWordWrap(true);
  layout->addWidget(title_label);
  layout->addWidget(hint_label);
  *body = layout;
  return card;
}

QLabel* AISettingsPanel::_field_label(const QString& text) {
  auto* label = new QLabel(text, this);
  label->setObjectName(QStringLiteral("DialogText"));
  label->setTextFormat(Qt::PlainText);
  return label;
}

QLabel* AISettingsPanel::_make_status_label() {
  // One line that gives way with "…"; the whole status is in the tooltip.
  auto* label = new ElidedLabel(this);
  label->setObjectName(QStringLiteral("MetaText"));
  label->setAlignment(Qt::AlignRight | Qt::AlignTop);
  label->setMaximumWidth(180);
  return label;
}

void AISettingsPanel::_scroll_into_view(QWidget* widget) {
  // The page scrolls inside the settings dialog; the message may be below its visible part.
  const QPointer<QWidget> target(widget);
  // The delay lets the layout place a label that was shown just now. The walk then goes up from
  // the target to the nearest scroll area and keeps 24 px free above and below; without a scroll
  // area nothing happens.
  QTimer::singleShot(0, this, [target] {
    if (!target) return;
    for (QWidget* p = target->parentWidget(); p; p = p->parentWidget()) {
      if (auto* area = qobject_cast<QScrollArea*>(p)) {
        area->ensureWidgetVisible(target, 0, 24);
        return;
      }
    }
  });
}

void AISettingsPanel::_build_ui() {
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(12);

  QVBoxLayout* body = nullptr;
  QFrame* provider_card = _create_card(_t("AI 提供商", "AI Providers"),
                                       _t("选择当前使用的模型来源，并测试连接状态。",
                                          "Choose the active provider and test connectivity."),
                                       &body);
  auto* row = new QHBoxLayout();
  row->setSpacing(8);
  // Made as children of the page, these widgets move to the card once their row is added to the
  // card's layout.
  _active_provider_combo = new QComboBox(this);
  _active_provider_combo->setEditable(false);
  _test_btn = new QPushButton(_t("测试连接", "Test Connection"), this);
  _test_btn->setObjectName(QStringLiteral("DialogPrimaryButton"));
  _test_btn->setMinimumWidth(128);
  row->addWidget(_active_provider_combo, 1);
  row->addWidget(_test_btn);
  body->addLayout(row);
  auto* status_row = new QHBoxLayout();
  status_row->setContentsMargins(0, 0, 0, 0);
  status_row->setSpacing(8);
  _test_status = _make_status_label();
  status_row->addStretch(1);
  status_row->addWidget(_test_status);
  body->addLayout(status_row);

  root->addWidget(provider_card);
  root->addWidget(_build_openrouter_card());
  root->addWidget(_build_custom_card());
  root->addStretch(1);
}

// ---------------------------------------------------------------------------------------------
// Wiring and loading

void AISettingsPanel::_wire_events() {
  connect(_active_provider_combo, &QComboBox::currentIndexChanged, this, [this] { _on_active_provider_changed(); });
  connect(_test_btn, &QPushButton::clicked, this, [this] { _test_connection(); });
  _wire_openrouter_events();
  _wire_custom_events();
}

void AISettingsPanel::_load_from_settings() {
  _or_key->setText(to_q(_settings.value("openrouter_api_key", std::string())));
  _refresh_openrouter_model_choices();
  const QString model = to_q(_settings.value("openrouter_model", std::string(DEFAULT_OPENROUTER_MODEL)));
  _set_openrouter_model_text(model);
  _refresh_openrouter_model_choices();

  const QString active = to_q(_settings.value("active_provider", std::string("openrouter")));
  {
    const QSignalBlocker block(_active_provider_combo);
    // A stored provider that is not in the list gives -1, and the choice falls back to entry 0,
    // OpenRouter.
    const int index = _active_provider_combo->findData(active);
    _active_provider_combo->setCurrentIndex(index >= 0 ? index : 0);
  }
  if (!_custom.isEmpty()) {
    // The form opens on the active custom provider: with A and B stored and B active, position
    // becomes 1. When OpenRouter is active and no custom provider bears that name, it stays 0 and
    // the first one is shown.
    int position = 0;
    for (int i = 0; i < _custom.size(); ++i) {
      if (_custom[i].name == active) {
        position = i;
        break;
      }
    }
    {
      // Signals are held back because the form is loaded explicitly right after this block.
      const QSignalBlocker block(_custom_selector);
      _custom_selector->setCurrentIndex(position);
    }
    _load_custom_form(position);
  } else {
    _clear_custom_form();
  }
  _sync_custom_form_enabled();
}

QString AISettingsPanel::_active_key() const {
  // The item data, not the visible text, identifies the provider. With no current item the data is
  // empty and OpenRouter is assumed.
  const QString key = py_strip(_active_provider_combo->currentData().toString());
  return key.isEmpty() ? QStringLiteral("openrouter") : key;
}

void AISettingsPanel::_populate_provider_combo() {
  // Read before clear(), which would lose the choice. Since signals are blocked for the whole
  // refill, no handler hears of it when the choice falls back to OpenRouter, so a caller must
  // refresh dependent state itself.
  const QString remembered = _active_provider_combo->currentData().toString();
  const QSignalBlocker block(_active_provider_combo);
  _active_provider_combo->clear();
  _active_provider_combo->addItem(QStringLiteral("OpenRouter"), QStringLiteral("openrouter"));
  for (const auto& p : _custom) {
    const QString name = py_strip(p.name);
    // Providers with a blank name cannot be chosen here. The stripped name is stored as data, and
    // later lookups compare against it.
    if (!name.isEmpty()) _active_provider_combo->addItem(name, name);
  }
  const int index = remembered.isEmpty() ? -1 : _active_provider_combo->findData(remembered);
  _active_provider_combo->setCurrentIndex(index >= 0 ? index : 0);
}

void AISettingsPanel::_on_active_provider_changed() {
  // The message was about the provider chosen before.
  _error_label->hide();
  _update_test_button_state();
}

// ---------------------------------------------------------------------------------------------
// Connection tests

ProviderConfig AISettingsPanel::_current_provider_config() const {
  // The edited object names the active provider by its settled name, the one Save stores: with
  // equal names the test and Save mean the same provider.
  return resolve_provider_config(selected_settings());
}

void AISettingsPanel::_test_connection() {
  // Both test buttons share this one guard, so a test started from either card holds off the
  // other.
  if (_test_thread) return;
  _start_connection_test(_current_provider_config(), _test_btn, _test_status);
}

void AISettingsPanel::_test_selected_custom_provider() {
  if (_test_thread || _custom.isEmpty()) return;
  // Takes over what is typed in the form first, so the test uses the current text and not the
  // record as last stored.
  _flush_custom_form();
  const int position = _custom_selector->currentIndex();
  if (position < 0 || position >= _custom.size()) return;
  const QString name = py_strip(_custom[position].name);
  ordered_json only = ordered_json::object();
  only["active_provider"] = name.toStdString();
  // The selected record alone: another provider of the same name must not be tested in its place.
  only["custom_providers"] = ordered_json::array({custom_provider_to_json(_custom[position])});
  _start_connection_test(resolve_provider_config(only, name), _custom_test_btn, _custom_test_status);
}

void AISettingsPanel::_start_connection_test(const ProviderConfig& provider, QPushButton* button, QLabel* status_label) {
  // An incomplete provider ends here with its reason in the label; no worker is made and the
  // button keeps its state.
  if (!provider.ready()) {
    const QString given = provider_reason_text(provider, _lang);
    const QString reason =
        given.isEmpty() ? _t("请填写完整的 API 信息", "Please fill in complete API information") : given;
    _set_status_label(status_label, reason, QString::fromLatin1(kError));
    return;
  }
  button->setEnabled(false);
  button->setText(_t("测试中…", "Testing…"));
  _set_status_label(status_label, _t("正在连接…", "Connecting…"), QString::fromLatin1(kProgress));
  auto* worker = new ConnectionTestThread(provider, _lang);
  // The worker remembers which card started it, so the result is written beside the button that
  // was pressed.
  worker->set_targets(button, status_label);
  // The page is the context: a page deleted meanwhile receives nothing, and the worker ends alone.
  connect(worker, &ConnectionTestThread::succeeded, this,
          [this, worker](const QString& message) { _on_test_succeeded(worker, message); });
  connect(worker, &ConnectionTestThread::failed, this,
          [this, worker](const QString& error) { _on_test_failed(worker, error); });
  // The button is reset on finished rather than on success or failure, because a stopped run emits
  // neither of those.
  connect(worker, &QThread::finished, this, [this, worker] { _on_test_finished(worker); });
  _test_thread = worker;
  // Starting comes last: the signals must be connected by then, and _test_thread already marks the
  // test as running.
  WorkerRegistry::instance().start(worker);
}

void AISettingsPanel::_on_test_succeeded(ConnectionTestThread* worker, const QString& message) {
  // A cast from a null target, or from one that is not a label, gives null; the message then goes
  // to the provider card's label.
  auto* label = qobject_cast<QLabel*>(worker->status_label());
  _set_status_label(label ? label : _test_status, QStringLiteral("✓ ") + message, QString::fromLatin1(kSuccess));
}

void AISettingsPanel::_on_test_failed(ConnectionTestThread* worker, const QString& error) {
  auto* label = qobject_cast<QLabel*>(worker->status_label());
  _set_status_label(label ? label : _test_status, QStringLiteral("✕ ") + error, QString::fromLatin1(kError));
}

void AISettingsPanel::_on_test_finished(ConnectionTestThread* worker) {
  // The registry deletes the worker later; the page only forgets it.
  if (_test_thread == worker) _test_thread = nullptr;
  auto* button = qobject_cast<QPushButton*>(worker->button());
  (button ? button : _test_btn)->setText(_t("测试连接", "Test Connection"));
  // The state is worked out anew instead of simply enabling the button, since the fields may have
  // changed during the test. _test_thread has to be cleared before this, or both buttons would
  // stay disabled.
  _update_test_button_state();
}

void AISettingsPanel::_update_test_button_state() {
  const bool idle = _test_thread.isNull();
  // Asking for the configuration goes through selected_settings and so also flushes the custom
  // form into _custom. While a test runs, the condition stops at idle and that does not happen.
  _test_btn->setEnabled(idle && _current_provider_config().ready());
  const int position = _custom_selector->currentIndex();
  // This button depends on the form as it is typed, whichever provider is active. The range check
  // covers an empty selector, whose index is -1.
  const bool custom_ok = !_custom.isEmpty() && position >= 0 && position < _custom.size() &&
                         missing_custom_fields(_current_custom_form()).isEmpty();
  _custom_test_btn->setEnabled(idle && custom_ok);
}

void AISettingsPanel::_set_status_label(QLabel* label, const QString& text, const QString& color) {
  if (auto* elided = qobject_cast<ElidedLabel*>(label))
    elided->set_full_text(text);
  else
    label->setText(text);
  label->setStyleSheet(QStringLiteral("color: %1;").arg(color));
}

// ---------------------------------------------------------------------------------------------
// Save

bool AISettingsPanel::apply_changes() {
  // The checks below read _custom, so the latest typing has to be there first.
  _flush_custom_form();
  const QString key = _active_key();
  // Only the active provider is checked, and only if it is a custom one. Others may be saved half
  // filled in, so unfinished entries do not block saving.
  if (key != QLatin1String("openrouter")) {
    for (const auto& p : _custom) {
      if (py_strip(p.name) != key) continue;
      const QStringList missing = missing_custom_fields(p);
      if (!missing.isEmpty()) {
        _error_label->setText(missing_fields_message(_lang, missing));
        _error_label->show();
        _scroll_into_view(_error_label);
        return false;
      }
      // A key that would go out in clear is refused here too, not only when the chat sends.
      const ProviderConfig resolved = resolve_provider_config(selected_settings());
      if (resolved.key_in_clear) {
        _error_label->setText(provider_reason_text(resolved, _lang));
        _error_label->show();
        return false;
      }
      // The first provider with the name is the active one, as in selected_settings; later ones
      // with the same name are not checked.
      break;
    }
  }
  _error_label->hide();
  // Replaced only once the checks have passed, so a refused save leaves the previous object in
  // place.
  _settings = selected_settings();
  return true;
}

ordered_json AISettingsPanel::selected_settings() const {
  _flush_custom_form();
  // The settled list is read by the same index as _custom below, so both must keep the same order
  // and length.
  const QList<CustomProviderRecord> settled = settle_custom_provider_names(_custom, _lang);
  // The active choice means the first provider of that name; it is stored under that provider's
  // settled name so that settling does not move the choice to another provider.
  QString active = _active_key();
  if (active != QLatin1String("openrouter")) {
    // The choice is matched by the name before settling and stored under the name after it. With
    // two providers both called "A", the match stops at index 0 and settled[0].name is stored.
    for (int i = 0; i < _custom.size(); ++i) {
      if (py_strip(_custom[i].name) == active) {
        active = settled[i].name;
        break;
      }
    }
  }
  ordered_json providers = ordered_json::array();
  for (const auto& p : settled) providers.push_back(custom_provider_to_json(p));
  const QString model = current_openrouter_model(_or_model_text());
  ordered_json models = ordered_json::array();
  for (const QString& id : saved_models_with_current(model, _or_models)) models.push_back(id.toStdString());

  // Starting from the normalised old object carries over the settings this page does not edit; the
  // five keys below are then overwritten.
  ordered_json out = _normalize_settings(_settings);
  out["active_provider"] = active.toStdString();
  // Spaces around a pasted key are dropped here, while the field keeps showing them.
  out["openrouter_api_key"] = py_strip(_or_key->text()).toStdString();
  out["openrouter_model"] = model.toStdString();
  out["openrouter_models"] = std::move(models);
  out["custom_providers"] = std::move(providers);
  return out;
}

}  // namespace varnok
