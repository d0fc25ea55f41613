/*
 * Turns a chat prompt into tool calls by asking a model for a JSON envelope.
 * extract_structured_tools drives the work: a first extraction, a retry under shorter rules, a
 * judge that decides whether a tool was needed, and a last attempt that is given the judge's
 * reason. Each later step runs only while no tool call has come through sanitising, so one prompt
 * costs between one and four model calls. attempt_from reads the extraction replies, while the
 * judge's reply has its own parsing. extraction_answer_text makes the text to show from the
 * finished result. No state is kept between calls.
 */
#include "assistant/ai_tool_extractor.h"

#include "common/bilingual.h"
#include "core/lenient_json.h"
#include "core/text_util.h"

namespace varnok {

namespace {

const QString kSystem = QStringLiteral("system");
const QString kUser = QStringLiteral("user");
const QString kAssistant = QStringLiteral("assistant");

QString strict_json_line(const QString& lang) {
  return is_chinese(lang) ? QStringLiteral("请严格输出 JSON，不要解释。")
                          : QStringLiteral("Return strict JSON only, with no explanation.");
}

QString envelope_shape_line() {
  // Shared by the three extraction prompts, whose replies all go to parse_tool_envelope. The judge
  // asks for a different object and states its own shape.
  return QStringLiteral("Return exactly one JSON object with shape {\"message\":\"...\",\"tools\":[...]}");
}

// The server example's address; documentation range, never a real host.
const QString kExampleAddress = QStringLiteral("203.0.113.10");

// The history goes between the two new messages, so the instructions come first and the latest
// input is the last thing the model reads.
ChatMessages with_system_and_user(const QString& system, const ChatMessages& history, const QString& user) {
  ChatMessages out;
  out.reserve(history.size() + 2);
  out.append({.role = kSystem, .content = system});
  out.append(history);
  out.append({.role = kUser, .content = user});
  return out;
}

// The retry and the judge get this same user message; only their system prompts differ. The final
// retry builds a similar one with the judge's reason in the middle.
QString latest_and_previous(const QString& prompt, const QString& previous_output) {
  return QStringLiteral("Latest user input:\n") + py_strip(prompt) + QStringLiteral("\n\nPrevious extractor output:\n") +
         py_strip(previous_output);
}

// One reply, trimmed, parsed and sanitised.
struct Attempt {
  QString raw;
  ParsedToolEnvelope parsed;
  ToolCalls tools;
};

// The trimmed reply is kept beside the parsed form because it is needed twice more: as the
// "previous output" quoted to later calls, and as a source of message text when the envelope has
// none. `tools` holds the sanitised calls, and callers test that list, not parsed.tools, so a
// reply whose calls were all dropped counts as one without tools.
Attempt attempt_from(const QString& reply, const QString& prompt) {
  Attempt a;
  a.raw = py_strip(reply);
  a.parsed = parse_tool_envelope(a.raw);
  a.tools = sanitize_tool_calls(a.parsed.tools, prompt);
  return a;
}

// Python's truth value of a JSON value.
bool json_truthy(const ordered_json& value) {
  // The model may answer with something other than a JSON boolean, so every type gets a reading: 1
  // is true, while 0, "", [] and null are false. A non-empty string is true whatever it says, so
  // the text "false" counts as true.
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number_integer()) return value.get<std::int64_t>() != 0;
  if (value.is_number_unsigned()) return value.get<std::uint64_t>() != 0;
  if (value.is_number_float()) return value.get<double>() != 0.0;
  if (value.is_string()) return !value.get_ref<const std::string&>().empty();
  if (value.is_array() || value.is_object()) return !value.empty();
  return false;
}

}  // namespace

ChatMessages _recent_history(const ChatMessages& history, int limit) {
  ChatMessages out;
  if (limit <= 0) return out;
  // The limit counts messages before filtering, so the result can be shorter than the limit. With
  // 12 messages and a limit of 10 the walk starts at index 2, and a blank message among those ten
  // is dropped without an older one taking its place. The max with 0 keeps the start valid when
  // the history is shorter than the limit.
  const qsizetype start = std::max<qsizetype>(0, history.size() - limit);
  for (qsizetype i = start; i < history.size(); ++i) {
    const QString role = py_strip(history[i].role);
    const QString content = py_strip(history[i].content);
    // Roles must match exactly, in lower case. Stored system messages are dropped, which leaves
    // the one added by with_system_and_user as the only system message in the request.
    if ((role == kUser || role == kAssistant) && !content.isEmpty()) out.append({.role = role, .content = content});
  }
  return out;
}

