/*
 * Sorts a chat prompt into one intent label and says whether that intent needs tools.
 * route_agent_prompt trims the prompt, asks the optional classifier for a label and passes the
 * answer through _normalize_intent, so nothing outside VALID_INTENTS can come out. Nothing is
 * remembered between calls.
 */
#include "assistant/ai_router.h"

#include "core/text_util.h"

namespace varnok {

const QStringList& VALID_INTENTS() {
  static const QStringList intents{QStringLiteral("finance_action"), QStringLiteral("fx_question"),
                                   QStringLiteral("world_clock_question"), QStringLiteral("general"),
                                   QStringLiteral("mixed")};
  return intents;
}

QString _normalize_intent(const QString& label) {
  const QString text = py_strip(label).toLower();
  // List order decides when a label holds several names: "general, finance_action" gives
  // "finance_action".
  for (const QString& intent : VALID_INTENTS()) {
    if (text.contains(intent)) return intent;
  }
  return QStringLiteral("general");
}

AgentRoute route_agent_prompt(const QString& prompt, const QString& /*lang*/,
                              const std::optional<ChatMessages>& /*history*/, const IntentClassifier& classifier) {
  const QString text = py_strip(prompt);
  const QString general = QStringLiteral("general");
  if (text.isEmpty()) {
    return {.intent = general, .confidence = 1.0, .segments = {{.intent = general, .text = QString()}},
            .requires_tools = false};
  }
  QString intent = general;
  double confidence = 0.25;
  if (classifier) {
    // Stays 0.9 even when the classifier throws; 0.25 marks a route made without one.
    confidence = 0.9;
    try {
      intent = _normalize_intent(classifier(text));
    } catch (...) {
      // Routing never fails: a classifier that gives up leaves the prompt general.
      intent = general;
    }
  }
  const bool tools = intent == QLatin1String("finance_action") || intent == QLatin1String("mixed");
  return {.intent = intent, .confidence = confidence, .segments = {{.intent = intent, .text = text}},
          .requires_tools = tools};
}

}  // namespace varnok
