#pragma once
// The assistant's chat popup on the dashboard: the transcript card, the composer and its toolbar,
// placement near the main window's bottom-right corner with a 180 ms slide, one chat turn at a
// time against the resolved provider, and the chat sessions kept in the assistant settings.
#include <QDateTime>
#include <QElapsedTimer>
#include <QPointer>
#include <QStringList>
#include <functional>

#include "assistant/dashboard_ai_provider.h"
#include "assistant_ui/floating_ai_dialog.h"
#include "core/clock.h"
#include "core/json_file.h"

class QFrame;
class QLabel;
class QParallelAnimationGroup;
class QPushButton;
class QTextBrowser;
class QVBoxLayout;
class TestFinanceAIDialog;

namespace varnok {

class AISessionsDialog;
class ComposerEdit;
class OpenRouterStreamThread;
class SendButton;
class TranscriptSync;

class FinanceAIDialog : public FloatingAIDialog {
  Q_OBJECT
 public:
  static constexpr int WIDTH = 640;
  static constexpr int EMPTY_H = 220;
  static constexpr int FULL_H = 680;

  // The language is read once: it stays fixed for the popup's life.
  FinanceAIDialog(const AiPopupCallbacks& callbacks, QWidget* parent = nullptr);
  ~FinanceAIDialog() override;

  void open_animated() override;
  void close_animated() override;
  void _refresh_provider() override;

  // The clock of the session stamps (the shared clock by default).
  void set_clock(std::function<QDateTime()> now) { clock_ = std::move(now); }

  // Read-only views for the owner and tests.
  const ordered_json& history() const { return history_; }
  const ordered_json& sessions() const { return sessions_; }
  const QString& current_session_id() const { return current_session_id_; }
  const ProviderConfig& active_provider() const { return active_provider_; }
  bool busy() const { return busy_; }
  bool turn_running() const { return !stream_thread_.isNull(); }
  const QString& stream_text() const { return stream_text_; }
  const QString& notice() const { return notice_; }
  bool conversation_expanded() const { return conversation_expanded_; }
  bool animating() const { return visibility_anim_ != nullptr; }
  AISessionsDialog* sessions_dialog() const;
  int popup_width() const;
  QPoint _popup_target_pos() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  QList<QWidget*> _safe_click_widgets() override;
  void _dismiss() override;
  bool _hold_finished() override;

 private:
  friend class ::TestFinanceAIDialog;

  // Window.
  void _position_popup();
  void _start_visibility_animation(QPoint start, QPoint end, double start_opacity, double end_opacity,
                                   bool closing);
  void _finish_open_animation();
  void _finish_close_animation();
  QWidget* floating_ai_button() const;

  // Layout and composer.
  void build_widgets();
  QPushButton* _toolbar_button(const QString& text);
  void _update_input_box_style2(bool focused);
  void _sync_input_box_height();
  void _on_input_text_changed();
  void _update_composer_state();
  void _show_provider_menu();
  void _open_settings();

  // Conversation area.
  bool has_rows() const;
  void _update_conversation_empty_state();
  void _toggle_conversation();
  void _sync_conversation_area();
  void _ensure_conversation_visible(bool auto_expand = false);

  // Chat turn (finance_ai_dialog_turn.cpp).
  void _run();
  void _on_stream_delta(const QString& text);
  void _on_stream_completed(const QString& text, const QVariantMap& usage, const QString& intent,
                            bool requires_tools);
  void _on_stream_failed(const QString& error);
  void _on_stream_thread_finished();
  void _report_applied_notes(const QStringList& notes);
  void _append_message(const QString& role, const QString& text, bool store);
  void _begin_stream_reply();
  void _refresh_conversation_view();
  void _scroll_to_bottom();
  QString thinking_text() const;

  // Sessions (finance_ai_dialog_sessions.cpp).
  ordered_json _make_session() const;
  ordered_json& _current_session();
  QString _session_title_from_messages(const ordered_json& messages) const;
  void _persist_sessions();
  void _load_session(const QString& id);
  void _on_session_selected(const QString& id);
  void _delete_session(const QString& id);
  void _start_new_chat();
  void _show_history_menu();
  void _refresh_sessions_dialog();
  QDateTime now() const { return clock_ ? clock_() : clock_now(); }

  AiPopupCallbacks callbacks_;
  QString lang_;
  std::function<QDateTime()> clock_;
  ordered_json settings_;
  ProviderConfig active_provider_;
  ordered_json sessions_ = ordered_json::array();
  // sessions_ went to the owner through sessions_saver; settings_ holds no sessions since.
  bool sessions_saved_ = false;
  QString current_session_id_;
  ordered_json history_ = ordered_json::array();
  bool busy_ = false;
  QPointer<OpenRouterStreamThread> stream_thread_;
  QString stream_text_;
  bool pending_requires_tools_ = false;
  QString pending_prompt_;
  QString notice_;
  bool redraw_queued_ = false;  // a delta's redraw is waiting for its timer
  QElapsedTimer last_redraw_;   // since the last redraw of the transcript
  static constexpr qint64 kDeltaFrameMs = 16;
  QPointer<AISessionsDialog> sessions_dialog_;
  bool conversation_expanded_ = false;
  bool preserve_popup_height_ = false;
  QParallelAnimationGroup* visibility_anim_ = nullptr;
  bool closing_with_animation_ = false;
  bool finished_held_ = false;

  QWidget* shell_ = nullptr;
  QPushButton* conversation_toggle_ = nullptr;
  QFrame* conversation_card_ = nullptr;
  QTextBrowser* conversation_browser_ = nullptr;
  TranscriptSync* transcript_ = nullptr;  // keeps the browser in step with history_
  QLabel* conversation_empty_ = nullptr;
  QFrame* input_box_ = nullptr;
  QVBoxLayout* input_layout_ = nullptr;
  ComposerEdit* input_ = nullptr;
  QPushButton* history_btn_ = nullptr;
  QPushButton* new_chat_btn_ = nullptr;
  QPushButton* provider_btn_ = nullptr;
  QPushButton* settings_btn_ = nullptr;
  SendButton* send_ = nullptr;
};

// Makes the chat popup the dashboard page's popup (call once at start-up).
void register_finance_ai_dialog();

}  // namespace varnok
