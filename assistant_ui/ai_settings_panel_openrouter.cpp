// The OpenRouter card: key, model field with its completer, saved-model list and catalogue.
#include "assistant_ui/ai_settings_panel.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStringListModel>
#include <QVBoxLayout>

#include "assistant/dashboard_ai_settings.h"
#include "assistant/dashboard_ai_text.h"
#include "assistant/dashboard_ai_workers.h"
#include "assistant/worker_registry.h"
#include "core/text_util.h"

namespace varnok {

namespace {

// Text colours for the status line under the model field, handed to _set_status_label along with
// each message.
constexpr const char* kSuccess = "#7be495";
constexpr const char* kWarning = "#ffb86b";
constexpr const char* kProgress = "#8ab4ff";
constexpr const char* kError = "#ff8d8d";

const char* const kSavedModelsStyle =
    "QListWidget { background: #252525; border: 1px solid #2f2f2f; border-radius: 12px; padding: 8px;"
    " color: #dedede; }"
    " QListWidget::item { padding: 9px 10px; border-radius: 10px; }"
    " QListWidget::item:selected { background: rgba(74, 222, 128, 0.18); color: #f5fff8; }";

}  // namespace

// Creates the card's widgets without connecting them; _wire_openrouter_events needs them all to
// exist.
QFrame* AISettingsPanel::_build_openrouter_card() {
  QVBoxLayout* body = nullptr;
  QFrame* card = _create_card(QStringLiteral("OpenRouter"),
                              _t("配置 API Key、默认模型和可选模型列表。",
                                 "Configure the API key, default model, and saved model list."),
                              &body);
  body->addWidget(_field_label(_t("API Key", "API Key")));
  auto* key_row = new QHBoxLayout();
  key_row->setSpacing(8);
  _or_key = new QLineEdit(this);
  _or_key->setEchoMode(QLineEdit::Password);
  _or_key->setPlaceholderText(QStringLiteral("sk-or-..."));
  _or_key_toggle = new QPushButton(QStringLiteral("👁"), this);
  _or_key_toggle->setObjectName(QStringLiteral("DialogButton"));
  _or_key_toggle->setProperty("squareButton", true);
  _or_key_toggle->setFixedWidth(44);
  key_row->addWidget(_or_key, 1);
  key_row->addWidget(_or_key_toggle);
  body->addLayout(key_row);

  body->addWidget(_field_label(_t("模型", "Model")));
  _or_model_input = new QComboBox(this);
  // Has to come before setCompleter and lineEdit() below, since a combo box has no line edit until
  // it is editable.
  _or_model_input->setEditable(true);
  // Pressing Enter on typed text does not add it to the drop-down. New ids get in through
  // _add_openrouter_model, which keeps the saved list and the catalogue in step.
  _or_model_input->setInsertPolicy(QComboBox::NoInsert);
  _or_model_input->setMaxVisibleItems(16);
  // The completer searches its own string list instead of the combo's items, so
  // _refresh_openrouter_model_choices has to update both.
  _or_model_list_model = new QStringListModel(this);
  _or_model_completer = new QCompleter(_or_model_list_model, this);
  _or_model_completer->setCaseSensitivity(Qt::CaseInsensitive);
  // Matches anywhere in the id and ignores case, so typing "mini" also finds ids that have it
  // after a vendor prefix.
  _or_model_completer->setFilterMode(Qt::MatchContains);
  _or_model_completer->setCompletionMode(QCompleter::PopupCompletion);
  _or_model_input->setCompleter(_or_model_completer);
  _or_model_input->lineEdit()->setPlaceholderText(_t("输入模型名称筛选或直接输入 model ID", "Type to filter or enter a model ID"));
  body->addWidget(_or_model_input);

  _or_model_status = new QLabel(this);
  _or_model_status->setObjectName(QStringLiteral("MetaText"));
  _or_model_status->setTextFormat(Qt::PlainText);
  _or_model_status->setWordWrap(true);
  body->addWidget(_or_model_status);

  auto* model_row = new QHBoxLayout();
  model_row->setSpacing(8);
  _or_model_add_btn = new QPushButton(_t("添加模型", "Add Model"), this);
  _or_model_add_btn->setObjectName(QStringLiteral("DialogPrimaryButton"));
  _or_model_refresh_btn = new QPushButton(_t("刷新模型", "Refresh Models"), this);
  _or_model_refresh_btn->setObjectName(QStringLiteral("DialogButton"));
  model_row->addWidget(_or_model_add_btn);
  model_row->addWidget(_or_model_refresh_btn);
  model_row->addStretch(1);
  body->addLayout(model_row);

  _or_saved_models = new QListWidget(this);
  _or_saved_models->setSelectionMode(QAbstractItemView::SingleSelection);
  _or_saved_models->setMinimumHeight(140);
  _or_saved_models->setStyleSheet(QString::fromLatin1(kSavedModelsStyle));
  body->addWidget(_or_saved_models);

  auto* list_row = new QHBoxLayout();
  list_row->setSpacing(8);
  _or_set_default_btn = new QPushButton(_t("设为默认", "Set Default"), this);
  _or_set_default_btn->setObjectName(QStringLiteral("DialogButton"));
  _or_remove_btn = new QPushButton(_t("移除模型", "Remove Model"), this);
  _or_remove_btn->setObjectName(QStringLiteral("DialogButton"));
  list_row->addWidget(_or_set_default_btn);
  list_row->addWidget(_or_remove_btn);
  list_row->addStretch(1);
  body->addLayout(list_row);
  return card;
}

void AISettingsPanel::_wire_openrouter_events() {
  connect(_or_key_toggle, &QPushButton::clicked, this, [this] { _toggle_openrouter_key_visibility(); });
  connect(_or_model_add_btn, &QPushButton::clicked, this, [this] { _add_openrouter_model(); });
  connect(_or_model_refresh_btn, &QPushButton::clicked, this, [this] { _reload_openrouter_models(); });
  connect(_or_set_default_btn, &QPushButton::clicked, this, [this] { _set_selected_openrouter_default(); });
  connect(_or_saved_models, &QListWidget::itemDoubleClicked, this, [this] { _set_selected_openrouter_default(); });
  connect(_or_remove_btn, &QPushButton::clicked, this, [this] { _remove_selected_openrouter_model(); });
  connect(_or_key, &QLineEdit::textChanged, this, [this] { _update_test_button_state(); });
  connect(_or_model_input, &QComboBox::currentTextChanged, this, [this] { _update_test_button_state(); });
  // textEdited fires for typing but not for setText, so the completer popup does not open when
  // code fills the field.
  connect(_or_model_input->lineEdit(), &QLineEdit::textEdited, this,
          [this](const QString& text) { _on_openrouter_model_text_edited(text); });
  // Both signals are needed because the buttons depend on the current row, which can change
  // separately from the selection: _render_openrouter_model_list leaves a row selected with none
  // current.
  connect(_or_saved_models, &QListWidget::itemSelectionChanged, this, [this] { _update_openrouter_action_state(); });
  connect(_or_saved_models, &QListWidget::currentRowChanged, this, [this] { _update_openrouter_action_state(); });
}

void AISettingsPanel::_toggle_openrouter_key_visibility() {
  _or_key_visible = !_or_key_visible;
  _or_key->setEchoMode(_or_key_visible ? QLineEdit::Normal : QLineEdit::Password);
  _or_key_toggle->setText(_or_key_visible ? QStringLiteral("🙈") : QStringLiteral("👁"));
}

QString AISettingsPanel::_or_model_text() const { return py_strip(_or_model_input->currentText()); }

// The field's text goes in together with the saved and catalogue ids, so the result depends on
// what the field holds at the time of the call.
QStringList AISettingsPanel::_all_openrouter_models() const {
  return openrouter_model_choices(_or_model_text(), _or_models, _or_catalog_models);
}

// Refills the drop-down and the completer from the same list. Afterwards the field shows the first
// choice instead of what it held, so callers put their text back with _set_openrouter_model_text.
void AISettingsPanel::_refresh_openrouter_model_choices() {
  // Computed before clear(), because it reads the field's text and clear() empties the field.
  const QStringList choices = _all_openrouter_models();
  {
    const QSignalBlocker block(_or_model_input);
    _or_model_input->clear();
    _or_model_input->addItems(choices);
    _or_model_input->setCurrentIndex(0);
  }
  _or_model_list_model->setStringList(choices);
}

// Sets the field from code without running the handlers for typing and text changes. The text
// first passes through current_openrouter_model, so what appears can differ from the argument.
void AISettingsPanel::_set_openrouter_model_text(const QString& text) {
  const QString model = current_openrouter_model(text);
  // The combo box and its line edit each emit their own signals, so blocking one would still let
  // the other through.
  const QSignalBlocker block(_or_model_input);
  const QSignalBlocker block_edit(_or_model_input->lineEdit());
  _or_model_input->lineEdit()->setText(model);
  _or_model_input->lineEdit()->setCursorPosition(static_cast<int>(model.size()));
  _or_model_input->setCurrentText(model);
}

void AISettingsPanel::_on_openrouter_model_text_edited(const QString& text) {
  _or_model_completer->setCompletionPrefix(text);
  // A blank field opens no popup, since an empty prefix would match the whole catalogue.
  if (!is_blank(text)) _or_model_completer->complete();
  _update_test_button_state();
}

// Rebuilds the saved list and also updates _or_models itself, taking the field's text into
// account. The field must hold its final text before this is called. Index 0 is the default model
// and its row is marked as such.
void AISettingsPanel::_render_openrouter_model_list() {
  _or_models = saved_models_with_current(_or_model_text(), _or_models);
  {
    const QSignalBlocker block(_or_saved_models);
    _or_saved_models->clear();
    for (int i = 0; i < _or_models.size(); ++i) {
      auto* item = new QListWidgetItem(saved_model_row_text(_lang, _or_models[i], i == 0));
      // The row's text is made for display, so the bare id is kept beside it for
      // _selected_saved_openrouter_model.
      item->setData(Qt::UserRole, _or_models[i]);
      _or_saved_models->addItem(item);
    }
    if (_or_saved_models->count() > 0) _or_saved_models->item(0)->setSelected(true);
    // Shown selected but not current: the buttons wait for the user's pick.
    _or_saved_models->setCurrentRow(-1, QItemSelectionModel::NoUpdate);
  }
  // The list's signals were blocked during the rebuild, so the buttons have to be brought up to
  // date by hand.
  _update_openrouter_action_state();
}

// Goes by the current row, not the highlighted one. Straight after a render this returns an empty
// string although the first row looks selected, and the actions that use it then do nothing.
QString AISettingsPanel::_selected_saved_openrouter_model() const {
  const QListWidgetItem* item = _or_saved_models->currentItem();
  if (item == nullptr) return {};
  const QString data = item->data(Qt::UserRole).toString();
  return py_strip(data.isEmpty() ? item->text() : data);
}

void AISettingsPanel::_update_openrouter_action_state() {
  const bool picked = _or_saved_models->currentItem() != nullptr;
  _or_set_default_btn->setEnabled(picked);
  // The last saved model cannot be removed with the button: with one row it stays disabled even
  // when that row is picked.
  _or_remove_btn->setEnabled(picked && _or_saved_models->count() > 1);
}

// Adding an id that is already saved creates no duplicate but still refreshes the views and
// reports success.
void AISettingsPanel::_add_openrouter_model() {
  const QString model = _or_model_text();
  if (model.isEmpty()) return;
  if (!_or_models.contains(model)) _or_models << model;
  // Also kept in the catalogue, so the id is still offered as a choice after it leaves the saved
  // list, until a later load replaces the catalogue.
  if (!_or_catalog_models.contains(model)) _or_catalog_models << model;
  _refresh_openrouter_model_choices();
  _set_openrouter_model_text(model);
  _render_openrouter_model_list();
  // The id goes in before translating, so the table languages see the text they recognise.
  _set_status_label(_or_model_status,
                    _tr(_lang, QStringLiteral("已加入模型列表：") + model, QStringLiteral("Added model: ") + model),
                    QString::fromLatin1(kSuccess));
}

// Makes the picked model the default by moving it to the front. With a, b, c saved and c picked,
// the list becomes c, a, b before it is rendered.
void AISettingsPanel::_set_selected_openrouter_default() {
  const QString model = _selected_saved_openrouter_model();
  if (model.isEmpty()) return;
  _or_models.removeAll(model);
  _or_models.prepend(model);
  // Set twice on purpose. The first call lets the refresh build its choices around the new
  // default; the second restores the field, which the refresh has set to the first choice.
  _set_openrouter_model_text(model);
  _refresh_openrouter_model_choices();
  _set_openrouter_model_text(model);
  _render_openrouter_model_list();
}

void AISettingsPanel::_remove_selected_openrouter_model() {
  const QString model = _selected_saved_openrouter_model();
  if (model.isEmpty()) return;
  // The result carries the remaining ids and the text the field should show next, since the field
  // may hold the very model being removed. Both are applied before the render, which reads the
  // field and the list together.
  const SavedModelRemoval removal = remove_saved_model(_or_models, model, _or_model_text());
  _or_models = removal.saved;
  _set_openrouter_model_text(removal.field_text);
  _refresh_openrouter_model_choices();
  _set_openrouter_model_text(removal.field_text);
  _render_openrouter_model_list();
}

// Starts one background load of the catalogue. _models_thread marks a load in progress, so further
// calls return until _on_openrouter_models_finished clears it. A blank key is reported in the
// status line and starts no thread.
void AISettingsPanel::_reload_openrouter_models() {
  if (_models_thread) return;
  const QString key = py_strip(_or_key->text());
  if (key.isEmpty()) {
    _set_status_label(_or_model_status, _t("先填写 OpenRouter API Key 才能加载模型", "Enter an OpenRouter API Key first"),
                      QString::fromLatin1(kWarning));
    return;
  }
  _or_model_refresh_btn->setEnabled(false);
  _set_status_label(_or_model_status, _t("正在加载模型列表…", "Loading model list…"), QString::fromLatin1(kProgress));
  auto* worker = new OpenRouterModelsThread(key);
  // Connected before the start, so an early result is not missed. With the panel as context, the
  // handlers run in the panel's thread and are dropped if the panel is destroyed first.
  connect(worker, &OpenRouterModelsThread::completed, this,
          [this](const QStringList& ids) { _on_openrouter_models_loaded(ids); });
  connect(worker, &OpenRouterModelsThread::failed, this,
          [this](const QString& error) { _on_openrouter_models_failed(error); });
  // Separate from completed and failed, so the button comes back whichever of the two outcomes was
  // reported.
  connect(worker, &QThread::finished, this, [this] { _on_openrouter_models_finished(); });
  _models_thread = worker;
  WorkerRegistry::instance().start(worker);
}

// Merges the received ids with the current and saved models. An empty answer leaves the previous
// catalogue and the field untouched and only shows a warning.
void AISettingsPanel::_on_openrouter_models_loaded(const QStringList& ids) {
  const QString model = current_openrouter_model(_or_model_text());
  const CatalogueMerge merged = merge_catalogue(model, _or_models, ids);
  if (merged.received == 0) {
    _set_status_label(_or_model_status, _t("未获取到模型列表", "No models returned"), QString::fromLatin1(kWarning));
    return;
  }
  _or_catalog_models = merged.catalogue;
  // The field is set before the refresh, which reads it to build the choices, and again after it,
  // because the refresh replaces it with the first choice.
  _set_openrouter_model_text(model);
  _refresh_openrouter_model_choices();
  _set_openrouter_model_text(model);
  _set_status_label(_or_model_status, catalogue_loaded_text(_lang, merged.received), QString::fromLatin1(kSuccess));
}

void AISettingsPanel::_on_openrouter_models_failed(const QString& error) {
  _set_status_label(_or_model_status, error, QString::fromLatin1(kError));
}

void AISettingsPanel::_on_openrouter_models_finished() {
  _or_model_refresh_btn->setEnabled(true);
  // The registry deletes the worker later; the page only forgets it.
  _models_thread = nullptr;
}

}  // namespace varnok
