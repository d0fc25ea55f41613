#pragma once
// The full country resolution of a monitor target: inference from the note and the domain, then
// the host's IPv4 address and two IP-geolocation services asked in turn. Blocking: run only on a
// worker thread.
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace varnok {

inline constexpr const char* kGeo1EnvName = "VARNOK_GEO1_BASE_URL";
inline constexpr const char* kGeo2EnvName = "VARNOK_GEO2_BASE_URL";
inline const QString kGeo1DefaultBaseUrl = QStringLiteral("https://ipapi.co");
inline const QString kGeo2DefaultBaseUrl = QStringLiteral("https://api.ip.sb/geoip");

struct CountryLookupOptions {
  QString service1_base;  // asked at "<base>/{ip}/json/"
  QString service2_base;  // asked at "<base>/{ip}"
  // Set from any thread to stop the lookup: transfers end and no further step starts.
  std::shared_ptr<std::atomic_bool> abort;
  // Host name -> its first IPv4 address in dotted decimal; empty: the system resolver.
  std::function<std::optional<QString>(const QString& host)> resolve_ipv4;
};

// The services' addresses from the environment (their HTTPS defaults otherwise), no abort flag,
// the system resolver.
CountryLookupOptions country_lookup_options();

// False for an address that is private, loopback, link-local, multicast, documentation or
// otherwise reserved, and for any text that is no IP address; an IPv6 zone suffix is ignored.
bool is_global_ip_address(const QString& ip);

// The first IPv4 address of a host name from the system resolver; nothing when it does not
// resolve or when `abort` is set while waiting.
std::optional<QString> resolve_host_ipv4(const QString& host, const std::shared_ptr<std::atomic_bool>& abort);

// The target's country code, or empty: inference first (no network), then a global address (the
// literal target without its zone, or the resolved IPv4 address) is looked up at the first
// service and, when that fails or gives no valid code, at the second. A reply that is JSON but
// not an object ends the lookup at once. Throws HttpAbortedError when the abort flag stops it.
QString _resolve_target_country_code(const QString& target, const QString& note_hint = QString(),
                                     const CountryLookupOptions& options = country_lookup_options());

}  // namespace varnok
