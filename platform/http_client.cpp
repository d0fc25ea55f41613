#include "platform/http_client.h"

#include <curl/curl.h>

#include <exception>
#include <mutex>

namespace varnok {

namespace {

struct Transfer {
  CURL* curl = nullptr;
  qsizetype max_body = 0;
  const std::atomic_bool* abort = nullptr;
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
      curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
      response.status = code;
      status_known = true;
      streaming = on_line != nullptr && response.ok();
    }
    return streaming;
  }

  // False stops the transfer.
  bool take(const char* data, size_t size) {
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

int progress_cb(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* t = static_cast<Transfer*>(user);
  return t->abort != nullptr && t->abort->load() ? 1 : 0;
}

// Keeps the reason phrase of the last status line (after any interim responses).
size_t header_cb(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const QByteArray line = QByteArray(data, qsizetype(size * n)).trimmed();
  if (line.startsWith("HTTP/")) {
    const QList<QByteArray> parts = line.split(' ');
    t->response.reason = parts.size() > 2 ? line.mid(parts[0].size() + parts[1].size() + 2) : QByteArray();
    t->status_known = false;
  }
  return size * n;
}

QString describe_failure(CURLcode code, const char* errbuf, const HttpClientRequest& req, bool connected) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return connected ? QStringLiteral("The request timed out: no data for %1 seconds.").arg(req.idle_timeout_s)
                       : QStringLiteral("The connection timed out after %1 seconds.").arg(req.connect_timeout_s);
    case CURLE_UNSUPPORTED_PROTOCOL: return QStringLiteral("Unsupported address: only http and https are used.");
    case CURLE_URL_MALFORMAT: return QStringLiteral("The address is not a valid URL.");
    default: break;
  }
  QString text = errbuf != nullptr && errbuf[0] != '\0' ? QString::fromUtf8(errbuf) : QString();
  if (text.isEmpty()) text = QString::fromUtf8(curl_easy_strerror(code));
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

HttpClientResponse perform(const HttpClientRequest& req, const std::function<bool(const QByteArray&)>* on_line) {
  for (const auto& h : req.headers) {
    if (h.first.isEmpty() || h.first.contains(':') || !header_is_safe(h.first) || !header_is_safe(h.second))
      throw HttpTransportError("Request failed: a request header holds a line break or another invalid character.");
  }
  http_client_global_init();
  CURL* curl = curl_easy_init();
  if (curl == nullptr) throw HttpTransportError("Request failed: the HTTP client could not start.");
  Transfer t;
  t.curl = curl;
  t.on_line = on_line;
  t.max_body = req.max_body;
  t.abort = req.abort.get();
  if (t.abort != nullptr && t.abort->load()) {
    curl_easy_cleanup(curl);
    throw HttpAbortedError();
  }
  char errbuf[CURL_ERROR_SIZE] = {0};

  struct curl_slist* headers = nullptr;
  for (const auto& h : req.headers) headers = curl_slist_append(headers, (h.first + ": " + h.second).constData());
  headers = curl_slist_append(headers, "Expect:");

  const QByteArray url = req.url.toUtf8();
  curl_easy_setopt(curl, CURLOPT_URL, url.constData());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  if (req.max_redirects > 0) {
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, long(req.max_redirects));
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  } else {
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  }
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progress_cb);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // Loopback peers (tests, local gateways) are never reached through a proxy.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(std::max(1, req.connect_timeout_s)));
  // A wait for data longer than the time-out ends the request; a slow but steady stream does not.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(std::max(1, req.idle_timeout_s)));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_cb);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, header_cb);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  if (!req.user_agent.isEmpty()) curl_easy_setopt(curl, CURLOPT_USERAGENT, req.user_agent.constData());
  if (req.method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, req.body.constData());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(req.body.size()));
  } else if (req.method != "GET") {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, req.method.constData());
  }

  const CURLcode code = curl_easy_perform(curl);
  double connect_time = 0.0;
  curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME, &connect_time);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  const QString failure =
      code == CURLE_OK || (code == CURLE_WRITE_ERROR && t.stopped)
          ? QString()
          : (t.too_large ? QStringLiteral("Request failed: the response is too large.")
                         : describe_failure(code, errbuf, req, connect_time > 0.0));
  curl_easy_cleanup(curl);
  curl_slist_free_all(headers);
  if (t.failure) std::rethrow_exception(t.failure);
  if (code == CURLE_ABORTED_BY_CALLBACK) throw HttpAbortedError();
  if (!failure.isEmpty()) throw HttpTransportError(failure.toStdString());
  t.response.status = status;
  t.finish();
  if (t.failure) std::rethrow_exception(t.failure);
  return t.response;
}

}  // namespace

void http_client_global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpClientResponse http_fetch(const HttpClientRequest& request) { return perform(request, nullptr); }

HttpClientResponse http_fetch_lines(const HttpClientRequest& request,
                                    const std::function<bool(const QByteArray& line)>& on_line) {
  return perform(request, &on_line);
}

}  // namespace varnok
