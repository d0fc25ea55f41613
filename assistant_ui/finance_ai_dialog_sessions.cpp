// The chat popup's sessions: saving the open conversation into the settings object, opening,
// starting and deleting sessions, and the sessions list popup.
#include "assistant_ui/finance_ai_dialog.h"

#include <QPlainTextEdit>
#include <QPushButton>

#include "assistant/chat_popup_rules.h"
#include "assistant/dashboard_ai_settings.h"
#include "assistant_ui/ai_composer_widgets.h"
#include "assistant_ui/ai_sessions_dialog.h"
#include "assistant_ui/transcript_view.h"
#include "core/py_value.h"
#include "core/text_util.h"

namespace varnok {

namespace {
ordered_json messages_of(const ordered_json* session) {
  const ordered_json* messages = session ? json_member(*session, "messages") : nullptr;
  return messages && messages->is_array() ? *messages : ordered_json::array();
}
}  // namespace

ordered_json FinanceAIDialog::_make_session() const { return new_chat_session(_lang, now()); }

ordered_json& FinanceAIDialog::_current_session() {
  for (ordered_json& s : _sessions) {
    if (_str(json_member(s, "id")) == _current_session_id) return s;
  }
  _sessions.insert(_sessions.begin(), _make_session());
  _current_session_id = _str(json_member(_sessions[0], "id"));
  return _sessions[0];
}

QString FinanceAIDialog::_session_title_from_messages(const ordered_json& messages) const {
  return chat_session_title(messages, _lang);
}

void FinanceAIDialog::_persist_sessions() {
  _current_session();
  _settings["sessions"] = std::move(_sessions);
  store_open_session(_settings, _current_session_id, _history, _lang, now());
  _sessions = _settings["sessions"];
  // The saver copies what it keeps before it refreshes the provider, which replaces _settings.
  if (callbacks_.settings_saver) callbacks_.settings_saver(_settings);
  _refresh_sessions_dialog();
}

void FinanceAIDialog::_load_session(const QString& id) {
  const QString key = py_strip(id);
  if (key.isEmpty() || _busy) return;
  const ordered_json* session = find_chat_session(_sessions, key);
  if (!session) return;
  _current_session_id = key;
  _history = messages_of(session);
  transcript_->reset();
  _stream_text.clear();
  _conversation_expanded = !_history.empty();
  _refresh_conversation_view();
  _sync_conversation_area();
  _persist_sessions();
}

void FinanceAIDialog::_on_session_selected(const QString& id) {
  _load_session(id);
  if (_sessions_dialog) _sessions_dialog->hide();
}

void FinanceAIDialog::_delete_session(const QString& id) {
  const QString key = py_strip(id);
  if (key.isEmpty() || _busy) return;
  remove_chat_session(_sessions, key, _lang, now());
  if (key == _current_session_id) {
    _current_session_id = chat_session_id(_sessions, 0);
    _history = messages_of(&_sessions[0]);
    transcript_->reset();
    _stream_text.clear();
    _conversation_expanded = !_history.empty();
    _refresh_conversation_view();
    _sync_conversation_area();
  }
  _persist_sessions();
}

void FinanceAIDialog::_start_new_chat() {
  if (_busy) return;
  if (!_history.empty()) _persist_sessions();
  ordered_json fresh = _make_session();
  _current_session_id = _str(json_member(fresh, "id"));
  _sessions.insert(_sessions.begin(), std::move(fresh));
  _history = ordered_json::array();
  transcript_->reset();
  _stream_text.clear();
  _conversation_expanded = false;
  _preserve_popup_height = true;
  _refresh_conversation_view();
  _sync_input_box_height();
  _sync_conversation_area();
  _persist_sessions();
  _input->setFocus();
}

void FinanceAIDialog::_show_history_menu() {
  _persist_sessions();
  if (!_sessions_dialog) {
    _sessions_dialog = new AISessionsDialog(_lang, this);
    connect(_sessions_dialog, &AISessionsDialog::session_selected, this, &FinanceAIDialog::_on_session_selected);
    connect(_sessions_dialog, &AISessionsDialog::session_deleted, this, &FinanceAIDialog::_delete_session);
  }
  if (_sessions_dialog->isVisible()) {
    _sessions_dialog->hide();
    return;
  }
  _refresh_sessions_dialog();
  _sessions_dialog->present_from(_history_btn);
}

void FinanceAIDialog::_refresh_sessions_dialog() {
  if (_sessions_dialog) _sessions_dialog->set_sessions(_sessions, _current_session_id);
}

}  // namespace varnok
