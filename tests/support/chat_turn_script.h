#pragma once
// Pieces of a scripted chat turn shared by the popup's tests: the model's answers before a
// conversational reply, two streamed chunks, and a custom provider on the scripted model.
#include <QByteArray>
#include <QString>

#include "assistant/dashboard_ai_settings.h"
#include "support/scripted_model.h"

namespace varnok::test {

inline const QByteArray kHel = R"(data: {"choices":[{"delta":{"content":"Hel"}}]})";
inline const QByteArray kLo = R"(data: {"choices":[{"delta":{"content":"lo"}}]})";

// Extraction without calls or text, an empty retry, a judge that needs no tool, the classifier.
inline void push_conversational_preamble(ScriptedModel& model) {
  model.push_reply(R"({"message":"","tools":[]})");
  model.push_reply("");
  model.push_reply(R"({"requires_tool":false})");
  model.push_reply("general");
}

// Settings whose active provider is the custom provider "Local" at `base_url`, model "m-1".
inline ordered_json local_settings(const QString& base_url, const char* api_key) {
  ordered_json s = _default_settings();
  s["active_provider"] = "Local";
  s["custom_providers"] = ordered_json::array(
      {{{"name", "Local"}, {"base_url", base_url.toStdString()}, {"api_key", api_key}, {"model", "m-1"}}});
  return s;
}

}  // namespace varnok::test
