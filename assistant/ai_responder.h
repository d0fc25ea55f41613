#pragma once
// Turning a finished model reply into the text to show and the tool calls to apply.
#include <QString>

#include "assistant/ai_executor.h"
#include "assistant/ai_messages.h"
#include "assistant/ai_tools.h"

namespace varnok {

struct AssistantResponse {
  QString text;
  ToolCalls tools;  // empty unless tools were required and the guard let them pass
};

// Envelope parse, sanitising and completion guard of one reply.
AssistantResponse finalize_assistant_response(const QString& reply, const QString& prompt, const QString& lang,
                                              bool tools_required);

// The reply shown for a turn that returned nothing and applied nothing (Chinese for "zh").
QString no_answer_text(const QString& lang);
// Whether a stored assistant message is that reply, in any language.
bool is_no_answer_text(const QString& text);
// The conversation as the model is given it: without the no-answer replies, which are ours.
ChatMessages model_history(const ChatMessages& conversation);

// The final assistant message after the calls were applied and verified.
QString compose_tool_response(const QString& reply_text, const ToolExecutionResult& result, const QString& lang);

}  // namespace varnok
