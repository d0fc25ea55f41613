#pragma once
// Intent routing of a chat prompt that the extraction stage left without tools or text.
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "assistant/ai_messages.h"

namespace varnok {

// "finance_action", "fx_question", "world_clock_question", "general", "mixed".
const QStringList& VALID_INTENTS();

struct AgentSegment {
  QString intent;
  QString text;
  bool operator==(const AgentSegment&) const = default;
};

struct AgentRoute {
  QString intent;
  double confidence = 0.0;        // informational only
  QList<AgentSegment> segments;   // always one: the intent and the whole trimmed prompt
  bool requires_tools = false;    // "finance_action" and "mixed"
};

// The trimmed prompt -> a label text. May throw; a failure routes to "general".
using IntentClassifier = std::function<QString(const QString& prompt)>;

// The language and the history are accepted and ignored. Never throws.
AgentRoute route_agent_prompt(const QString& prompt, const QString& lang,
                              const std::optional<ChatMessages>& history = std::nullopt,
                              const IntentClassifier& classifier = {});

// The intent name contained in a label, else "general".
QString _normalize_intent(const QString& label);

}  // namespace varnok
