#pragma once
// The message list of a streamed chat reply: a system prompt chosen by the route's intent with
// live context, the recent history, and the user prompt (short exchange-rate follow-ups
// rewritten). Also the tool contract that teaches the model the tool envelope.
#include <QList>
#include <QString>
#include <QStringList>

#include "assistant/ai_context.h"
#include "assistant/ai_messages.h"
#include "assistant/ai_router.h"
#include "dashboard/dashboard_records.h"

namespace varnok {

// System message, the last 30 history messages unchanged, the user message.
ChatMessages build_messages(const QString& prompt, const AgentRoute& route, const QString& lang,
                            const QList<SubscriptionItem>& items, const ChatMessages& history,
                            const PromptContext& ctx);

QString _build_system_prompt(const AgentRoute& route, const QList<SubscriptionItem>& items, const QString& lang,
                             const PromptContext& ctx);
// The prompt as sent: rewritten for "fx_question", unchanged otherwise.
QString _normalize_user_prompt(const QString& prompt, const AgentRoute& route, const QString& lang,
                               const ChatMessages& history);

// The finance control-panel prompt (intent "finance_action").
QString _system_prompt(const QList<SubscriptionItem>& items, const QString& lang, const PromptContext& ctx);
// The fixed 66-line contract, each line ending with a line break.
const QString& _tool_contract_prompt();
QString _fx_prompt(const QString& lang, const PromptContext& ctx);
QString _world_clock_prompt(const QString& lang, const PromptContext& ctx);
QString _general_prompt(const QString& lang, const PromptContext& ctx);
QString _mixed_prompt(const QList<SubscriptionItem>& items, const QString& lang,
                      const QList<AgentSegment>& segments, const PromptContext& ctx);

// A short follow-up such as "那人民币呢" or "RMB?" as a full rate question; else the trimmed text.
QString _normalize_fx_user_prompt(const QString& prompt, const QString& lang, const ChatMessages& history);
// The known codes (CNY, EUR, GBP, HKD, JPY, TWD, USD) standing as whole words, repeats included.
QStringList _extract_currency_codes(const QString& text);
// The newest known code other than CNY in the last 8 history messages; empty when none.
QString _recent_non_cny_currency(const ChatMessages& history);

}  // namespace varnok
