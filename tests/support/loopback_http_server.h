#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests. It runs on its own thread, so blocking
// clients on the test's thread and asynchronous Qt clients both work against it.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QPair>
#include <QString>
#include <QThread>
#include <functional>
#include <memory>

namespace varnok::test {

struct HttpRequest {
  QByteArray method;
  QByteArray path;  // with the query
  QMap<QByteArray, QByteArray> headers;  // names lower-cased
  QByteArray body;
};

struct HttpResponse {
  int status = 200;
  QByteArray reason = "OK";
  QList<QPair<QByteArray, QByteArray>> headers;
  QByteArray body;
  // Sent one after another with `chunk_delay_ms` between them (for streamed answers).
  QList<QByteArray> chunks;
  int chunk_delay_ms = 0;
  // Never answers: the connection stays open until the server stops.
  bool stall = false;
  // Waits before answering.
  int delay_ms = 0;

  static HttpResponse json(const QByteArray& body, int status = 200);
  static HttpResponse text(const QByteArray& body, int status = 200);
};

using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

// A loopback port that nothing listens on (it was free a moment ago): connections are refused.
quint16 closed_port();

class LoopbackHttpServer {
 public:
  // `address` is any loopback address, 127.0.0.1 unless given.
  explicit LoopbackHttpServer(HttpHandler handler, const QString& address = QStringLiteral("127.0.0.1"));
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  quint16 port() const { return port_; }
  // "http://<address>:<port>"
  QString base_url() const;
  QList<HttpRequest> requests() const;
  int request_count() const;
  void set_handler(HttpHandler handler);

 private:
  friend class ServerWorker;
  HttpResponse handle(const HttpRequest& req);
  mutable QMutex mutex_;
  HttpHandler handler_;
  QList<HttpRequest> requests_;
  QThread thread_;
  QObject* worker_ = nullptr;  // lives on thread_
  quint16 port_ = 0;
  QString address_;
};

}  // namespace varnok::test
