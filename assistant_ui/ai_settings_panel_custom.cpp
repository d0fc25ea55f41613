// The custom-provider card: the selector, the form, Add and Delete.
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "assistant_ui/ai_settings_panel.h"
#include "core/text_util.h"
#include "ui/elided_label.h"

namespace varnok {

// Builds the widgets only; nothing is connected or filled here. _create_card hands back the layout
// to fill through body. The pointers stored here are what _wire_custom_events connects and the
// form methods read, so this has to run before any of them.
QFrame* AISettingsPanel::_build_custom_card() {
  QVBoxLayout* body = nullptr;
  QFrame* card = _create_card(_t("自定义提供商", "Custom Providers"),
                              _t("管理你自己的兼容接口，支持 OpenAI Compatible 和 Gateway Action。",
                                 "Manage your own compatible endpoints, including OpenAI Compatible and Gateway Action."),
                              &body);
  _custom_selector = new QComboBox(this);
  auto* selector_row = new QHBoxLayout();
  selector_row->setSpacing(8);
  selector_row->addWidget(_custom_selector, 1);
  body->addLayout(selector_row);

  auto* button_row = new QHBoxLayout();
  button_row->setSpacing(8);
  _custom_add_btn = new QPushButton(_t("新增", "Add"), this);
  _custom_add_btn->setObjectName(QStringLiteral("DialogPrimaryButton"));
  _custom_remove_btn = new QPushButton(_t("删除", "Delete"), this);
  _custom_remove_btn->setObjectName(QStringLiteral("DialogButton"));
  _custom_test_btn = new QPushButton(_t("测试连接", "Test Connection"), this);
  _custom_test_btn->setObjectName(QStringLiteral("DialogButton"));
  _custom_test_btn->setMinimumWidth(128);
  button_row->addWidget(_custom_add_btn);
  button_row->addWidget(_custom_remove_btn);
  button_row->addWidget(_custom_test_btn);
  button_row->addStretch(1);
  body->addLayout(button_row);

  // Captures this so that each field has the panel as its parent from the start; adding it to the
  // layout afterwards only places it.
  const auto line = [this](const QString& placeholder) {
    auto* edit = new QLineEdit(this);
    edit->setPlaceholderText(placeholder);
    return edit;
  };
  body->addWidget(_field_label(_t("名称", "Name")));
  _custom_name = line(_t("例如：KAT Coder", "e.g. KAT Coder"));
  body->addWidget(_custom_name);
  body->addWidget(_field_label(_t("API 地址 (Base URL)", "API Base URL")));
  _custom_url = line(QStringLiteral("https://api.example.com/v1"));
  body->addWidget(_custom_url);

  body->addWidget(_field_label(_t("API Key", "API Key")));
  auto* key_row = new QHBoxLayout();
  key_row->setSpacing(8);
  _custom_key = line(QStringLiteral("sk-..."));
  _custom_key->setEchoMode(QLineEdit::Password);
  _custom_key_toggle = new QPushButton(QStringLiteral("👁"), this);
  _custom_key_toggle->setObjectName(QStringLiteral("DialogButton"));
  _custom_key_toggle->setProperty("squareButton", true);
  _custom_key_toggle->setFixedWidth(44);
  key_row->addWidget(_custom_key, 1);
  key_row->addWidget(_custom_key_toggle);
  body->addLayout(key_row);

  body->addWidget(_field_label(_t("模型名称（model ID）", "Model Name (model ID)")));
  _custom_model = line(QStringLiteral("kat-coder-pro-v2"));
  body->addWidget(_custom_model);

  auto* columns = new QHBoxLayout();
  columns->setSpacing(8);
  auto* protocol_column = new QVBoxLayout();
  protocol_column->setSpacing(6);
  protocol_column->addWidget(_field_label(_t("协议模式", "Protocol")));
  _custom_protocol = new QComboBox(this);
  // The second argument is the value stored in a record, and the text is only its translated
  // caption. "openai" has to stay at index 0, because _clear_custom_form and the fallback in
  // _load_custom_form select index 0 as the default.
  _custom_protocol->addItem(_t("OpenAI 兼容", "OpenAI Compatible"), QStringLiteral("openai"));
  _custom_protocol->addItem(_t("网关 Action", "Gateway Action"), QStringLiteral("gateway_action"));
  protocol_column->addWidget(_custom_protocol);
  auto* action_column = new QVBoxLayout();
  action_column->setSpacing(6);
  action_column->addWidget(_field_label(_t("Action（网关模式必填）", "Action (required for gateway mode)")));
  _custom_action = line(QStringLiteral("ChatCompletions"));
  action_column->addWidget(_custom_action);
  columns->addLayout(protocol_column, 1);
  columns->addLayout(action_column, 1);
  body->addLayout(columns);

  _error_label = new QLabel(this);
  _error_label->setObjectName(QStringLiteral("MetaText"));
  _error_label->setStyleSheet(QStringLiteral("color: #ff8d8d;"));
  // Plain text, so a message that contains markup appears literally. The label starts hidden and
  // takes no room until there is something to show.
  _error_label->setTextFormat(Qt::PlainText);
  _error_label->setWordWrap(true);
  _error_label->hide();
  body->addWidget(_error_label);

  auto* status_row = new QHBoxLayout();
  status_row->setContentsMargins(0, 0, 0, 0);
  status_row->setSpacing(8);
  _custom_test_status = _make_status_label();
  status_row->addStretch(1);
  status_row->addWidget(_custom_test_status);
  body->addLayout(status_row);
  return card;
}

// The selector, text and protocol signals also fire when code changes the widgets, not only the
// user. Code that fills them must therefore set _loading_custom_form or block the signals, or the
// handlers run in the middle of the update.
void AISettingsPanel::_wire_custom_events() {
  connect(_custom_key_toggle, &QPushButton::clicked, this, [this] { _toggle_custom_key_visibility(); });
  connect(_custom_selector, &QComboBox::currentIndexChanged, this,
          [this](int position) { _on_custom_provider_selected(position); });
  connect(_custom_add_btn, &QPushButton::clicked, this, [this] { _add_custom_provider(); });
  connect(_custom_remove_btn, &QPushButton::clicked, this, [this] { _remove_current_custom_provider(); });
  connect(_custom_test_btn, &QPushButton::clicked, this, [this] { _test_selected_custom_provider(); });
  for (QLineEdit* edit : {_custom_name, _custom_url, _custom_key, _custom_model, _custom_action}) {
    connect(edit, &QLineEdit::textChanged, this, [this] { _on_custom_form_changed(); });
  }
  connect(_custom_protocol, &QComboBox::currentIndexChanged, this, [this] { _on_custom_form_changed(); });
}

// Rebuilds the selector from _custom and keeps the selected position, not the selected name.
// Records with a blank name show a default numbered from 1, so a blank record at index 2 gets the
// default name for 3.
void AISettingsPanel::_populate_custom_combo() {
  const int remembered = _custom_selector->currentIndex();
  // Without the block, clear() would select -1 and blank the form, and the first addItem would
  // then select 0, whose handler flushes that blank form into the record being edited.
  const QSignalBlocker block(_custom_selector);
  _custom_selector->clear();
  for (int i = 0; i < _custom.size(); ++i) {
    const QString name = py_strip(_custom[i].name);
    _custom_selector->addItem(name.isEmpty() ? default_custom_provider_name(_lang, i + 1) : name, i);
  }
  // std::clamp needs its lower bound not to exceed the upper one, and an empty list would give 0
  // and -1. With records present, a remembered -1 becomes 0 and a position past the end becomes
  // the last one.
  if (!_custom.isEmpty()) {
    _custom_selector->setCurrentIndex(std::clamp(remembered, 0, static_cast<int>(_custom.size()) - 1));
  }
}

// The loading flag keeps the change handlers from running, so blanking the fields is not taken for
// an edit and written into a record.
void AISettingsPanel::_clear_custom_form() {
  _loading_custom_form = true;
  for (QLineEdit* edit : {_custom_name, _custom_url, _custom_key, _custom_model, _custom_action}) edit->clear();
  _custom_protocol->setCurrentIndex(0);
  _loading_custom_form = false;
}

// Shows one record in the form and makes it the target of later flushes. A position outside the
// list, such as the -1 of an empty selector, blanks the form and leaves _editing_custom_index as
// it was.
void AISettingsPanel::_load_custom_form(int position) {
  if (position < 0 || position >= _custom.size()) {
    _clear_custom_form();
    return;
  }
  _editing_custom_index = position;
  const CustomProviderRecord& p = _custom[position];
  // Each setText below emits textChanged. Without this flag the first one would flush a form that
  // is still half filled with the previous record's values over the record being loaded.
  _loading_custom_form = true;
  _custom_name->setText(py_strip(p.name));
  _custom_url->setText(py_strip(p.base_url));
  _custom_key->setText(py_strip(p.api_key));
  _custom_model->setText(py_strip(p.model));
  _custom_action->setText(py_strip(p.action));
  const QString protocol = py_strip(p.protocol).isEmpty() ? QStringLiteral("openai") : py_strip(p.protocol);
  // A protocol the combo does not know gives -1 and falls back to index 0, so the next flush
  // stores "openai" for that record.
  const int index = _custom_protocol->findData(protocol);
  _custom_protocol->setCurrentIndex(index >= 0 ? index : 0);
  _loading_custom_form = false;
}

// Reads the form into a record without storing it. A blank name falls back to the name already
// stored, then to a numbered default, so the result has a name even while the field is empty.
// Deleting "Foo" one letter at a time leaves "F" as the record's name.
CustomProviderRecord AISettingsPanel::_current_custom_form() const {
  const bool inside = _editing_custom_index >= 0 && _editing_custom_index < _custom.size();
  QString name = py_strip(_custom_name->text());
  if (name.isEmpty() && inside) name = py_strip(_custom[_editing_custom_index].name);
  if (name.isEmpty()) name = default_custom_provider_name(_lang, _editing_custom_index + 1);
  const QString protocol = _custom_protocol->currentData().toString();
  return CustomProviderRecord{.name = name,
                              .base_url = py_strip(_custom_url->text()),
                              .api_key = py_strip(_custom_key->text()),
                              .model = py_strip(_custom_model->text()),
                              .protocol = protocol.isEmpty() ? QStringLiteral("openai") : protocol,
                              .action = py_strip(_custom_action->text())};
}

// Writes the form back into the record it was loaded from, and does nothing when the index is
// outside the list, as it is after the last record is removed. It is const yet changes _custom, so
// const callers can bring the list up to date before reading it.
void AISettingsPanel::_flush_custom_form() const {
  if (_editing_custom_index >= 0 && _editing_custom_index < _custom.size()) {
    _custom[_editing_custom_index] = _current_custom_form();
  }
}

// Has to follow each change between an empty and a filled list, which is why both Add and Delete
// end with it.
void AISettingsPanel::_sync_custom_form_enabled() {
  const bool any = !_custom.isEmpty();
  for (QWidget* w : std::initializer_list<QWidget*>{_custom_selector, _custom_name, _custom_url, _custom_key,
                                                    _custom_model, _custom_action, _custom_protocol,
                                                    _custom_key_toggle, _custom_remove_btn, _custom_test_btn}) {
    w->setEnabled(any);
  }
  // Add stays usable with no records, since it is the way out of the empty state.
  _custom_add_btn->setEnabled(true);
  if (!any) {
    _error_label->hide();
    if (auto* status = qobject_cast<ElidedLabel*>(_custom_test_status)) status->set_full_text(QString());
  }
}

void AISettingsPanel::_toggle_custom_key_visibility() {
  _custom_key_visible = !_custom_key_visible;
  _custom_key->setEchoMode(_custom_key_visible ? QLineEdit::Normal : QLineEdit::Password);
  _custom_key_toggle->setText(_custom_key_visible ? QStringLiteral("🙈") : QStringLiteral("👁"));
}

// The flush comes before the load because _editing_custom_index still names the record being left.
// Loading first would replace the fields and lose what was typed there.
void AISettingsPanel::_on_custom_provider_selected(int position) {
  if (_loading_custom_form) return;
  _flush_custom_form();
  _load_custom_form(position);
  _error_label->hide();
  _update_test_button_state();
}

// Runs on each keystroke, so the record and both combos follow the form live. The old name and the
// active key are read before the flush, because the flush overwrites the name they are compared
// by.
void AISettingsPanel::_on_custom_form_changed() {
  if (_loading_custom_form) return;
  const bool inside = _editing_custom_index >= 0 && _editing_custom_index < _custom.size();
  const QString old_name = inside ? py_strip(_custom[_editing_custom_index].name) : QString();
  const QString active = _active_key();
  _flush_custom_form();
  const QString new_name = inside ? py_strip(_custom[_editing_custom_index].name) : QString();
  _populate_provider_combo();
  _populate_custom_combo();
  {
    // Blocked because the selection handler would reload the form while the user types. The reload
    // strips spaces, so the "My " on the way to "My Coder" would turn back into "My".
    const QSignalBlocker block(_custom_selector);
    _custom_selector->setCurrentIndex(_editing_custom_index);
  }
  if (inside && active == old_name && !new_name.isEmpty()) {
    // A renamed active provider stays active.
    const int index = _active_provider_combo->findData(new_name);
    // Entries are found by name: if "A" was active and became "AB", the rebuilt combo is searched
    // for "AB" and that entry is selected.
    if (index >= 0) _active_provider_combo->setCurrentIndex(index);
  }
  _error_label->hide();
  _update_test_button_state();
}

// Flushes first, so edits in the open record survive the switch to the new one.
void AISettingsPanel::_add_custom_provider() {
  _flush_custom_form();
  const int n = static_cast<int>(_custom.size()) + 1;
  _custom << CustomProviderRecord{.name = default_custom_provider_name(_lang, n),
                                  .base_url = {},
                                  .api_key = {},
                                  .model = {},
                                  .protocol = QStringLiteral("openai"),
                                  .action = {}};
  _populate_custom_combo();
  _populate_provider_combo();
  const int position = n - 1;
  // With records present, the selector still points at the old one and moving it runs the handler.
  // For the first record, _populate_custom_combo has already clamped -1 to 0, which equals
  // position, so no signal comes and the load below does the work.
  if (_custom_selector->currentIndex() != position) {
    _custom_selector->setCurrentIndex(position);  // runs the selection handler
  }
  _load_custom_form(position);
  _sync_custom_form_enabled();
  _update_test_button_state();
}

// Deliberately has no flush: the form still shows the record being deleted, and its text must not
// end up in a neighbour. The name is copied before removeAt, because the active-provider check
// needs it afterwards.
void AISettingsPanel::_remove_current_custom_provider() {
  const int position = _custom_selector->currentIndex();
  if (position < 0 || position >= _custom.size()) return;
  const QString removed = py_strip(_custom[position].name);
  _custom.removeAt(position);
  if (_active_provider_combo->currentData().toString() == removed) {
    const QSignalBlocker block(_active_provider_combo);
    _active_provider_combo->setCurrentIndex(0);
  }
  // The record that moves into the gap is opened next, or the new last one. Removing index 2 of
  // three leaves two records and opens index 1; removing index 0 opens the former second record,
  // now at 0.
  _editing_custom_index = _custom.isEmpty() ? 0 : std::clamp(position, 0, static_cast<int>(_custom.size()) - 1);
  _populate_custom_combo();
  _populate_provider_combo();
  if (!_custom.isEmpty()) {
    {
      // The form still holds the deleted record here. An unblocked change would run the selection
      // handler, whose flush would write those fields over the record now at
      // _editing_custom_index.
      const QSignalBlocker block(_custom_selector);
      _custom_selector->setCurrentIndex(_editing_custom_index);
    }
    _load_custom_form(_editing_custom_index);
  } else {
    _clear_custom_form();
  }
  _sync_custom_form_enabled();
  _update_test_button_state();
}

}  // namespace varnok