QString _structured_tool_system_prompt(const QString& lang, const QList<SubscriptionItem>& items,
                                       const PromptContext& ctx) {
  // The date is a placeholder, so the example does not go stale. The rules in the same prompt ask
  // for a real date as YYYY-MM-DD, and the context lines further down supply the current day.
  const QString schedule_line = QStringLiteral(
      "{\"tool\":\"add_schedule_event\",\"date\":\"<tomorrow>\",\"note\":\"上班\",\"color\":\"#fbbf24\"}");
  // This is the expected answer to the sample input further down with the same address and "一年22":
  // amount 22, cycle yearly, currency CNY because none was named, provider empty, and the address
  // used as both name and target. It has to agree with the add_server rules in the prompt, or the
  // model gets two conflicting instructions.
  const QString server_tool = QStringLiteral("{\"tool\":\"add_server\",\"name\":\"") + kExampleAddress +
                              QStringLiteral("\",\"provider\":\"\",\"target\":\"") + kExampleAddress +
                              QStringLiteral("\",\"billing_amount\":22,\"billing_cycle\":\"yearly\","
                                             "\"currency\":\"CNY\",\"monitor_enabled\":true}");
  // Opened once, so the schedule and the server summaries below describe the same store. The value
  // is optional and is passed on to both as it is.
  const std::optional<DashboardDataManager> store = open_prompt_store(ctx);
  // Of the prompts here, only this one lists the supported tool names. The two retry prompts spell
  // out just the schedule and server cases, so a new tool has to be added to this list for the
  // model to learn of it.
  const QStringList lines{
      is_chinese(lang) ? QStringLiteral("请用简体中文工作。") : QStringLiteral("Work in concise English."),
      QStringLiteral("You are the structured tool extractor for the Varnok desktop assistant."),
      envelope_shape_line(),
      QStringLiteral("Do not wrap the JSON in markdown fences."),
      QStringLiteral("The message must be a short user-facing summary in the current language."),
      QStringLiteral("If the latest user input is just a confirmation like 加/是/确认/ok/yes, reuse the immediately "
                     "previous assistant context and convert it into the pending tool call."),
      QStringLiteral("If the request is informational only, return tools as []."),
      QStringLiteral("Never include chain-of-thought."),
      QStringLiteral("Supported tools:"),
      QStringLiteral("- add / update / cancel / uncancel / delete / settle_income / mark_unsettled"),
      QStringLiteral("- add_server"),
      QStringLiteral("- set_ping_targets / add_ping_target / remove_ping_target"),
      QStringLiteral("- set_mini_rate_currencies / set_mini_rate_amounts"),
      QStringLiteral("- add_schedule_event / update_schedule_event / remove_schedule_event"),
      QStringLiteral("- create_transaction / undo_commit"),
      QStringLiteral("Rules:"),
      QStringLiteral("- add_schedule_event is the default for date+activity input such as 上班/开会/约会/出差."),
      QStringLiteral("- add is only for finance items with a money amount."),
      QStringLiteral("- add_server is for servers/VPS/IP/domain records with billing."),
      QStringLiteral("- Default currency to CNY when missing."),
      QStringLiteral("- Output date as YYYY-MM-DD."),
      QStringLiteral("- Inputs like '明天上班', '下周三上班', '明天下午和客户开会' must create add_schedule_event "
                     "immediately."),
      QStringLiteral("- If the previous conversation already mentioned a concrete day/activity and the user now "
                     "says '加入日程' or similar confirmation, convert that directly into add_schedule_event."),
      QStringLiteral("- For add_server, provider is optional. If provider is missing, leave provider as an empty "
                     "string and set name to the target/IP."),
      QStringLiteral("- For add_server, target is required and must be IP or domain."),
      QStringLiteral("- For schedule colors: work/business=#fbbf24, travel=#4ade80, romance=#f472b6, "
                     "default=#60a5fa."),
      QStringLiteral("Examples:"),
      QStringLiteral("- \"明天上班\" -> {\"message\":\"已为你添加明天的上班日程。\",\"tools\":[") + schedule_line +
          QStringLiteral("]}"),
      QStringLiteral("- assistant: \"已为你添加明天的上班日程。\" user: \"加入日程\" -> "
                     "{\"message\":\"已添加到日程。\",\"tools\":[") +
          schedule_line + QStringLiteral("]}"),
      QStringLiteral("- \"加入服务器") + kExampleAddress +
          QStringLiteral(",一年22\" -> {\"message\":\"已准备添加服务器。\",\"tools\":[") + server_tool +
          QStringLiteral("]}"),
      QStringLiteral("- \"hi\" -> {\"message\":\"你好！我是Varnok助手，有什么可以帮到你？\",\"tools\":[]}"),
      _today_context_line(ctx),
      QStringLiteral("App data dir: ") + ctx.data_dir,
      tag_context_lines(),
      QStringLiteral("Current plan items:"),
      _items_summary(items, lang),
      QStringLiteral("Current schedule events:"),
      _schedule_summary(store),
      QStringLiteral("Current servers:"),
      _servers_summary(store),
  };
  // Each title, such as "Current servers:", has to stay directly above its summary, since position
  // alone tells the model which list it is reading.
  return lines.join(QLatin1Char('\n'));
}

