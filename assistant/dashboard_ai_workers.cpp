/*
 * Runs the assistant's network work on worker threads and reports it through signals. A chat turn
 * first asks the model for tool calls, and only when that gives neither tools nor answer text does
 * it route the prompt, build the message list and stream a reply through SseChatStream. The
 * connection test and the catalogue fetch are one call each. Failures travel as exceptions up to
 * run_reporting, the one place that leads to a failed signal, so code further down throws instead
 * of emitting. The abort flag goes into the requests and is checked again between steps, since a
 * stop can arrive while a step runs.
 */
#include "assistant/dashboard_ai_workers.h"

#include <QSet>
#include <QVariantList>
#include <functional>

#include "assistant/ai_context.h"
#include "assistant/ai_prompts.h"
#include "assistant/ai_tool_extractor.h"
#include "assistant/ai_tools.h"
#include "assistant/dashboard_ai_text.h"
#include "assistant/sse_chat_stream.h"
#include "core/lenient_json.h"
#include "core/text_util.h"
#include "platform/http_client.h"

namespace varnok {

namespace {

constexpr int kConnectionTestTimeoutS = 30;
constexpr int kConnectionTestMaxTokens = 12;
constexpr int kCatalogueTimeoutS = 30;
// Set as both the connect and the idle limit of a stream; no limit on the whole reply is set here.
constexpr int kStreamTimeoutS = 240;

// The one text of any failure that reached a worker's run(); a stop asked for at quit has none.
template <typename Fn>
void run_reporting(const AssistantWorker& worker, Fn&& body, const std::function<void(const QString&)>& fail) {
  // No exception may leave a thread's run(), as that would end the program, so the last handler
  // takes whatever is left. Handlers are tried in order, which is why the specific types stand
  // before std::exception.
  QString error;
  try {
    body();
    return;
  } catch (const HttpAbortedError&) {
    return;
  } catch (const ProviderError& e) {
    error = e.text();
  } catch (const std::exception& e) {
    error = QString::fromUtf8(e.what());
  } catch (...) {
    error = QStringLiteral("Unknown error");
  }
  // An error raised after a stop was requested is dropped, whatever its type.
  if (!worker.abort_requested()) fail(error);
}

}  // namespace

QByteArray stream_request_body(const ProviderConfig& provider, const ChatMessages& messages) {
  ordered_json payload = _provider_payload(provider, chat_messages_json(messages), true);
  // In the OpenAI format the usage then comes in an event of its own with empty choices;
  // SseChatStream::feed reads usage before it looks at choices for that reason.
  if (provider.is_openrouter) payload["stream_options"] = ordered_json{{"include_usage", true}};
  return provider_body_bytes(payload);
}

// Recurses through objects and arrays. Null, and any other type without a case, becomes an invalid
// QVariant. The parser stores 42 as unsigned and -1 as signed, so the two arrive as qulonglong and
// qlonglong.
QVariant json_to_variant(const ordered_json& value) {
  switch (value.type()) {
    case ordered_json::value_t::object: {
      QVariantMap map;
      // QVariantMap sorts by key, so the member order of the JSON is lost here.
      for (auto it = value.begin(); it != value.end(); ++it) map.insert(QString::fromStdString(it.key()), json_to_variant(*it));
      return map;
    }
    case ordered_json::value_t::array: {
      QVariantList list;
      for (const auto& element : value) list.append(json_to_variant(element));
      return list;
    }
    case ordered_json::value_t::string: return QString::fromStdString(value.get<std::string>());
    case ordered_json::value_t::boolean: return value.get<bool>();
    case ordered_json::value_t::number_integer: return qlonglong(value.get<std::int64_t>());
    case ordered_json::value_t::number_unsigned: return qulonglong(value.get<std::uint64_t>());
    case ordered_json::value_t::number_float: return value.get<double>();
    default: return QVariant();
  }
}

OpenRouterStreamThread::OpenRouterStreamThread(ProviderConfig provider, QString prompt, QString lang,
                                               ChatMessages history, QList<SubscriptionItem> items)
    : provider_(std::move(provider)),
      prompt_(std::move(prompt)),
      lang_(std::move(lang)),
      history_(std::move(history)),
      items_(std::move(items)) {}

void OpenRouterStreamThread::run() {
  run_reporting(*this, [this] { run_turn(); }, [this](const QString& error) { emit failed(error); });
}

void OpenRouterStreamThread::emit_completed(const QString& text, const ordered_json& usage, const QString& intent,
                                            bool requires_tools) {
  if (abort_requested()) return;
  // Anything but an object is replaced by an empty one, so the conversion yields a map and toMap()
  // has something to return.
  emit completed(text, json_to_variant(usage.is_object() ? usage : ordered_json::object()).toMap(), intent,
                 requires_tools);
}

// Leaves by one of three ways: tool calls found, answer text found, or a streamed reply. The first
// two complete with empty usage and without any delta, so a receiver must take the text from
// completed itself.
void OpenRouterStreamThread::run_turn() {
  // Runs synchronously on this thread. Only the first part of the result is passed on; the rest is
  // dropped.
  const ModelCall call_model = [this](const ChatMessages& messages, int max_tokens, int timeout_s) {
    return request_chat_messages_once(provider_, chat_messages_json(messages), timeout_s, max_tokens, abort_flag())
        .first;
  };
  const ToolExtractionResult extraction =
      extract_structured_tools(prompt_, lang_, items_, history_, call_model, current_prompt_context());
  if (abort_requested()) return;
  if (!extraction.tools.isEmpty()) {
    // The signal has no field for the tools, so the raw text is what the receiver gets along with
    // requires_tools set to true.
    emit_completed(extraction.raw_text, ordered_json::object(), QStringLiteral("finance_action"), true);
    return;
  }
  const QString answer = extraction_answer_text(extraction, prompt_, lang_);
  if (!answer.isEmpty()) {
    emit_completed(answer, ordered_json::object(), QStringLiteral("general"), false);
    return;
  }

  const IntentClassifier classifier = [this](const QString& prompt) {
    return _classify_intent_with_model(provider_, prompt, lang_, abort_flag());
  };
  const AgentRoute route = route_agent_prompt(prompt_, lang_, history_, classifier);
  if (abort_requested()) return;
  const ChatMessages messages = build_messages(prompt_, route, lang_, items_, history_, current_prompt_context());
  if (abort_requested()) return;
  stream_reply(messages, route);
}

void OpenRouterStreamThread::stream_reply(const ChatMessages& messages, const AgentRoute& route) {
  // Thrown before the headers are built, so the key does not enter this request.
  if (provider_.key_in_clear) throw ProviderError(provider_reason_text(provider_, lang_));
  HttpClientRequest req;
  req.method = "POST";
  req.url = _provider_request_url(provider_);
  req.headers = _build_chat_headers(provider_.api_key, provider_.base_url);
  req.body = stream_request_body(provider_, messages);
  req.connect_timeout_s = kStreamTimeoutS;
  req.idle_timeout_s = kStreamTimeoutS;
  req.abort = abort_flag();

  SseChatStream reader;
  QString stream_failure;
  // The callback runs for each line, and returning false stops the reading. A stream failure is
  // stored instead of thrown, so that the HTTP status can be judged first.
  const HttpClientResponse resp = http_fetch_lines(req, [&](const QByteArray& line) {
    if (abort_requested()) return false;
    const SseLineResult r = reader.feed(line);
    switch (r.kind) {
      case SseLineResult::kChunk: emit delta(r.text); return true;
      case SseLineResult::kFailure: stream_failure = r.text; return false;
      case SseLineResult::kEnd: return false;
      case SseLineResult::kNothing: return true;
    }
    return true;
  });
  // The order of these checks decides which error is shown: a stop silences everything, then a
  // redirect (302), then another bad status (404), then a failure inside the stream, and only then
  // the reader's own verdict. A kFailure line fails the turn even if chunks were already shown.
  if (abort_requested()) return;
  if (resp.status >= 300 && resp.status < 400) throw ProviderError(provider_redirect_text(resp.status));
  if (!resp.ok()) throw ProviderError(_summarize_provider_error(error_body_text(resp)));
  if (!stream_failure.isEmpty()) throw ProviderError(stream_failure);
  const SseStreamOutcome end = reader.finish();
  if (end.failed) throw ProviderError(end.text);
  // Set when the provider sent a plain JSON body; it must go out before completed, like the chunks
  // of a real stream.
  if (!end.late_delta.isEmpty()) emit delta(end.late_delta);
  emit_completed(end.text, end.usage, route.intent, route.requires_tools);
}

ConnectionTestThread::ConnectionTestThread(ProviderConfig provider, QString lang)
    : provider_(std::move(provider)), lang_(std::move(lang)) {}

void ConnectionTestThread::set_targets(QObject* button, QObject* status_label) {
  // Held as QPointer, so each reads back as null once its widget is destroyed, for example when
  // the settings page closes during the test.
  button_ = button;
  status_label_ = status_label;
}

void ConnectionTestThread::run() {
  run_reporting(
      *this,
      [this] {
        // The reply is not looked at; a failure shows itself only as an exception, which skips the
        // success signal.
        request_chat_completion_once(provider_, QStringLiteral("Reply with one short confirmation sentence only."),
                                     QStringLiteral("Health check"), kConnectionTestTimeoutS,
                                     kConnectionTestMaxTokens, abort_flag());
        // Any reply, an empty one too, means the provider answers.
        const QString text = _tr(lang_, provider_.name + QStringLiteral(" 连接成功"),
                                 provider_.name + QStringLiteral(" connected"));
        if (!abort_requested()) emit succeeded(text);
      },
      [this](const QString& error) { emit failed(error); });
}

// Surrounding whitespace, as from a pasted key, would otherwise end up in the request headers.
OpenRouterModelsThread::OpenRouterModelsThread(const QString& api_key) : api_key_(py_strip(api_key)) {}

QStringList parse_model_catalogue(const QByteArray& body) {
  // Decoding and encoding again replaces invalid bytes, so one bad byte in a name does not spoil
  // the whole catalogue. The buffer must outlive the view passed to the parser.
  const QByteArray utf8 = decode_utf8_lossy(body).toUtf8();
  const auto parsed = parse_json_lenient(std::string_view(utf8.constData(), std::size_t(utf8.size())));
  if (!parsed) throw ProviderError(QStringLiteral("Model list response is not valid JSON"));
  const ordered_json* data = json_member(*parsed, "data");
  if (data == nullptr || !data->is_array()) throw ProviderError(QStringLiteral("Invalid model list response"));
  QStringList ids;
  // Entries that are no object or have an empty id are skipped, not treated as errors: ids "a",
  // "b", "a", "" give "a", "b". An empty data array gives an empty list, while a missing one
  // throws above.
  QSet<QString> seen;
  for (const ordered_json& element : *data) {
    if (!element.is_object()) continue;
    const QString id = _str(json_member(element, "id"));
    if (id.isEmpty() || seen.contains(id)) continue;
    seen.insert(id);
    ids.append(id);
  }
  return ids;
}

void OpenRouterModelsThread::run() {
  run_reporting(
      *this,
      [this] {
        HttpClientRequest req;
        req.url = OPENROUTER_MODELS_URL();
        req.headers = _build_chat_headers(api_key_, OPENROUTER_API_URL());
        req.connect_timeout_s = kCatalogueTimeoutS;
        req.idle_timeout_s = kCatalogueTimeoutS;
        req.abort = abort_flag();
        const HttpClientResponse resp = http_fetch(req);
        if (resp.status >= 300 && resp.status < 400) throw ProviderError(provider_redirect_text(resp.status));
        if (!resp.ok()) throw ProviderError(_summarize_provider_error(error_body_text(resp)));
        const QStringList ids = parse_model_catalogue(resp.body);
        if (!abort_requested()) emit completed(ids);
      },
      [this](const QString& error) { emit failed(error); });
}

}  // namespace varnok
