#include "assistant/dashboard_ai_workers.h"

#include <QSet>
#include <functional>

#include "assistant/ai_tools.h"
#include "assistant/dashboard_ai_text.h"
#include "core/lenient_json.h"
#include "core/text_util.h"
#include "platform/http_client.h"

namespace varnok {

namespace {

constexpr int kConnectionTestTimeoutS = 30;
constexpr int kConnectionTestMaxTokens = 12;
constexpr int kCatalogueTimeoutS = 30;

// The one text of any failure that reached a worker's run(); a stop asked for at quit has none.
template <typename Fn>
void run_reporting(const AssistantWorker& worker, Fn&& body, const std::function<void(const QString&)>& fail) {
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
  if (!worker.abort_requested()) fail(error);
}

}  // namespace

ConnectionTestThread::ConnectionTestThread(ProviderConfig provider, QString lang)
    : provider_(std::move(provider)), lang_(std::move(lang)) {}

void ConnectionTestThread::set_targets(QObject* button, QObject* status_label) {
  button_ = button;
  status_label_ = status_label;
}

void ConnectionTestThread::run() {
  run_reporting(
      *this,
      [this] {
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

OpenRouterModelsThread::OpenRouterModelsThread(const QString& api_key) : api_key_(py_strip(api_key)) {}

QStringList parse_model_catalogue(const QByteArray& body) {
  const QByteArray utf8 = decode_utf8_lossy(body).toUtf8();
  const auto parsed = parse_json_lenient(std::string_view(utf8.constData(), std::size_t(utf8.size())));
  if (!parsed) throw ProviderError(QStringLiteral("Model list response is not valid JSON"));
  const ordered_json* data = json_member(*parsed, "data");
  if (data == nullptr || !data->is_array()) throw ProviderError(QStringLiteral("Invalid model list response"));
  QStringList ids;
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
        if (!resp.ok()) throw ProviderError(_summarize_provider_error(decode_utf8_lossy(resp.body)));
        const QStringList ids = parse_model_catalogue(resp.body);
        if (!abort_requested()) emit completed(ids);
      },
      [this](const QString& error) { emit failed(error); });
}

}  // namespace varnok
