#include "core/service_url.h"

#include "core/text_util.h"

#include <QUrl>

namespace varnok {

namespace {
bool is_loopback_host(const QString& host) {
  const QString h = host.toLower();
  return h == QLatin1String("127.0.0.1") || h == QLatin1String("::1") || h == QLatin1String("localhost");
}
}  // namespace

std::optional<QString> accepted_service_url(const QString& text) {
  const QString trimmed = py_strip(text);
  if (trimmed.isEmpty()) return std::nullopt;
  const QUrl url(trimmed, QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("https")) return trimmed;
  if (scheme == QLatin1String("http") && is_loopback_host(url.host())) return trimmed;
  return std::nullopt;
}

QString service_url(const char* env_name, const QString& https_default) {
  return accepted_service_url(qEnvironmentVariable(env_name)).value_or(https_default);
}

}  // namespace varnok
