/*
 * Runs a small HTTP/1.1 server on a thread of its own, so a test can block or spin its event loop
 * while requests are answered. The constructor returns once the port is known. Each complete
 * request is recorded, passed to the handler on the server thread and answered on the same socket,
 * which is then closed unless the response stalls. The request list and the handler are shared
 * between threads under one mutex.
 */
#include "support/loopback_http_server.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QPointer>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace varnok::test {

quint16 closed_port() {
  // Port 0 lets the system pick a free port; once the probe closes, nothing listens there, so a
  // connection is refused.
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  const quint16 port = probe.serverPort();
  probe.close();
  return port;
}

HttpResponse HttpResponse::json(const QByteArray& body, int status) {
  HttpResponse r;
  r.status = status;
  r.reason = status == 200 ? "OK" : "Status";
  r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
  r.body = body;
  return r;
}

HttpResponse HttpResponse::text(const QByteArray& body, int status) {
  HttpResponse r = json(body, status);
  // Replaces the header list rather than appending, so the JSON content type is not sent as well.
  r.headers = {qMakePair(QByteArray("Content-Type"), QByteArray("text/plain; charset=utf-8"))};
  return r;
}

class ServerWorker : public QObject {
 public:
  explicit ServerWorker(LoopbackHttpServer* owner) : owner_(owner) {}

  quint16 listen(const QString& address) {
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* s = server_.nextPendingConnection()) accept(s);
    });
    server_.listen(QHostAddress(address), 0);
    return server_.serverPort();
  }

 private:
  void accept(QTcpSocket* s) {
    // Shared by the lambda's calls, since a request may arrive in several reads.
    auto buffer = std::make_shared<QByteArray>();
    connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
    connect(s, &QTcpSocket::readyRead, s, [this, s, buffer] {
      buffer->append(s->readAll());
      const qsizetype head_end = buffer->indexOf("\r\n\r\n");
      if (head_end < 0) return;
      HttpRequest req;
      const QList<QByteArray> lines = buffer->left(head_end).split('\n');
      const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
      req.method = first.value(0);
      req.path = first.value(1);
      for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype c = lines[i].indexOf(':');
        if (c > 0) req.headers.insert(lines[i].left(c).trimmed().toLower(), lines[i].mid(c + 1).trimmed());
      }
      const qsizetype len = req.headers.value("content-length", "0").toLongLong();
      // Waits for the whole body: with the head ending at 50 and a length of 10, parsing goes on
      // from 64 bytes.
      if (buffer->size() - head_end - 4 < len) return;
      req.body = buffer->mid(head_end + 4, len);
      buffer->clear();
      respond(s, owner_->handle(req));
    });
  }

  void respond(QTcpSocket* s, HttpResponse r) {
    // Nothing is written and the socket stays open, so the client waits until it gives up or the
    // server is destroyed.
    if (r.stall) return;
    QPointer<QTcpSocket> sock(s);
    auto send = [sock, r]() {
      if (!sock) return;
      QByteArray head = "HTTP/1.1 " + QByteArray::number(r.status) + " " + r.reason + "\r\n";
      bool has_len = false;
      for (const auto& h : r.headers) {
        head += h.first + ": " + h.second + "\r\n";
        if (h.first.toLower() == "content-length") has_len = true;
      }
      const bool chunked = !r.chunks.isEmpty();
      // A response in chunks gets no length and no transfer framing; closing the connection ends
      // its body.
      if (!chunked && !has_len) head += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
      head += "Connection: close\r\n\r\n";
      sock->write(head);
      if (!chunked) {
        sock->write(r.body);
        sock->disconnectFromHost();
        return;
      }
      auto idx = std::make_shared<int>(0);
      auto timer = new QTimer(sock);
      timer->setInterval(r.chunk_delay_ms);
      // The first chunk leaves after one interval and the close follows one after the last: three
      // chunks at 20 ms go out at 20, 40 and 60, the close at 80.
      QObject::connect(timer, &QTimer::timeout, sock, [sock, r, idx, timer] {
        if (!sock) return;
        if (*idx >= r.chunks.size()) {
          timer->stop();
          sock->disconnectFromHost();
          return;
        }
        sock->write(r.chunks[*idx]);
        sock->flush();
        ++*idx;
      });
      timer->start();
    };
    if (r.delay_ms > 0) QTimer::singleShot(r.delay_ms, s, send);
    else send();
  }

  LoopbackHttpServer* owner_;
  QTcpServer server_{this};  // a child, so it moves to the server thread with its owner
};

LoopbackHttpServer::LoopbackHttpServer(HttpHandler handler, const QString& address)
    : handler_(std::move(handler)), address_(address) {
  auto* worker = new ServerWorker(this);
  worker_ = worker;
  // Must precede the call below, which is queued to the worker's new thread so that sockets are
  // created there.
  worker->moveToThread(&thread_);
  thread_.start();
  QSemaphore ready;
  QMetaObject::invokeMethod(worker, [this, worker, &ready] {
    port_ = worker->listen(address_);
    ready.release();
  });
  ready.acquire();
}

LoopbackHttpServer::~LoopbackHttpServer() {
  // Delete the server and its open connections on their own thread while its loop still runs,
  // so no socket is left behind with a deletion that never happens.
  QMetaObject::invokeMethod(worker_, [w = worker_] { delete w; }, Qt::BlockingQueuedConnection);
  // The handler may use the owner's members, so the thread has to end before they are destroyed.
  thread_.quit();
  thread_.wait();
}

QString LoopbackHttpServer::base_url() const { return QStringLiteral("http://%1:%2").arg(address_).arg(port_); }

QList<HttpRequest> LoopbackHttpServer::requests() const {
  QMutexLocker lock(&mutex_);
  return requests_;
}

int LoopbackHttpServer::request_count() const {
  QMutexLocker lock(&mutex_);
  return static_cast<int>(requests_.size());
}

void LoopbackHttpServer::set_handler(HttpHandler handler) {
  QMutexLocker lock(&mutex_);
  handler_ = std::move(handler);
}

HttpResponse LoopbackHttpServer::handle(const HttpRequest& req) {
  HttpHandler h;
  {
    QMutexLocker lock(&mutex_);
    requests_.append(req);
    // Copied so the handler runs unlocked and may itself call requests() or set_handler() without
    // deadlock.
    h = handler_;
  }
  return h ? h(req) : HttpResponse::text("not found", 404);
}

}  // namespace varnok::test
