/*
 * Turns a monitor target into a country code, trying the cheapest source first: inference from
 * text, then DNS, then up to two HTTP requests. An address must pass is_global_ip_address before
 * it is put into a service URL, so a private one ends the lookup without a request. ask_service
 * sorts each reply into a code, a reason to ask the next service, or an end to the lookup. The
 * shared abort flag is read between the network steps and while waiting for DNS, and goes to the
 * HTTP client as well; a stop surfaces as HttpAbortedError, while ordinary failures give an empty
 * string.
 */
#include "dashboard/country_lookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <QStringDecoder>
#include <QUrl>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "core/lenient_json.h"
#include "core/service_url.h"
#include "dashboard/server_targets.h"
#include "dashboard/dashboard_vocabulary.h"
#include "platform/http_client.h"

namespace varnok {

namespace {

constexpr qsizetype kMaxReplyBytes = 64 * 1024;
constexpr int kTimeoutSeconds = 3;
constexpr int kMaxRedirects = 3;

struct Block4 {
  quint32 base;
  int prefix;
};

quint32 v4(int a, int b, int c, int d) { return (quint32(a) << 24) | (quint32(b) << 16) | (quint32(c) << 8) | quint32(d); }

bool in_block(quint32 addr, const Block4& b) {
  const quint32 mask = b.prefix == 0 ? 0 : ~quint32(0) << (32 - b.prefix);
  return (addr & mask) == (b.base & mask);
}

bool is_global_v4(quint32 addr) {
  if (addr == v4(192, 0, 0, 9) || addr == v4(192, 0, 0, 10)) return true;
  static const std::array<Block4, 14> kNonGlobal{{
      {v4(0, 0, 0, 0), 8},      {v4(10, 0, 0, 0), 8},     {v4(127, 0, 0, 0), 8},    {v4(169, 254, 0, 0), 16},
      {v4(172, 16, 0, 0), 12},  {v4(192, 0, 0, 0), 24},   {v4(192, 0, 2, 0), 24},   {v4(192, 168, 0, 0), 16},
      {v4(198, 18, 0, 0), 15},  {v4(198, 51, 100, 0), 24}, {v4(203, 0, 113, 0), 24}, {v4(224, 0, 0, 0), 4},
      {v4(240, 0, 0, 0), 4},    {v4(255, 255, 255, 255), 32},
  }};
  for (const Block4& b : kNonGlobal) {
    if (in_block(addr, b)) return false;
  }
  return true;
}

bool is_global_v6(const unsigned char* a) {
  // Outside 2000::/3 every block is unspecified, loopback, mapped, link-local, unique-local,
  // multicast or reserved by the IETF.
  if ((a[0] & 0xe0) != 0x20) return false;
  if (a[0] == 0x20 && a[1] == 0x01 && a[2] == 0x0d && a[3] == 0xb8) return false;  // 2001:db8::/32
  // Masking with 0xfe ignores the lowest bit of the third byte, which leaves 23 fixed bits: 2001:0
  // to 2001:1ff is rejected and 2001:200 passes.
  if (a[0] == 0x20 && a[1] == 0x01 && (a[2] & 0xfe) == 0x00) return false;          // 2001::/23
  return true;
}

// Cuts at the first percent sign, so "fe80::1%eth0" becomes "fe80::1"; inet_pton does not take a
// zone suffix.
QString without_zone(const QString& ip) {
  const qsizetype pct = ip.indexOf(u'%');
  return pct < 0 ? ip : ip.left(pct);
}

// A null flag means the caller gave no way to stop, and counts as not aborted.
bool aborted(const std::shared_ptr<std::atomic_bool>& abort) { return abort && abort->load(); }

std::optional<QString> getaddrinfo_ipv4(const std::string& host) {
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  // With no socket type set, the resolver may list the same address once per type. One type is
  // enough, as just the first entry is read.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res) return std::nullopt;
  std::optional<QString> out;
  if (res->ai_family == AF_INET && res->ai_addr) {
    char buf[INET_ADDRSTRLEN] = {};
    const auto* sin = reinterpret_cast<const sockaddr_in*>(res->ai_addr);
    if (inet_ntop(AF_INET, &sin->sin_addr, buf, sizeof buf)) out = QString::fromLatin1(buf);
  }
  // sin points into this list, so the text has to be copied into out before the list is freed.
  freeaddrinfo(res);
  return out;
}

// NoCode lets the caller go on to the next service, while Stop and Code both end its loop.
enum class Reply { Code, NoCode, Stop };

// One service: the code, no usable code (ask the next), or a reply that ends the lookup.
Reply ask_service(const QString& url, const CountryLookupOptions& options, QString* code) {
  HttpClientRequest req{.method = "GET",
                        .url = url,
                        .headers = {},
                        .body = {},
                        .connect_timeout_s = kTimeoutSeconds,
                        .idle_timeout_s = kTimeoutSeconds,
                        .user_agent = "Varnok/1.0",
                        .max_redirects = kMaxRedirects,
                        .max_body = kMaxReplyBytes,
                        .abort = options.abort};
  HttpClientResponse resp;
  try {
    resp = http_fetch(req);
  } catch (const HttpAbortedError&) {
    // A stop has to leave the whole lookup, so it is passed on; a failed transfer below merely
    // moves on to the next service.
    throw;
  } catch (const HttpTransportError&) {
    return Reply::NoCode;
  }
  if (!resp.ok()) return Reply::NoCode;
  // decode returns a lazy object, and the conversion runs when the QString is built; hasError
  // means something only after that. The decoded text is dropped, since the JSON is parsed from
  // the raw bytes.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
  (void)QString(utf8.decode(resp.body));
  if (utf8.hasError()) return Reply::NoCode;
  const auto doc = parse_json_lenient(std::string_view(resp.body.constData(), size_t(resp.body.size())));
  if (!doc) return Reply::NoCode;
  if (!doc->is_object()) return Reply::Stop;
  // The first member unless it is missing or empty, as a truthiness test reads it.
  auto truthy = [](const ordered_json& v) {
    if (v.is_null()) return false;
    if (v.is_string()) return !v.get_ref<const std::string&>().empty();
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return v.get<double>() != 0.0;
    return !v.empty();
  };
  // With {"country_code": "", "country_code_iso3166": "DE"} the first member fails the truthiness
  // test and "DE" is taken. The second member needs no such test, because an unusable value is
  // caught by the string check and the normalising below.
  const ordered_json* value = nullptr;
  if (auto it = doc->find("country_code"); it != doc->end() && truthy(*it)) {
    value = &*it;
  } else if (auto it2 = doc->find("country_code_iso3166"); it2 != doc->end()) {
    value = &*it2;
  }
  // A truthy first member wins even when it is no string: with {"country_code": 5,
  // "country_code_iso3166": "DE"} the reply ends here as NoCode.
  if (!value || !value->is_string()) return Reply::NoCode;
  const QString normalised = _normalize_country_code(QString::fromStdString(value->get<std::string>()));
  if (normalised.isEmpty()) return Reply::NoCode;
  *code = normalised;
  return Reply::Code;
}

QString join_url(const QString& base, const QString& tail) {
  // The tail brings its own leading slash, so trailing ones are removed from the base: "x//" and
  // "/y" give "x/y".
  QString b = base;
  while (b.endsWith(u'/')) b.chop(1);
  return b + tail;
}

}  // namespace

// This is the default argument of _resolve_target_country_code, so it runs again at each call made
// without options, and such a lookup has no flag to stop it.
CountryLookupOptions country_lookup_options() {
  return CountryLookupOptions{.service1_base = service_url(kGeo1EnvName, kGeo1DefaultBaseUrl),
                              .service2_base = service_url(kGeo2EnvName, kGeo2DefaultBaseUrl),
                              .abort = nullptr,
                              .resolve_ipv4 = {}};
}

bool is_global_ip_address(const QString& ip) {
  if (!_is_literal_ip(ip)) return false;
  const QByteArray bytes = without_zone(ip).toLatin1();
  unsigned char buf[16];
  // inet_pton writes network byte order, so buf[0] is the top byte that v4 expects first. IPv4
  // fills 4 of the 16 bytes, IPv6 all of them.
  if (inet_pton(AF_INET, bytes.constData(), buf) == 1) {
    return is_global_v4(v4(buf[0], buf[1], buf[2], buf[3]));
  }
  if (inet_pton(AF_INET6, bytes.constData(), buf) == 1) return is_global_v6(buf);
  return false;
}

std::optional<QString> resolve_host_ipv4(const QString& host, const std::shared_ptr<std::atomic_bool>& abort) {
  const std::string name = host.toStdString();
  // An embedded NUL would end the name early at c_str(), and a different, shorter host would be
  // resolved.
  if (name.empty() || name.find('\0') != std::string::npos) return std::nullopt;
  if (!abort) return getaddrinfo_ipv4(name);
  // The system resolver cannot be interrupted: it runs on a thread of its own that keeps its
  // state alive, so a stop request returns at once and the late answer is dropped.
  struct State {
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;
    std::optional<QString> result;
  };
  auto state = std::make_shared<State>();
  std::thread([state, name] {
    // The slow call runs before the lock is taken, so the waiting caller can keep waking up to
    // read the abort flag.
    auto result = getaddrinfo_ipv4(name);
    std::lock_guard lock(state->mutex);
    state->result = std::move(result);
    state->done = true;
    state->done_cv.notify_all();
  }).detach();
  std::unique_lock lock(state->mutex);
  // wait_for gives up the mutex while it sleeps, so the thread can store its result. Each wake
  // checks done again, which makes spurious wakes harmless, and a stop is noticed after about 100
  // ms at the latest.
  while (!state->done) {
    if (abort->load()) return std::nullopt;
    state->done_cv.wait_for(lock, std::chrono::milliseconds(100));
  }
  return state->result;
}

QString _resolve_target_country_code(const QString& target, const QString& note_hint,
                                     const CountryLookupOptions& options) {
  const QString inferred = _infer_target_country_code(target, note_hint);
  if (!inferred.isEmpty()) return inferred;

  QString address;
  if (_is_literal_ip(target)) {
    address = without_zone(target);
  } else {
    const auto resolved =
        options.resolve_ipv4 ? options.resolve_ipv4(target) : resolve_host_ipv4(target, options.abort);
    // The resolver returns nothing both for a failure and for a stop. The flag tells them apart,
    // so it must be read before the empty result is.
    if (aborted(options.abort)) throw HttpAbortedError();
    if (!resolved) return QString();
    address = *resolved;
  }
  if (!is_global_ip_address(address)) return QString();

  // Colons are excluded from the encoding so that an IPv6 address stands in the path as written.
  const QString segment = QString::fromLatin1(QUrl::toPercentEncoding(address, ":."));
  const QString urls[2] = {join_url(options.service1_base, u'/' + segment + QStringLiteral("/json/")),
                           join_url(options.service2_base, u'/' + segment)};
  for (const QString& url : urls) {
    // Read before each request, so a stop set during the first one keeps the second service from
    // being asked.
    if (aborted(options.abort)) throw HttpAbortedError();
    QString code;
    const Reply r = ask_service(url, options, &code);
    if (r == Reply::Code) return code;
    if (r == Reply::Stop) return QString();
  }
  return QString();
}

}  // namespace varnok
