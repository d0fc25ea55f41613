#include "platform/http_client.h"

#include <chrono>
#include <curl/curl.h>
#include <exception>

#include "core/service_url.h"
#include "core/shared_library.h"

namespace varnok {

namespace {

// libcurl and the two dozen libraries it needs are opened the first time a transfer starts, not
// with the program: a start that sends nothing through here loads none of them.
struct CurlApi {
  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_perform) easy_perform = nullptr;
  decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_easy_strerror) easy_strerror = nullptr;
  decltype(&curl_slist_append) slist_append = nullptr;
  decltype(&curl_slist_free_all) slist_free_all = nullptr;
};

// Opened and initialised once; null when the library cannot be loaded.
const CurlApi* curl_api() {
  static const CurlApi* const api = []() -> const CurlApi* {
    void* lib = open_shared_library("libcurl.so.4");
    if (lib == nullptr) return nullptr;
    static CurlApi a;
    const bool ok = resolve_symbol(lib, "curl_global_init", a.global_init) &&
                    resolve_symbol(lib, "curl_easy_init", a.easy_init) &&
                    resolve_symbol(lib, "curl_easy_setopt", a.easy_setopt) &&
                    resolve_symbol(lib, "curl_easy_perform", a.easy_perform) &&
                    resolve_symbol(lib, "curl_easy_getinfo", a.easy_getinfo) &&
                    resolve_symbol(lib, "curl_easy_cleanup", a.easy_cleanup) &&
                    resolve_symbol(lib, "curl_easy_strerror", a.easy_strerror) &&
                    resolve_symbol(lib, "curl_slist_append", a.slist_append) &&
                    resolve_symbol(lib, "curl_slist_free_all", a.slist_free_all);
    if (!ok || a.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return nullptr;
    return &a;
  }();
  return api;
}

using Clock = std::chrono::steady_clock;

struct Transfer {
  const CurlApi* api = nullptr;
  CURL* curl = nullptr;
  qsizetype max_body = 0;
  const std::atomic_bool* abort = nullptr;
  // The wait for data is timed here, not with libcurl's low-speed check, which averages over
  // the last seconds and so fired several seconds after the time the message names.
  Clock::duration idle_limit{};
  Clock::time_point last_activity = Clock::now();
  curl_off_t uploaded = 0;
  curl_off_t downloaded = 0;
  bool idle_expired = false;
  const std::function<bool(const QByteArray&)>* on_line = nullptr;
  HttpClientResponse response;
  QByteArray pending;  // an unfinished line
  qsizetype streamed = 0;  // bytes of a success body handed to on_line so far
  bool stopped = false;
  bool too_large = false;
  bool status_known = false;
  bool streaming = false;
  std::exception_ptr failure;  // thrown by on_line; never let through curl's C frames

  bool deliver(const QByteArray& line) {
    try {
      return (*on_line)(line);
    } catch (...) {
      failure = std::current_exception();
      return false;
    }
  }

  bool success_status() {
    if (!status_known) {
      long code = 0;
      api->easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
      response.status = code;
      status_known = true;
      streaming = on_line != nullptr && response.ok();
    }
    return streaming;
  }

  // False stops the transfer.
  bool take(const char* data, size_t size) {
    last_activity = Clock::now();
    if (stopped) return false;
    if (!success_status()) {
      if (response.body.size() + qsizetype(size) > max_body) {
        too_large = true;
        return false;
      }
      response.body.append(data, qsizetype(size));
      return true;
    }
    // A stream is bounded as a whole, not only line by line.
    streamed += qsizetype(size);
    if (streamed > max_body) {
      too_large = true;
      return false;
    }
    pending.append(data, qsizetype(size));
    qsizetype start = 0;
    for (qsizetype nl = pending.indexOf('\n', start); nl >= 0; nl = pending.indexOf('\n', start)) {
      QByteArray line = pending.mid(start, nl - start);
      start = nl + 1;
      if (line.endsWith('\r')) line.chop(1);
      if (!deliver(line)) {
        stopped = true;
        pending.clear();
        return false;
      }
    }
    pending.remove(0, start);
    return true;
  }

  void finish() {
    if (stopped || !streaming || pending.isEmpty()) return;
    QByteArray line = pending;
    pending.clear();
    if (line.endsWith('\r')) line.chop(1);
    deliver(line);
  }
};

size_t write_cb(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  return t->take(data, size * n) ? size * n : 0;
}

// Called at least about once a second, also while nothing moves.
int progress_cb(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
  auto* t = static_cast<Transfer*>(user);
  if (t->abort != nullptr && t->abort->load()) return 1;
  const Clock::time_point now = Clock::now();
  // Until the connection is made (TLS included) the connection time-out applies; the first wait
  // for data starts when the request has been sent.
  curl_off_t pretransfer = 0;
  t->api->easy_getinfo(t->curl, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
  if (pretransfer <= 0 || ulnow != t->uploaded || dlnow != t->downloaded) {
    t->uploaded = ulnow;
    t->downloaded = dlnow;
    t->last_activity = now;
    return 0;
  }
  if (now - t->last_activity >= t->idle_limit) {
    t->idle_expired = true;
    return 1;
  }
  return 0;
}

// Keeps the reason phrase of the last status line (after any interim responses).
size_t header_cb(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  t->last_activity = Clock::now();
  const QByteArray line = QByteArray(data, qsizetype(size * n)).trimmed();
  if (line.startsWith("HTTP/")) {
    const QList<QByteArray> parts = line.split(' ');
    t->response.reason = parts.size() > 2 ? line.mid(parts[0].size() + parts[1].size() + 2) : QByteArray();
    t->status_known = false;
  }
  return size * n;
}

int connect_timeout_s(const HttpClientRequest& req) { return std::max(1, req.connect_timeout_s); }
int idle_timeout_s(const HttpClientRequest& req) { return std::max(1, req.idle_timeout_s); }

QString idle_timeout_text(const HttpClientRequest& req) {
  return QStringLiteral("The request timed out: no data for %1 seconds.").arg(idle_timeout_s(req));
}

QString describe_failure(const CurlApi& api, CURLcode code, const char* errbuf, const HttpClientRequest& req,
                         bool connected) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return connected ? idle_timeout_text(req)
                       : QStringLiteral("The connection timed out after %1 seconds.").arg(connect_timeout_s(req));
    case CURLE_UNSUPPORTED_PROTOCOL: return QStringLiteral("Unsupported address: only http and https are used.");
    case CURLE_URL_MALFORMAT: return QStringLiteral("The address is not a valid URL.");
    default: break;
  }
  QString text = errbuf != nullptr && errbuf[0] != '\0' ? QString::fromUtf8(errbuf) : QString();
  if (text.isEmpty()) text = QString::fromUtf8(api.easy_strerror(code));
  text = text.simplified();
  if (code == CURLE_COULDNT_RESOLVE_HOST) return QStringLiteral("Could not resolve the host: ") + text;
  if (code == CURLE_COULDNT_CONNECT) return QStringLiteral("Connection failed: ") + text;
  if (code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CONNECT_ERROR ||
      code == CURLE_SSL_CERTPROBLEM || code == CURLE_SSL_CACERT_BADFILE)
    return QStringLiteral("TLS failure: ") + text;
  return QStringLiteral("Request failed: ") + text;
}

