#pragma once
// Blocking HTTP(S) requests for worker threads (model providers, geolocation lookups).
//
// Peer and host verification are always on, redirects are not followed unless a request opts in
// (only to https; a request that carries an Authorization header must not be sent elsewhere), "Expect: 100-continue" is never
// sent, and nothing of a request or its headers is logged. Call only off the interface thread.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>

namespace varnok {

struct HttpClientRequest {
  QByteArray method = "GET";  // "GET" or "POST"
  QString url;
  QList<QPair<QByteArray, QByteArray>> headers;  // sent in this order
  QByteArray body;                               // sent with POST
  int connect_timeout_s = 30;                    // bound on establishing the connection
  int idle_timeout_s = 30;                       // bound on every wait for data, not the exchange
  QByteArray user_agent;                         // none when empty
  int max_redirects = 0;                         // > 0: follow up to this many, to https only
  qsizetype max_body = 64 * 1024 * 1024;         // a longer body fails the request (streamed too)
  // Set to true from any thread to stop the transfer; it is checked at least once a second.
  std::shared_ptr<std::atomic_bool> abort = nullptr;
};

// A fresh abort flag for HttpClientRequest::abort.
inline std::shared_ptr<std::atomic_bool> make_abort_flag() { return std::make_shared<std::atomic_bool>(false); }

struct HttpClientResponse {
  long status = 0;
  QByteArray reason;  // the status line's reason phrase
  QByteArray body;    // the whole body (for streamed requests: only when the status is no success)
  // False for an error status whose body could not be read (cut off, timed out, too large);
  // `body` is then empty.
  bool body_complete = true;
  bool ok() const { return status >= 200 && status < 300; }
};

// The status code with its reason phrase, "HTTP Error 503: Service Unavailable", standing in
// for an error body that could not be read.
QString http_status_text(const HttpClientResponse& response);

// A failure before a response was read whole: no connection, name resolution, TLS, time-out.
// The message is one line and never holds a header.
class HttpTransportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The request's abort flag was set: the caller asked for the stop and reports nothing.
class HttpAbortedError : public HttpTransportError {
 public:
  HttpAbortedError() : HttpTransportError("Request cancelled.") {}
};

// Opens and initialises the transfer library (the first transfer does so otherwise). libcurl asks
// for this before other threads use it; owners of worker threads call it before starting them.
// Later calls cost nothing.
void http_client_global_init();

// Sends the request and reads the whole response. Throws HttpTransportError; an error status
// (300 and above) whose body breaks off is returned with `body_complete` false instead.
HttpClientResponse http_fetch(const HttpClientRequest& request);

// Like http_fetch, but a success body is handed to `on_line` line by line as it arrives (without
// "\n" and a trailing "\r"; a last line without a line break too). `on_line` returns false to
// stop reading, which is no failure. Bodies of other statuses are collected in `body`.
HttpClientResponse http_fetch_lines(const HttpClientRequest& request,
                                    const std::function<bool(const QByteArray& line)>& on_line);

}  // namespace varnok
