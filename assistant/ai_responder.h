#pragma once
// Turning a finished model reply into the text to show and the tool calls to apply.
#include <QString>

#include "assistant/ai_executor.h"
#include "assistant/ai_tools.h"

namespace varnok {

struct AssistantResponse {
  QString text;
  ToolCalls tools;  // empty unless tools were required and the guard let them pass
};

// Envelope parse, sanitising and completion guard of one reply.
AssistantResponse finalize_assistant_response(const QString& reply, const QString& prompt, const QString& lang,
                                              bool tools_required);

// The final assistant message after the calls were applied and verified.
QString compose_tool_response(const QString& reply_text, const ToolExecutionResult& result, const QString& lang);

}  // namespace varnok
