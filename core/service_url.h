#pragma once
// Addresses of outside services: a compiled HTTPS default that an environment variable may
// replace (tests and self-hosted mirrors point them elsewhere). The same rule decides where a
// credential may be sent: only over https, or over plain http to this computer.
#include <QString>
#include <optional>

namespace varnok {

// A host that never leaves this computer: "localhost", ::1, or any address of 127.0.0.0/8
// (also IPv4-mapped, and with the brackets of a URL's IPv6 host).
bool is_loopback_host(const QString& host);

// The override as given (trimmed) when it is an absolute https:// address with a host, or an
// http:// address whose host is loopback; nothing otherwise.
std::optional<QString> accepted_service_url(const QString& text);

// Whether a request to `url` may carry a secret (an API key, a token): accepted_service_url's rule.
bool may_carry_secret(const QString& url);

// The value of `env_name` when accepted_service_url takes it, else `https_default`.
QString service_url(const char* env_name, const QString& https_default);

}  // namespace varnok
