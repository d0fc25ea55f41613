// The chat popup's turn: sending, the worker's chunks and outcome, the stored reply, the
// applied-notes report and the transcript redraw.
#include "assistant_ui/finance_ai_dialog.h"

#include <QScrollBar>
#include <QTextBrowser>
#include <QTimer>
#include <algorithm>

#include "assistant/ai_messages.h"
#include "assistant/ai_responder.h"
#include "assistant/chat_popup_rules.h"
#include "assistant/chat_transcript.h"
#include "assistant/dashboard_ai_provider.h"
#include "assistant/dashboard_ai_text.h"
#include "assistant/dashboard_ai_workers.h"
#include "assistant/worker_registry.h"
#include "assistant_ui/ai_composer_widgets.h"
#include "assistant_ui/transcript_view.h"
#include "core/text_util.h"

namespace varnok {

// Runs one chat turn: _run stores the prompt, shows a placeholder and starts a worker, whose
// deltas grow stream_text_ until completion or failure turns the outcome into a message.
// stream_text_ is the pending reply, drawn apart from history_, so it is cleared before the final
// redraw. busy_ ends with the outcome, but stream_thread_ stays set until the thread has finished,
// and only then can the next turn start. Stored messages go through _persist_sessions, while
// notices are only shown.
QString FinanceAIDialog::thinking_text() const {
  return _tr(lang_, QStringLiteral("思考中..."), QStringLiteral("Thinking..."));
}

void FinanceAIDialog::_run() {
  // Tests the thread and not busy_, which is already false between the outcome and the thread's
  // end.
  if (stream_thread_) return;
  const QString prompt = py_strip(input_->toPlainText());
  if (prompt.isEmpty()) return;
  if (!active_provider_.ready()) {
    // Shown as a notice, not stored; the composer keeps its text, so the user can send it again
    // once the provider is ready.
    _append_message(
        QStringLiteral("assistant"),
        provider_not_ready_text(provider_reason_text(active_provider_, lang_), active_provider_.name, lang_), false);
    return;
  }
  QList<SubscriptionItem> items = callbacks_.items_getter ? callbacks_.items_getter() : QList<SubscriptionItem>();
  // Taken before the prompt joins history_, because the worker gets the prompt as its own argument
  // and would otherwise see it twice.
  const ChatMessages snapshot = model_history(chat_messages_from_json(history_));
  pending_requires_tools_ = false;
  pending_prompt_ = prompt;
  _append_message(QStringLiteral("user"), prompt, true);
  input_->clear();
  _begin_stream_reply();
  busy_ = true;
  _update_composer_state();

  auto* worker = new OpenRouterStreamThread(active_provider_, prompt, lang_, snapshot, std::move(items));
  // Connected before the start, so no early signal is lost.
  connect(worker, &OpenRouterStreamThread::delta, this, &FinanceAIDialog::_on_stream_delta);
  connect(worker, &OpenRouterStreamThread::completed, this, &FinanceAIDialog::_on_stream_completed);
  connect(worker, &OpenRouterStreamThread::failed, this, &FinanceAIDialog::_on_stream_failed);
  connect(worker, &QThread::finished, this, &FinanceAIDialog::_on_stream_thread_finished);
  stream_thread_ = worker;
  WorkerRegistry::instance().start(worker);
}

void FinanceAIDialog::_on_stream_delta(const QString& text) {
  // The first delta replaces the placeholder: "Thinking..." then "Hel" and "lo" gives "Hello".
  if (stream_text_ == thinking_text()) stream_text_.clear();
  stream_text_ += text;
  // Deltas often come faster than a screen shows frames; the view shows all deltas of one frame
  // in one redraw, since each redraw lays out and paints the whole pending reply. A delta after a
  // quiet spell is drawn in this turn of the event loop.
  if (redraw_queued_) return;
  redraw_queued_ = true;
  // With 5 ms since the last redraw the timer waits 11 ms; with 40 ms, or no redraw yet, it waits
  // 0.
  const qint64 since = last_redraw_.isValid() ? last_redraw_.elapsed() : kDeltaFrameMs;
  QTimer::singleShot(int(std::max<qint64>(0, kDeltaFrameMs - since)), this, [this] {
    // Another redraw may have cleared the flag meanwhile and already shown this text.
    if (redraw_queued_) _refresh_conversation_view();
  });
}

void FinanceAIDialog::_on_stream_completed(const QString& text, const QVariantMap&, const QString&,
                                           bool requires_tools) {
  pending_requires_tools_ = requires_tools;
  // Works from the full text the worker delivers, not from the collected deltas.
  const AssistantResponse response = finalize_assistant_response(text, pending_prompt_, lang_, requires_tools);
  std::optional<ToolExecutionResult> execution;
  QString final_text = response.text;
  if (requires_tools) {
    // The tools run before the reply is stored, since its final wording depends on their result.
    execution = execute_and_verify_tools(response.tools, callbacks_.apply, callbacks_.verify);
    final_text = compose_tool_response(response.text, *execution, lang_);
  }
  history_.push_back({{"role", "assistant"}, {"content", final_text.toStdString()}});
  stream_text_.clear();
  pending_requires_tools_ = false;
  pending_prompt_.clear();
  _persist_sessions();
  _refresh_conversation_view();
  busy_ = false;
  _sync_conversation_area();
  _update_composer_state();
  // Comes last so that the report follows the reply in history_, and only when the changes were
  // verified.
  if (execution && execution->verified) _report_applied_notes(execution->notes);
}

void FinanceAIDialog::_on_stream_failed(const QString& error) {
  QString text = py_strip(error);
  if (text.isEmpty()) text = _tr(lang_, QStringLiteral("请求失败。"), QStringLiteral("Request failed."));
  // The placeholder counts as text here, so a failure before the first delta is stored too. The
  // error takes the place of any partial reply; only a blank pending reply leads to an unstored
  // notice.
  if (!is_blank(stream_text_)) {
    stream_text_.clear();
    history_.push_back({{"role", "assistant"}, {"content", text.toStdString()}});
    _persist_sessions();
    _refresh_conversation_view();
  } else {
    _append_message(QStringLiteral("assistant"), text, false);
  }
  stream_text_.clear();
  pending_requires_tools_ = false;
  pending_prompt_.clear();
  busy_ = false;
  _sync_conversation_area();
  _update_composer_state();
}

void FinanceAIDialog::_on_stream_thread_finished() {
  // The registry deletes the finished worker; the popup only forgets it.
  stream_thread_.clear();
  // Reset again here, so the composer is freed even if the thread ended without reporting an
  // outcome.
  busy_ = false;
  pending_requires_tools_ = false;
  pending_prompt_.clear();
  _update_composer_state();
  if (finished_held_ && !isVisible()) {
    // Cleared before the signal, so finished() goes out once for each hold.
    finished_held_ = false;
    emit finished();
  }
}

void FinanceAIDialog::_report_applied_notes(const QStringList& notes) {
  const QString report = applied_notes_report(notes, lang_);
  if (!report.isEmpty()) _append_message(QStringLiteral("assistant"), report, true);
}

void FinanceAIDialog::_append_message(const QString& role, const QString& text, bool store) {
  const QString clean = py_strip(text);
  if (clean.isEmpty()) return;
  if (!store) notice_ = clean;  // counts as a row before the expansion below
  _ensure_conversation_visible(true);
  if (store) {
    history_.push_back({{"role", role.toStdString()}, {"content", clean.toStdString()}});
    _persist_sessions();
    _refresh_conversation_view();
  } else {
    // Cancels a waiting delta redraw, which would go through _refresh_conversation_view and wipe
    // the notice just set. The transcript is called directly for the same reason. The role is not
    // used on this path.
    redraw_queued_ = false;
    transcript_->show(py_strip(stream_text_), notice_);
    _scroll_to_bottom();
  }
  _sync_conversation_area();
}

void FinanceAIDialog::_begin_stream_reply() {
  _ensure_conversation_visible(true);
  stream_text_ = thinking_text();
  _refresh_conversation_view();
  _sync_conversation_area();
}

void FinanceAIDialog::_refresh_conversation_view() {
  // A redraw drops the notice: it is shown once.
  notice_.clear();
  redraw_queued_ = false;
  last_redraw_.start();
  transcript_->show(py_strip(stream_text_), QString());
  _scroll_to_bottom();
}

void FinanceAIDialog::_scroll_to_bottom() {
  // Put off to the next pass of the event loop, so that the scroll range can take in the new text
  // before its maximum is read.
  QTimer::singleShot(0, this, [this] {
    QScrollBar* bar = conversation_browser_->verticalScrollBar();
    bar->setValue(bar->maximum());
  });
}

}  // namespace varnok
