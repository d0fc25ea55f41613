/*
 * Decides which service addresses are accepted and picks between an environment override and its
 * default. accepted_service_url holds the rule: it parses the text, then looks at the scheme and,
 * for http, at the host through is_loopback_host. The other URL functions defer to it.
 */
#include "core/service_url.h"

#include <QStringList>
#include <QUrl>

#include "core/text_util.h"

namespace varnok {

namespace {

// A dotted-quad IPv4 address (the form QUrl writes every IPv4 host in) inside 127.0.0.0/8.
bool is_loopback_ipv4(const QString& host) {
  const QStringList parts = host.split(QLatin1Char('.'));
  if (parts.size() != 4) return false;
  for (const QString& part : parts) {
    bool ok = false;
    const int value = part.toInt(&ok, 10);
    if (!ok || part.isEmpty() || part.size() > 3 || value < 0 || value > 255) return false;
    // toInt also takes a sign, so "+1" would pass the range check without this digit test.
    for (const QChar c : part) {
      if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    }
  }
  return parts[0].toInt() == 127;
}

}  // namespace

bool is_loopback_host(const QString& host) {
  QString h = host.toLower();
  if (h.startsWith(QLatin1Char('[')) && h.endsWith(QLatin1Char(']'))) h = h.mid(1, h.size() - 2);
  if (h == QLatin1String("localhost") || h == QLatin1String("::1")) return true;
  if (h.startsWith(QLatin1String("::ffff:"))) return is_loopback_ipv4(h.mid(7));
  return is_loopback_ipv4(h);
}

std::optional<QString> accepted_service_url(const QString& text) {
  const QString trimmed = py_strip(text);
  if (trimmed.isEmpty()) return std::nullopt;
  const QUrl url(trimmed, QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
  const QString scheme = url.scheme().toLower();
  // Returns the caller's trimmed spelling, not the text QUrl would rebuild.
  if (scheme == QLatin1String("https")) return trimmed;
  if (scheme == QLatin1String("http") && is_loopback_host(url.host())) return trimmed;
  return std::nullopt;
}

bool may_carry_secret(const QString& url) { return accepted_service_url(url).has_value(); }

QString service_url(const char* env_name, const QString& https_default) {
  // An unset variable reads as an empty text, which is refused and so gives the default.
  return accepted_service_url(qEnvironmentVariable(env_name)).value_or(https_default);
}

}  // namespace varnok
