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
// Holds the open chat twice, as history_ and as the entry of sessions_ with current_session_id_,
// and joins the two in _persist_sessions. Opening a chat, deleting the open one or starting afresh
// replaces the id and history_, redraws, then persists; both must name the same chat by then, or
// one chat's messages land in another's entry. These actions are refused while busy_, because a
// running turn appends its reply to whatever history_ holds. The sessions popup reaches them
// through its signals.
ordered_json messages_of(const ordered_json* session) {
  const ordered_json* messages = session ? json_member(*session, "messages") : nullptr;
  return messages && messages->is_array() ? *messages : ordered_json::array();
}
}  // namespace

ordered_json FinanceAIDialog::_make_session() const { return new_chat_session(lang_, now()); }

// Falls back to a new entry at the front when no id matches, and moves current_session_id_ to it,
// so a save has an entry to write to. The reference lasts only until sessions_ grows or is moved.
ordered_json& FinanceAIDialog::_current_session() {
  for (ordered_json& s : sessions_) {
    if (_str(json_member(s, "id")) == current_session_id_) return s;
  }
  sessions_.insert(sessions_.begin(), _make_session());
  current_session_id_ = _str(json_member(sessions_[0], "id"));
  return sessions_[0];
}

QString FinanceAIDialog::_session_title_from_messages(const ordered_json& messages) const {
  return chat_session_title(messages, lang_);
}

void FinanceAIDialog::_persist_sessions() {
  _current_session();
  if (callbacks_.sessions_saver) {
    // Updated in place, and handed over as they are: the owner takes over what did not change.
    // Both members made first: an object that grows copies its members (their keys are const).
    ordered_json working = {{"sessions", ordered_json::array()}, {"current_session_id", ""}};
    // The list is moved out, not copied, so sessions_ must not be read until it is moved back
    // below.
    working["sessions"] = std::move(sessions_);
    store_open_session(working, current_session_id_, history_, lang_, now());
    sessions_ = std::move(working["sessions"]);
    settings_["sessions"] = ordered_json::array();
    settings_["current_session_id"] = std::move(working["current_session_id"]);
    sessions_saved_ = true;
    callbacks_.sessions_saver(settings_, sessions_);
    _refresh_sessions_dialog();
    return;
  }
  settings_["sessions"] = std::move(sessions_);
  store_open_session(settings_, current_session_id_, history_, lang_, now());
  // A copy this time: settings_ keeps the full list for the saver, and sessions_ survives the
  // replacement of settings_.
  sessions_ = settings_["sessions"];
  // The saver copies what it keeps before it refreshes the provider, which replaces settings_.
  if (callbacks_.settings_saver) callbacks_.settings_saver(settings_);
  _refresh_sessions_dialog();
}

void FinanceAIDialog::_load_session(const QString& id) {
  const QString key = py_strip(id);
  if (key.isEmpty() || busy_) return;
  const ordered_json* session = find_chat_session(sessions_, key);
  if (!session) return;
  current_session_id_ = key;
  // Copied out of the entry, since the save at the end moves sessions_ and session must not be
  // used after it.
  history_ = messages_of(session);
  transcript_->reset();
  stream_text_.clear();
  conversation_expanded_ = !history_.empty();
  _refresh_conversation_view();
  _sync_conversation_area();
  _persist_sessions();
}

void FinanceAIDialog::_on_session_selected(const QString& id) {
  _load_session(id);
  // Hides the list even when _load_session refused the id.
  if (sessions_dialog_) sessions_dialog_->hide();
}

void FinanceAIDialog::_delete_session(const QString& id) {
  const QString key = py_strip(id);
  if (key.isEmpty() || busy_) return;
  remove_chat_session(sessions_, key, lang_, now());
  if (key == current_session_id_) {
    current_session_id_ = chat_session_id(sessions_, 0);
    // Needs at least one entry left after the removal; the first one becomes the open chat.
    history_ = messages_of(&sessions_[0]);
    transcript_->reset();
    stream_text_.clear();
    conversation_expanded_ = !history_.empty();
    _refresh_conversation_view();
    _sync_conversation_area();
  }
  _persist_sessions();
}

void FinanceAIDialog::_start_new_chat() {
  if (busy_) return;
  if (!history_.empty()) _persist_sessions();
  ordered_json fresh = _make_session();
  // Read before fresh is moved into the list; with the id already set, the save below finds this
  // entry and adds no second one.
  current_session_id_ = _str(json_member(fresh, "id"));
  sessions_.insert(sessions_.begin(), std::move(fresh));
  history_ = ordered_json::array();
  transcript_->reset();
  stream_text_.clear();
  conversation_expanded_ = false;
  preserve_popup_height_ = true;
  _refresh_conversation_view();
  _sync_input_box_height();
  _sync_conversation_area();
  _persist_sessions();
  input_->setFocus();
}

void FinanceAIDialog::_show_history_menu() {
  _persist_sessions();
  if (!sessions_dialog_) {
    sessions_dialog_ = new AISessionsDialog(lang_, this);
    connect(sessions_dialog_, &AISessionsDialog::session_selected, this, &FinanceAIDialog::_on_session_selected);
    connect(sessions_dialog_, &AISessionsDialog::session_deleted, this, &FinanceAIDialog::_delete_session);
  }
  if (sessions_dialog_->isVisible()) {
    sessions_dialog_->hide();
    return;
  }
  // On the first opening the save above ran before the popup existed, so its refresh filled
  // nothing.
  _refresh_sessions_dialog();
  sessions_dialog_->present_from(history_btn_);
}

void FinanceAIDialog::_refresh_sessions_dialog() {
  if (sessions_dialog_) sessions_dialog_->set_sessions(sessions_, current_session_id_);
}

}  // namespace varnok
