/*
 * Turns a raw model reply into the text to show and the tool calls to run, then words the outcome
 * once they have been run. finalize_assistant_response comes first and sees only the reply and the
 * prompt; compose_tool_response needs the execution result, so that success is reported only after
 * verification. The notice for an empty answer is recognised by its exact text, which lets
 * model_history keep it out of what the model reads.
 */
#include "assistant/ai_responder.h"

#include "assistant/dashboard_ai_text.h"
#include "common/bilingual.h"
#include "core/text_util.h"

namespace varnok {

namespace {

// The first text that is not blank, trimmed; a blank reply is never shown as an empty message.
QString first_non_blank(std::initializer_list<QString> texts) {
  for (const QString& t : texts) {
    const QString trimmed = py_strip(t);
    if (!trimmed.isEmpty()) return trimmed;
  }
  return QString();
}

QString done_text(const QString& lang) { return zh_or_en(lang, QStringLiteral("已完成。"), QStringLiteral("Done.")); }

// Used both to show the notice and to recognise it later. After a change of wording, notices
// already in a conversation no longer match and would reach the model as its own replies.
const char kNoAnswerZh[] = "模型没有返回任何回答，请重试。";
const char kNoAnswerEn[] = "The model returned no answer. Please try again.";

}  // namespace

QString no_answer_text(const QString& lang) {
  return _tr(lang, QString::fromUtf8(kNoAnswerZh), QString::fromUtf8(kNoAnswerEn));
}

bool is_no_answer_text(const QString& text) {
  const QString t = py_strip(text);
  if (t == QString::fromUtf8(kNoAnswerZh) || t == QString::fromUtf8(kNoAnswerEn)) return true;
  // Compares with the text no_answer_text gives for these languages. A language with its own
  // translation has to be listed here, or its notice stays in the model's history.
  for (const char* lang : {"es", "de", "fr", "ja", "ko"}) {
    if (t == no_answer_text(QString::fromLatin1(lang))) return true;
  }
  return false;
}

ChatMessages model_history(const ChatMessages& conversation) {
  ChatMessages out;
  for (const ChatMessage& m : conversation) {
    // Only the assistant's message is dropped; the user message before it stays, so two user
    // messages may follow each other.
    if (m.role == QLatin1String("assistant") && is_no_answer_text(m.content)) continue;
    out.append(m);
  }
  return out;
}

AssistantResponse finalize_assistant_response(const QString& reply, const QString& prompt, const QString& lang,
                                              bool tools_required) {
  const QString display = strip_tool_envelope_text(reply);
  // Nothing came back and nothing is applied: say so, rather than "Done.".
  if (!tools_required) return {first_non_blank({display, reply, no_answer_text(lang)}), {}};

  const ParsedToolEnvelope parsed = parse_tool_envelope(reply);
  const ToolCalls calls = sanitize_tool_calls(parsed.tools, prompt);
  // Without this exit a blank reply would end as "Done." although no call is left to run.
  if (is_blank(reply) && calls.isEmpty()) {
    return {zh_or_en(lang, QStringLiteral("模型没有返回可执行结果，请重试。"),
                     QStringLiteral("The model returned no actionable result. Please try again.")),
            {}};
  }
  // The envelope's own message is preferred to the text around it.
  const QString candidate = first_non_blank({parsed.message, display, reply, done_text(lang)});
  // The guard may change both the text and the calls, so its results are returned, not the inputs.
  auto [text, passed] = guard_tool_completion(prompt, candidate, calls, lang);
  return {text, passed};
}

QString compose_tool_response(const QString& reply_text, const ToolExecutionResult& result, const QString& lang) {
  QString display = strip_tool_envelope_text(reply_text);
  const QString lower = display.toLower();
  // A bare word is cleared so that a verified run shows the fuller sentence below.
  if (lower == QLatin1String("ok") || lower == QLatin1String("done") || lower == QLatin1String("success"))
    display.clear();
  // Tested before the verdict, since with nothing attempted there is nothing to verify. The
  // model's own wording is shown only for a verified result, so its claim of success never stands
  // in for a failed run.
  if (!result.attempted) {
    return zh_or_en(lang, QStringLiteral("模型没有返回可执行工具，所以这次并没有真正同步到面板。请重试。"),
                    QStringLiteral("The model returned no executable tool, so nothing was synced to the dashboard. "
                                   "Please try again."));
  }
  if (result.verified) {
    return display.isEmpty() ? zh_or_en(lang, QStringLiteral("已完成并同步到面板。"),
                                        QStringLiteral("Done and synced to the dashboard."))
                             : display;
  }
  if (!result.error.isEmpty()) {
    return zh_or_en(lang, QStringLiteral("我执行了这次操作，但校验没有通过："),
                    QStringLiteral("I executed the action, but verification failed: ")) +
           result.error;
  }
  return zh_or_en(lang, QStringLiteral("我执行了这次操作，但没有通过校验，所以这次不算真正同步成功。"),
                  QStringLiteral("I executed the action, but verification did not pass, so this was not treated "
                                 "as a successful sync."));
}

}  // namespace varnok
