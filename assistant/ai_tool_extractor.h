#pragma once
// The structured extraction stage that opens every chat turn: asks the model (not streamed) for a
// tool envelope, retries once with a stricter prompt, lets a judge decide whether a tool is
// needed, and retries a last time under that verdict.
#include <QList>
#include <QString>
#include <functional>

#include "assistant/ai_context.h"
#include "assistant/ai_messages.h"
#include "assistant/ai_tools.h"
#include "dashboard/dashboard_records.h"

namespace varnok {

struct ToolExtractionResult {
  QString message;   // trimmed: the adopted reply's envelope message, else its display text
  ToolCalls tools;   // sanitised calls of the adopted reply
  QString raw_text;  // trimmed: the adopted reply as the model wrote it
};

// One blocking, non-streamed model request: messages, max reply tokens, time-out in seconds ->
// reply text. May throw (the worker's provider errors).
using ModelCall = std::function<QString(const ChatMessages& messages, int max_tokens, int timeout_s)>;

// One to four model calls. A failure of the extract, retry or final-retry call propagates; the
// judge swallows its own. `history` is the chat before this prompt.
ToolExtractionResult extract_structured_tools(const QString& prompt, const QString& lang,
                                              const QList<SubscriptionItem>& items, const ChatMessages& history,
                                              const ModelCall& call_model, const PromptContext& ctx);

// The answer a turn shows for a result without calls: the display text of its message (of its
// raw text when the message is empty), or the no-tool text when that claims a change. Empty
// when there is nothing to show (the worker then routes the prompt).
QString extraction_answer_text(const ToolExtractionResult& result, const QString& prompt, const QString& lang);

// --- Pieces of the stage, exposed for tests ---------------------------------------------------

// The last `limit` messages, keeping only user and assistant messages with text (both trimmed).
ChatMessages _recent_history(const ChatMessages& history, int limit);

ChatMessages _build_extraction_messages(const QString& prompt, const QString& lang,
                                        const QList<SubscriptionItem>& items, const ChatMessages& history,
                                        const PromptContext& ctx);
ChatMessages _build_retry_extraction_messages(const QString& prompt, const QString& lang,
                                              const ChatMessages& history, const QString& previous_output);
ChatMessages _build_final_retry_messages(const QString& prompt, const QString& lang, const ChatMessages& history,
                                         const QString& judge_reason, const QString& previous_output);

struct ToolJudgeVerdict {
  bool required = false;
  QString reason;
};
// Never throws: any failure is the verdict that no tool is required.
ToolJudgeVerdict _judge_if_tool_is_required(const QString& prompt, const QString& lang,
                                            const ChatMessages& history, const QString& previous_output,
                                            const ModelCall& call_model);

QString _structured_tool_system_prompt(const QString& lang, const QList<SubscriptionItem>& items,
                                       const PromptContext& ctx);
QString _retry_extraction_system_prompt(const QString& lang);
QString _final_retry_system_prompt(const QString& lang);
QString _tool_requirement_judge_prompt(const QString& lang);

}  // namespace varnok
