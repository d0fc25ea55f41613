#pragma once
// The assistant's road to a language model: provider resolution, request address, headers and
// body for the OpenAI-compatible and gateway-action protocols, reply text, error summaries and
// the blocking chat requests (worker threads only).
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include "core/json_file.h"

namespace varnok {

struct ProviderConfig {
  QString key;
  QString name;
  QString model;
  QString api_key;
  QString base_url;
  bool is_openrouter = false;
  QString protocol = QStringLiteral("openai");
  QString action;
  QString reason;
  // The key would travel in clear: plain http to a host that is not loopback. Nothing is sent.
  bool key_in_clear = false;

  // API key, model and address are all there (the action takes no part), and the key may go to
  // that address.
  bool ready() const { return !api_key.isEmpty() && !model.isEmpty() && !base_url.isEmpty() && !key_in_clear; }
  // "name: model", or the name alone.
  QString label() const { return model.isEmpty() ? name : name + QStringLiteral(": ") + model; }
};

// A failed model request, carrying the one text that the chat shows as the reply.
class ProviderError : public std::runtime_error {
 public:
  explicit ProviderError(const QString& text) : std::runtime_error(text.toStdString()), text_(text) {}
  const QString& text() const { return text_; }

 private:
  QString text_;
};

// The OpenRouter service: "https://openrouter.ai" unless VARNOK_OPENROUTER_BASE_URL names another
// https address (or an http one on a loopback host). No trailing "/".
QString openrouter_base_url();
// Host (with its port when one is given) that marks an address as the OpenRouter service.
QString openrouter_host();
// Base address + "/api/v1/chat/completions".
QString OPENROUTER_API_URL();
// Base address + "/api/v1/models".
QString OPENROUTER_MODELS_URL();
// The site address sent as "HTTP-Referer" (VARNOK_OPENROUTER_REFERER_URL overrides it).
QString openrouter_referer_url();

// The provider that `active_key` (or the settings' active provider) names. Never fails.
ProviderConfig resolve_provider_config(const ordered_json& settings,
                                       const std::optional<QString>& active_key = std::nullopt);

// The reason of a provider that refuses to send its key in clear (English, as stored in `reason`).
QString key_in_clear_reason();

// Why the provider cannot be used, for the interface: `reason`, with the key refusal in Chinese
// for "zh". Empty when nothing is wrong.
QString provider_reason_text(const ProviderConfig& provider, const QString& lang);

// The address a chat request is posted to.
QString _provider_request_url(const ProviderConfig& provider);

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// Authorization, Content-Type, and the attribution headers for the OpenRouter service.
HttpHeaders _build_chat_headers(const QString& api_key, const QString& base_url);

// One chat message {"role", "content"}.
ordered_json chat_message(const QString& role, const QString& content);

// The request body; keys in protocol order, the token limit last and only when given.
ordered_json _provider_payload(const ProviderConfig& provider, const ordered_json& messages, bool stream,
                               std::optional<int> max_tokens = std::nullopt);

// The body as sent: UTF-8 JSON with every non-ASCII character as a \u escape.
QByteArray provider_body_bytes(const ordered_json& payload);

// The reply text (trimmed) and the usage object of a non-streamed reply. Throws ProviderError.
std::pair<QString, ordered_json> _extract_chat_text(const ordered_json& body);

// One line of text for an error body; never empty.
QString _summarize_provider_error(const QString& raw);

// Bytes as text, every invalid UTF-8 sequence replaced by U+FFFD.
QString decode_utf8_lossy(const QByteArray& bytes);

// The text an error answer is summarised from: its body, or its status line when the body could
// not be read.
struct HttpClientResponse;
QString error_body_text(const HttpClientResponse& response);

// The text for a redirect answer, which is never followed (a key must not reach another origin).
QString provider_redirect_text(long status);

// Set from any thread to stop a request; see HttpClientRequest::abort.
using ProviderAbortFlag = std::shared_ptr<std::atomic_bool>;

// Blocking chat requests; `timeout_s` bounds the connection and every wait for data.
// Return the trimmed reply text and the usage object; throw ProviderError, or HttpAbortedError
// once `abort` is set.
std::pair<QString, ordered_json> request_chat_completion_once(const ProviderConfig& provider,
                                                              const QString& system_prompt,
                                                              const QString& user_prompt, int timeout_s = 240,
                                                              std::optional<int> max_tokens = std::nullopt,
                                                              const ProviderAbortFlag& abort = nullptr);
std::pair<QString, ordered_json> request_chat_messages_once(const ProviderConfig& provider,
                                                            const ordered_json& messages, int timeout_s = 240,
                                                            std::optional<int> max_tokens = std::nullopt,
                                                            const ProviderAbortFlag& abort = nullptr);

// The intent of a chat prompt as one of the five intent names, asked of the provider in one short
// request (12 tokens, 30 s). Any failure gives "general" (a stop through `abort` too); never throws.
QString _classify_intent_with_model(const ProviderConfig& provider, const QString& prompt, const QString& lang,
                                    const ProviderAbortFlag& abort = nullptr);

}  // namespace varnok