// A line break in a header would let a pasted key or name write extra headers into the request.
bool header_is_safe(const QByteArray& text) {
  return !text.contains('\r') && !text.contains('\n') && !text.contains('\0');
}

// The transfer failed while the body was being read, not before (connection, TLS, a refused
// redirect).
bool body_read_failed(CURLcode code, const Transfer& t) {
  if (t.too_large || t.idle_expired) return true;
  switch (code) {
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_SSL_SHUTDOWN_FAILED: return true;
    default: return false;
  }
}

bool carries_credential(const HttpClientRequest& req) {
  for (const auto& h : req.headers) {
    const QByteArray name = h.first.trimmed().toLower();
    if (name != "authorization" && name != "proxy-authorization") continue;
    // "Bearer " with an empty key carries nothing.
    const QByteArray value = h.second.trimmed();
    const qsizetype space = value.indexOf(' ');
    if (!(space < 0 ? value : value.mid(space + 1).trimmed()).isEmpty()) return true;
  }
  return false;
}

HttpClientResponse perform(const HttpClientRequest& req, const std::function<bool(const QByteArray&)>* on_line) {
  for (const auto& h : req.headers) {
    if (h.first.isEmpty() || h.first.contains(':') || !header_is_safe(h.first) || !header_is_safe(h.second))
      throw HttpTransportError("Request failed: a request header holds a line break or another invalid character.");
  }
  // The last guard for a credential: whatever a caller builds, it never goes out in clear.
  if (carries_credential(req) && !may_carry_secret(req.url))
    throw HttpTransportError(
        "Request refused: a key is sent only over https, or over http to this computer (loopback).");
  const CurlApi* api = curl_api();
  CURL* curl = api != nullptr ? api->easy_init() : nullptr;
  if (curl == nullptr) throw HttpTransportError("Request failed: the HTTP client could not start.");
  Transfer t;
  t.api = api;
  t.curl = curl;
  t.on_line = on_line;
  t.max_body = req.max_body;
  t.abort = req.abort.get();
  t.idle_limit = std::chrono::seconds(idle_timeout_s(req));
  if (t.abort != nullptr && t.abort->load()) {
    api->easy_cleanup(curl);
    throw HttpAbortedError();
  }
  char errbuf[CURL_ERROR_SIZE] = {0};

  struct curl_slist* headers = nullptr;
  for (const auto& h : req.headers) headers = api->slist_append(headers, (h.first + ": " + h.second).constData());
  headers = api->slist_append(headers, "Expect:");

  const QByteArray url = req.url.toUtf8();
  api->easy_setopt(curl, CURLOPT_URL, url.constData());
  api->easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  api->easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  if (req.max_redirects > 0) {
    api->easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    api->easy_setopt(curl, CURLOPT_MAXREDIRS, long(req.max_redirects));
    api->easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  } else {
    api->easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  }
  api->easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progress_cb);
  api->easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
  api->easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  api->easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  api->easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // Loopback peers (tests, local gateways) are never reached through a proxy: plain http to
  // them may carry a key, which must not pass a proxy in clear.
  api->easy_setopt(curl, CURLOPT_NOPROXY, "localhost,127.0.0.0/8,::1");
  // A wait for data longer than the idle time-out ends the request (progress_cb); a slow but
  // steady stream does not.
  api->easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(connect_timeout_s(req)));
  api->easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  api->easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  api->easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_cb);
  api->easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  api->easy_setopt(curl, CURLOPT_HEADERFUNCTION, header_cb);
  api->easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  if (!req.user_agent.isEmpty()) api->easy_setopt(curl, CURLOPT_USERAGENT, req.user_agent.constData());
  if (req.method == "POST") {
    api->easy_setopt(curl, CURLOPT_POST, 1L);
    api->easy_setopt(curl, CURLOPT_POSTFIELDS, req.body.constData());
    api->easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(req.body.size()));
  } else if (req.method != "GET") {
    api->easy_setopt(curl, CURLOPT_CUSTOMREQUEST, req.method.constData());
  }

  const CURLcode code = api->easy_perform(curl);
  double connect_time = 0.0;
  api->easy_getinfo(curl, CURLINFO_CONNECT_TIME, &connect_time);
  long status = 0;
  api->easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  QString failure;
  if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && t.stopped)) {
  } else if (t.too_large) {
    failure = QStringLiteral("Request failed: the response is too large.");
  } else if (code == CURLE_ABORTED_BY_CALLBACK && t.idle_expired) {
    failure = idle_timeout_text(req);
  } else if (code != CURLE_ABORTED_BY_CALLBACK) {
    failure = describe_failure(*api, code, errbuf, req, connect_time > 0.0);
  }
  api->easy_cleanup(curl);
  api->slist_free_all(headers);
  if (t.failure) std::rethrow_exception(t.failure);
  if (code == CURLE_ABORTED_BY_CALLBACK && !t.idle_expired) throw HttpAbortedError();
  t.response.status = status;
  if (!failure.isEmpty()) {
    // An error status whose body broke off still answers with its status line.
    if (status < 400 || !body_read_failed(code, t)) throw HttpTransportError(failure.toStdString());
    t.response.body.clear();
    t.response.body_complete = false;
    return t.response;
  }
  t.finish();
  if (t.failure) std::rethrow_exception(t.failure);
  return t.response;
}

}  // namespace

void http_client_global_init() { curl_api(); }

QString http_status_text(const HttpClientResponse& response) {
  const QString reason = QString::fromUtf8(response.reason).simplified();
  return reason.isEmpty() ? QStringLiteral("HTTP Error %1").arg(response.status)
                          : QStringLiteral("HTTP Error %1: %2").arg(response.status).arg(reason);
}

HttpClientResponse http_fetch(const HttpClientRequest& request) { return perform(request, nullptr); }

HttpClientResponse http_fetch_lines(const HttpClientRequest& request,
                                    const std::function<bool(const QByteArray& line)>& on_line) {
  return perform(request, &on_line);
}

}  // namespace varnok
