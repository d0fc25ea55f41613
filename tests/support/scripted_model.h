#pragma once
// A language model on loopback for tests: each request gets the next reply of a script, in order,
// and every request is recorded. An exhausted script answers 500.
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QString>

#include "support/loopback_http_server.h"

namespace varnok::test {

class ScriptedModel {
 public:
  // Listens on `address`, a loopback address.
  explicit ScriptedModel(const QString& address = QStringLiteral("127.0.0.1"));

  // Any answer.
  void push(const HttpResponse& response);
  // A chat completion whose message content is `content`.
  void push_reply(const QString& content);
  // A streamed answer: each line, with its "\n", is one chunk sent `delay_ms` after the previous.
  void push_stream(const QList<QByteArray>& lines, int delay_ms = 0);

  // The address to use as a provider's base URL.
  QString base_url() const { return server_.base_url() + QStringLiteral("/v1"); }
  LoopbackHttpServer& server() { return server_; }
  QList<HttpRequest> requests() const { return server_.requests(); }
  int request_count() const { return server_.request_count(); }
  // The JSON body of the request at `index`.
  QJsonObject body(int index) const;

 private:
  HttpResponse next();
  mutable QMutex mutex_;
  QList<HttpResponse> script_;
  LoopbackHttpServer server_;
};

// A streamed answer: each line, with its "\n", is one chunk sent `delay_ms` after the previous.
HttpResponse stream_response(const QList<QByteArray>& lines, int delay_ms = 0);

// The body of a chat completion with that content.
QByteArray chat_completion_body(const QString& content);

}  // namespace varnok::test