// Takes no items and no context, so the retry works without the current plan, schedule and server
// lists. What it has is these rules, the recent history, the prompt and the earlier output.
QString _retry_extraction_system_prompt(const QString& lang) {
  const QStringList lines{
      strict_json_line(lang),
      envelope_shape_line(),
      QStringLiteral("If the latest user request can map to any supported Varnok tool, you MUST return that tool."),
      QStringLiteral("Do not ask follow-up questions when a reasonable default exists."),
      QStringLiteral("Critical defaults:"),
      QStringLiteral("- For schedule date+activity inputs like 明天上班, return add_schedule_event immediately."),
      QStringLiteral("- For add_server, provider is optional."),
      QStringLiteral("- If server input contains IP/domain + billing amount/cycle but no provider, still return "
                     "add_server with provider=\"\" and name=target."),
      QStringLiteral("- Default missing currency to CNY."),
      QStringLiteral("- Billing words: 一年/年费/yearly -> yearly, 一个月/月费/monthly -> monthly."),
      QStringLiteral("- If execution is truly impossible, return tools as []."),
  };
  return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString _final_retry_system_prompt(const QString& lang) {
  const QStringList lines{
      strict_json_line(lang),
      envelope_shape_line(),
      QStringLiteral("A judge has already determined this request should map to a tool."),
      QStringLiteral("You must produce the most reasonable supported tool using defaults instead of asking more "
                     "questions."),
      QStringLiteral("Supported defaults:"),
      QStringLiteral("- schedule without time -> still create add_schedule_event with inferred date and note."),
      QStringLiteral("- server without provider -> provider=\"\", name=target."),
      QStringLiteral("- omitted currency -> CNY."),
      QStringLiteral("- omitted server billing cycle words like 一年 -> yearly."),
  };
  return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString _tool_requirement_judge_prompt(const QString& lang) {
  // The keys named in this shape, requires_tool and reason, are the ones
  // _judge_if_tool_is_required looks up. Renaming one here without changing it there would lose
  // the verdict.
  const QStringList lines{
      strict_json_line(lang),
      QStringLiteral("Return exactly one JSON object with shape {\"requires_tool\":true|false,\"reason\":\"...\"}"),
      QStringLiteral("requires_tool=true when the latest user input is asking to add/update/delete/schedule/server/"
                     "finance actions that should create a Varnok tool."),
      QStringLiteral("Examples that require tools: 明天上班, 加入服务器") + kExampleAddress +
          QStringLiteral("一年22, 欠债信用卡2000000, 加入日程."),
      QStringLiteral("Examples that do not require tools: hi, 你好, 美元汇率多少, 现在东京几点."),
  };
  return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

ChatMessages _build_extraction_messages(const QString& prompt, const QString& lang,
                                        const QList<SubscriptionItem>& items, const ChatMessages& history,
                                        const PromptContext& ctx) {
  // Ten messages of history here against six in the later calls. The history is what lets a bare
  // "ok" or "加入日程" be tied to the request it confirms.
  return with_system_and_user(_structured_tool_system_prompt(lang, items, ctx), _recent_history(history, 10),
                              py_strip(prompt));
}

ChatMessages _build_retry_extraction_messages(const QString& prompt, const QString& lang,
                                              const ChatMessages& history, const QString& previous_output) {
  return with_system_and_user(_retry_extraction_system_prompt(lang), _recent_history(history, 6),
                              latest_and_previous(prompt, previous_output));
}

ChatMessages _build_final_retry_messages(const QString& prompt, const QString& lang, const ChatMessages& history,
                                         const QString& judge_reason, const QString& previous_output) {
  // The labels tell the model which part is the request, which the judge's view and which its own
  // earlier answer; all three texts are trimmed first.
  const QString user = QStringLiteral("Latest user input:\n") + py_strip(prompt) + QStringLiteral("\n\nJudge reason:\n") +
                       py_strip(judge_reason) + QStringLiteral("\n\nPrevious extractor output:\n") +
                       py_strip(previous_output);
  return with_system_and_user(_final_retry_system_prompt(lang), _recent_history(history, 6), user);
}

ToolJudgeVerdict _judge_if_tool_is_required(const QString& prompt, const QString& lang,
                                            const ChatMessages& history, const QString& previous_output,
                                            const ModelCall& call_model) {
  const ChatMessages messages = with_system_and_user(_tool_requirement_judge_prompt(lang),
                                                     _recent_history(history, 6),
                                                     latest_and_previous(prompt, previous_output));
  QString reply;
  try {
    reply = call_model(messages, 120, 30);
  } catch (...) {
    // A judge call that throws gives a default verdict instead of ending the extraction. The
    // extraction calls have no such guard, so their exceptions reach the caller of
    // extract_structured_tools.
    return {};
  }
  // Bare JSON only: a fenced or prose-wrapped verdict is no verdict.
  const QByteArray utf8 = py_strip(reply).toUtf8();
  // The view only borrows the bytes, so `utf8` has to be a named local that outlives the parse.
  const auto parsed = parse_json_lenient(std::string_view(utf8.constData(), std::size_t(utf8.size())));
  if (!parsed || !parsed->is_object()) return {};
  const ordered_json* requires_tool = json_member(*parsed, "requires_tool");
  // An object without requires_tool means no tool is required, whatever its reason says.
  return {.required = requires_tool != nullptr && json_truthy(*requires_tool),
          .reason = _str(json_member(*parsed, "reason"))};
}

ToolExtractionResult extract_structured_tools(const QString& prompt, const QString& lang,
                                              const QList<SubscriptionItem>& items, const ChatMessages& history,
                                              const ModelCall& call_model, const PromptContext& ctx) {
  // The normal case ends with this call: if it yields a tool, both blocks below are skipped and
  // its message and raw text are returned.
  Attempt current = attempt_from(call_model(_build_extraction_messages(prompt, lang, items, history, ctx), 700, 60),
                                 prompt);
  if (current.tools.isEmpty()) {
    Attempt retry = attempt_from(
        call_model(_build_retry_extraction_messages(prompt, lang, history, current.raw), 400, 45), prompt);
    // A retry without tools is thrown away whole. `current` then still holds the first reply, so
    // the judge and the final retry are shown the first output, and the user gets its message
    // rather than the retry's.
    if (!retry.tools.isEmpty()) current = std::move(retry);
  }
  if (current.tools.isEmpty()) {
    const ToolJudgeVerdict verdict = _judge_if_tool_is_required(prompt, lang, history, current.raw, call_model);
    // A verdict of "not required" ends the search. For a greeting such as "hi" that means three
    // calls, an empty tool list and the first reply's message.
    if (verdict.required) {
      Attempt last = attempt_from(
          call_model(_build_final_retry_messages(prompt, lang, history, verdict.reason, current.raw), 400, 45),
          prompt);
      // The whole attempt is replaced, never the tools alone, so that message, calls and raw text
      // in the result come from the same reply.
      if (!last.tools.isEmpty()) current = std::move(last);
    }
  }
  QString message = py_strip(current.parsed.message);
  // Falls back to the reply's text outside the envelope when the parsed message is blank, which
  // covers a model that answered in plain prose.
  if (message.isEmpty()) message = py_strip(strip_tool_envelope_text(current.raw));
  return {.message = message, .tools = current.tools, .raw_text = current.raw};
}

QString extraction_answer_text(const ToolExtractionResult& result, const QString& /*prompt*/, const QString& lang) {
  // The message is stripped of envelope text as well, since a model can repeat the JSON inside its
  // own message. The raw reply is used only when the message is empty.
  const QString text = py_strip(strip_tool_envelope_text(result.message.isEmpty() ? result.raw_text : result.message));
  // Returns before the guard, so an empty answer stays empty and the caller can tell that there
  // was nothing to show.
  if (text.isEmpty()) return text;
  // The guard's success-claim test alone: with no prompt it makes no count test, so a follow-up
  // question ("Which provider?") stays as it is.
  return guard_tool_completion(QString(), text, result.tools, lang).first;
}

}  // namespace varnok
