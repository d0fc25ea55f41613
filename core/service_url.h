#pragma once
// Addresses of outside services: a compiled HTTPS default that an environment variable may
// replace (tests and self-hosted mirrors point them elsewhere).
#include <QString>
#include <optional>

namespace varnok {

// The override as given (trimmed) when it is an absolute https:// address with a host, or an
// http:// address whose host is loopback (127.0.0.1, ::1, localhost); nothing otherwise.
std::optional<QString> accepted_service_url(const QString& text);

// The value of `env_name` when accepted_service_url takes it, else `https_default`.
QString service_url(const char* env_name, const QString& https_default);

}  // namespace varnok
