/*
 * Turns stored settings into a ProviderConfig and carries out blocking chat requests with it.
 * resolve_provider_config picks the provider and records why it cannot be used, without throwing.
 * Both public request functions end in post_chat, which assembles address, headers and body, sends
 * them, checks the status and hands the parsed reply to _extract_chat_text. Failures on that path
 * become ProviderError with a displayable text, while an abort travels as its own exception.
 * _classify_intent_with_model sits on top and swallows both. No mutable state is shared between
 * calls.
 */
#include "assistant/dashboard_ai_provider.h"

#include <QStringDecoder>
#include <QUrl>

#include "assistant/ai_tools.h"
#include "assistant/dashboard_ai_settings.h"
#include "common/bilingual.h"
#include "common/constants.h"
#include "core/lenient_json.h"
#include "core/service_url.h"
#include "core/text_util.h"
#include "platform/http_client.h"

namespace varnok {

namespace {

QString setting_text(const ordered_json& obj, const char* key) { return _str(json_member(obj, key)); }

// Removes every slash at the end, not just one, so that appending a path that starts with "/"
// gives exactly one slash at the join.
QString without_trailing_slashes(QString url) {
  while (url.endsWith(QLatin1Char('/'))) url.chop(1);
  return url;
}

std::pair<QString, ordered_json> post_chat(const ProviderConfig& provider, const ordered_json& messages,
                                           int timeout_s, std::optional<int> max_tokens,
                                           const ProviderAbortFlag& abort) {
  HttpClientRequest req;
  req.method = "POST";
  req.url = _provider_request_url(provider);
  req.headers = _build_chat_headers(provider.api_key, provider.base_url);
  req.body = provider_body_bytes(_provider_payload(provider, messages, false, max_tokens));
  // The same value limits connecting and each silent gap, not the whole request, so a reply that
  // keeps trickling in can take longer than timeout_s.
  req.connect_timeout_s = timeout_s;
  req.idle_timeout_s = timeout_s;
  req.abort = abort;

  // This check stands before http_fetch because callers can get here without asking ready(). The
  // request built above already holds the key, but it has not left the process yet.
  if (provider.key_in_clear) throw ProviderError(key_in_clear_reason());
  HttpClientResponse resp;
  try {
    resp = http_fetch(req);
  } catch (const HttpAbortedError&) {
    throw;  // the caller asked for the stop; it is no provider failure
  } catch (const HttpTransportError& e) {
    throw ProviderError(QString::fromUtf8(e.what()));
  }
  // Redirects are handled before the general failure branch so that the user reads why the request
  // stopped, not a summary of the redirect's body.
  if (resp.status >= 300 && resp.status < 400) throw ProviderError(provider_redirect_text(resp.status));
  if (!resp.ok()) throw ProviderError(_summarize_provider_error(error_body_text(resp)));
  // Decoding and encoding again replaces broken byte sequences, so the parser gets valid UTF-8
  // whatever the server sent. `utf8` must stay alive during the parse, because the string_view
  // only points into it.
  const QByteArray utf8 = decode_utf8_lossy(resp.body).toUtf8();
  const auto body = parse_json_lenient(std::string_view(utf8.constData(), std::size_t(utf8.size())));
  if (!body) throw ProviderError(QStringLiteral("Provider response is not valid JSON"));
  return _extract_chat_text(*body);
}

}  // namespace

QString openrouter_base_url() {
  return without_trailing_slashes(service_url("VARNOK_OPENROUTER_BASE_URL", QStringLiteral("https://openrouter.ai")));
}

QString openrouter_host() {
  const QUrl url(openrouter_base_url());
  // QUrl::port() is -1 when the address names no port. A base address on localhost with port 8080
  // gives "localhost:8080", and one without a port gives the bare host.
  return url.port() < 0 ? url.host() : url.host() + QLatin1Char(':') + QString::number(url.port());
}

QString OPENROUTER_API_URL() { return openrouter_base_url() + QStringLiteral("/api/v1/chat/completions"); }

QString OPENROUTER_MODELS_URL() { return openrouter_base_url() + QStringLiteral("/api/v1/models"); }

QString openrouter_referer_url() {
  return service_url("VARNOK_OPENROUTER_REFERER_URL", OFFICIAL_WEBSITE_URL);
}

// Always returns a config: problems are reported in `reason`, and a name that matches nothing
// still comes back as key and name, so the interface has something to show.
ProviderConfig resolve_provider_config(const ordered_json& raw_settings, const std::optional<QString>& active_key) {
  // The chat sessions play no part in the provider, and can hold thousands of messages.
  ordered_json provider_part = ordered_json::object();
  if (raw_settings.is_object()) {
    for (auto it = raw_settings.begin(); it != raw_settings.end(); ++it)
      if (it.key() != "sessions") provider_part[it.key()] = it.value();
  } else {
    provider_part = raw_settings;
  }
  const ordered_json settings = _normalize_settings(std::move(provider_part));
  // An empty active_key falls back to the settings, but one made of blanks does not: it is chosen
  // here, trimmed to nothing and then replaced by "openrouter".
  QString key = active_key && !active_key->isEmpty() ? *active_key : setting_text(settings, "active_provider");
  key = py_strip(key);
  if (key.isEmpty()) key = QStringLiteral("openrouter");

  ProviderConfig cfg;
  // This name is tested before the custom list, so "openrouter" always means the built-in service
  // and a custom provider cannot take it over.
  if (key == QLatin1String("openrouter")) {
    cfg.key = key;
    cfg.name = QStringLiteral("OpenRouter");
    cfg.model = setting_text(settings, "openrouter_model");
    if (cfg.model.isEmpty()) cfg.model = QString::fromUtf8(DEFAULT_OPENROUTER_MODEL);
    cfg.api_key = setting_text(settings, "openrouter_api_key");
    cfg.base_url = OPENROUTER_API_URL();
    cfg.is_openrouter = true;
    if (cfg.api_key.isEmpty()) cfg.reason = QStringLiteral("OpenRouter API Key is missing.");
    return cfg;
  }

  const ordered_json* providers = json_member(settings, "custom_providers");
  if (providers != nullptr && providers->is_array()) {
    for (const auto& p : *providers) {
      // Names are compared exactly, including case, and the first match returns. A later provider
      // with the same name is not reached.
      if (setting_text(p, "name") != key) continue;
      cfg.key = key;
      cfg.name = setting_text(p, "name");
      cfg.api_key = setting_text(p, "api_key");
      cfg.model = setting_text(p, "model");
      cfg.base_url = setting_text(p, "base_url");
      cfg.action = setting_text(p, "action");
      cfg.protocol = setting_text(p, "protocol");
      // The protocol has to be settled before the clear-key test below, since
      // _provider_request_url chooses the address by it and the test must judge the address that
      // will really be posted to.
      if (cfg.protocol.isEmpty()) cfg.protocol = QStringLiteral("openai");
      QStringList missing;
      if (cfg.base_url.isEmpty()) missing << QStringLiteral("API URL");
      if (cfg.api_key.isEmpty()) missing << QStringLiteral("API Key");
      if (cfg.model.isEmpty()) missing << QStringLiteral("Model");
      if (cfg.protocol == QLatin1String("gateway_action") && cfg.action.isEmpty()) missing << QStringLiteral("Action");
      // A key goes only over https or to loopback; a plain-http provider elsewhere must have none.
      cfg.key_in_clear =
          !cfg.api_key.isEmpty() && !cfg.base_url.isEmpty() && !may_carry_secret(_provider_request_url(cfg));
      // Missing fields are named first and together: without key and model the reason is "Missing
      // API Key / Model." When only the model is missing and the key would travel in clear, the
      // reason names the model, but key_in_clear is still set and still blocks the request.
      if (!missing.isEmpty()) {
        cfg.reason = QStringLiteral("Missing ") + missing.join(QStringLiteral(" / ")) + '.';
      } else if (cfg.key_in_clear) {
        cfg.reason = key_in_clear_reason();
      }
      cfg.is_openrouter = cfg.base_url.contains(openrouter_host());
      return cfg;
    }
  }

  // Address, key and model stay empty here, so ready() is false for an unknown provider.
  cfg.key = key;
  cfg.name = key;
  cfg.reason = QStringLiteral("Provider not found.");
  return cfg;
}

QString key_in_clear_reason() {
  return QStringLiteral(
      "The API key is sent only over https, or over http to this computer (loopback); "
      "use an https address or leave the key empty.");
}

QString provider_reason_text(const ProviderConfig& provider, const QString& lang) {
  // The reason is compared as well as the flag, because a provider with key_in_clear set may carry
  // a "Missing ..." reason instead. Such other reasons are returned in English for every language.
  if (provider.key_in_clear && provider.reason == key_in_clear_reason() && is_chinese(lang))
    return QStringLiteral(
        "API Key 只通过 https 发送，或通过 http 发往本机（回环地址）；请改用 https 地址，或把 API Key 留空。");
  return provider.reason;
}

// For the non-gateway protocols, a base ending in "/v1/" becomes "/v1/chat/completions", while one
// ending in "/v1/responses/" only loses its last slash. A gateway address is used without any
// added path.
QString _provider_request_url(const ProviderConfig& provider) {
  const QString base = without_trailing_slashes(py_strip(provider.base_url));
  if (provider.protocol == QLatin1String("gateway_action")) return base;
  if (base.endsWith(QLatin1String("/chat/completions")) || base.endsWith(QLatin1String("/responses"))) return base;
  return base + QStringLiteral("/chat/completions");
}

HttpHeaders _build_chat_headers(const QString& api_key, const QString& base_url) {
  HttpHeaders headers;
  headers.append(qMakePair(QByteArray("Authorization"), "Bearer " + api_key.toUtf8()));
  headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
  if (base_url.contains(openrouter_host())) {
    headers.append(qMakePair(QByteArray("HTTP-Referer"), openrouter_referer_url().toUtf8()));
    headers.append(qMakePair(QByteArray("X-Title"), QByteArray("Varnok")));
  }
  return headers;
}

ordered_json chat_message(const QString& role, const QString& content) {
  ordered_json m = ordered_json::object();
  m["role"] = role.toStdString();
  m["content"] = content.toStdString();
  return m;
}

ordered_json _provider_payload(const ProviderConfig& provider, const ordered_json& messages, bool stream,
                               std::optional<int> max_tokens) {
  ordered_json body = ordered_json::object();
  // Anything but an array is sent as an empty list, so the messages field has the same JSON type
  // in every request.
  const ordered_json list = messages.is_array() ? messages : ordered_json::array();
  // The two protocols differ in the spelling of their keys as well as in the extra Action field.
  // ordered_json keeps insertion order, so the order of these assignments is the order on the
  // wire.
  if (provider.protocol == QLatin1String("gateway_action")) {
    body["Action"] = provider.action.toStdString();
    body["Model"] = provider.model.toStdString();
    body["Stream"] = stream;
    body["Messages"] = list;
    if (max_tokens) body["MaxTokens"] = *max_tokens;
  } else {
    body["model"] = provider.model.toStdString();
    body["stream"] = stream;
    body["messages"] = list;
    if (max_tokens) body["max_tokens"] = *max_tokens;
  }
  return body;
}

QByteArray provider_body_bytes(const ordered_json& payload) {
  // The replace handler puts U+FFFD in place of invalid UTF-8 inside strings; with the library's
  // default handler, dump() would throw on such text. The indent of -1 gives compact output on one
  // line.
  return QByteArray::fromStdString(payload.dump(-1, ' ', true, ordered_json::error_handler_t::replace));
}

std::pair<QString, ordered_json> _extract_chat_text(const ordered_json& body) {
  if (!body.is_object()) throw ProviderError(QStringLiteral("Provider response is not a JSON object"));
  const ordered_json* usage = json_member(body, "usage");
  // Usage is optional: when it is absent or not an object, callers get an empty object and need no
  // null check.
  ordered_json usage_out = usage != nullptr && usage->is_object() ? *usage : ordered_json::object();
  const ordered_json* choices = json_member(body, "choices");
  if (choices == nullptr || !choices->is_array() || choices->empty())
    throw ProviderError(QStringLiteral("Provider returned no choices"));
  // Only the first choice is read; further ones are ignored.
  const ordered_json& first = (*choices)[0];
  if (!first.is_object()) throw ProviderError(QStringLiteral("Provider response choice is not a JSON object"));
  const ordered_json* message = json_member(first, "message");
  const ordered_json* content = message != nullptr ? json_member(*message, "content") : nullptr;
  if (content != nullptr && content->is_string()) {
    // An empty string counts as a valid reply and is returned as such. Only content that is absent
    // or of another type reaches the throw at the end.
    return {py_strip(QString::fromStdString(content->get<std::string>())), usage_out};
  }
  if (content != nullptr && content->is_array()) {
    QString joined;
    // Parts are joined without a separator and trimmed only once at the end, so blanks at part
    // borders survive: "Hello " and "world " give "Hello world". Parts without text are skipped,
    // and if none has text the result is empty, not an error.
    for (const auto& part : *content) {
      const ordered_json* text = json_member(part, "text");
      if (text == nullptr || text->is_null()) continue;
      joined += text->is_string() ? QString::fromStdString(text->get<std::string>()) : _str(text);
    }
    return {py_strip(joined), usage_out};
  }
  throw ProviderError(QStringLiteral("Provider response has no text content"));
}

// Tries the nested message first, then a top-level one, then the raw text. {"error": {"message":
// "Quota"}} gives "Quota" and {"message": "Bad"} gives "Bad", while {"error": "Bad"} has neither
// and is returned whole.
QString _summarize_provider_error(const QString& raw) {
  const QString text = py_strip(raw);
  if (text.isEmpty()) return QStringLiteral("Unknown error");
  const QByteArray utf8 = text.toUtf8();
  const auto parsed = parse_json_lenient(std::string_view(utf8.constData(), std::size_t(utf8.size())));
  if (!parsed || !parsed->is_object()) return text;
  const ordered_json* error = json_member(*parsed, "error");
  if (error != nullptr && error->is_object()) {
    const QString message = _str(json_member(*error, "message"));
    if (!message.isEmpty()) return message;
  }
  const QString top = _str(json_member(*parsed, "message"));
  return top.isEmpty() ? text : top;
}

QString decode_utf8_lossy(const QByteArray& bytes) { return QString::fromUtf8(bytes); }

QString error_body_text(const HttpClientResponse& response) {
  // A body that was cut short is not used, since half a JSON text would fail to parse and be shown
  // to the user as it stands.
  return response.body_complete ? decode_utf8_lossy(response.body) : http_status_text(response);
}

QString provider_redirect_text(long status) {
  return QStringLiteral("The provider answered with a redirect (HTTP %1), which is not followed.").arg(status);
}

std::pair<QString, ordered_json> request_chat_completion_once(const ProviderConfig& provider,
                                                              const QString& system_prompt,
                                                              const QString& user_prompt, int timeout_s,
                                                              std::optional<int> max_tokens,
                                                              const ProviderAbortFlag& abort) {
  // The system message goes in first and the user's second; post_chat passes the array on in this
  // order.
  ordered_json messages = ordered_json::array();
  messages.push_back(chat_message(QStringLiteral("system"), system_prompt));
  messages.push_back(chat_message(QStringLiteral("user"), user_prompt));
  return post_chat(provider, messages, timeout_s, max_tokens, abort);
}

std::pair<QString, ordered_json> request_chat_messages_once(const ProviderConfig& provider,
                                                            const ordered_json& messages, int timeout_s,
                                                            std::optional<int> max_tokens,
                                                            const ProviderAbortFlag& abort) {
  return post_chat(provider, messages, timeout_s, max_tokens, abort);
}

QString _classify_intent_with_model(const ProviderConfig& provider, const QString& prompt, const QString& lang,
                                    const ProviderAbortFlag& abort) {
  // Only the opening instruction depends on the language. The label list stays the same, because
  // the reply is matched against these English names.
  const QString system =
      (is_chinese(lang) ? QStringLiteral("请只返回一个标签，不要解释。")
                        : QStringLiteral("Return exactly one label and no explanation.")) +
      QStringLiteral(
          "\nClassify the user request into one of these labels only:\n- finance_action\n- fx_question\n"
          "- world_clock_question\n- general\n- mixed\n");
  QString reply;
  try {
    // The usage object is dropped here, so a caller that adds up tokens does not see this request.
    reply = request_chat_completion_once(provider, system, prompt, 30, 12, abort).first;
  } catch (...) {
    // Catching everything also covers the abort exception, so a caller that must notice a stop has
    // to check its own flag after this returns.
    return QStringLiteral("general");
  }
  const QString label = py_strip(reply).toLower();
  // The search is by substring, so quotes or a full stop around the label do no harm. When a reply
  // holds several labels, the order of this list decides: "mixed: finance_action" gives
  // "finance_action".
  for (const char* intent : {"finance_action", "fx_question", "world_clock_question", "general", "mixed"}) {
    if (label.contains(QLatin1String(intent))) return QString::fromLatin1(intent);
  }
  return QStringLiteral("general");
}

}  // namespace varnok
