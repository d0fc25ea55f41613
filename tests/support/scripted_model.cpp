/*
 * Queues canned HTTP responses and hands them out one per request, whatever the request says. The
 * test's thread fills the queue while the server's handler drains it on another, so both ends take
 * the same mutex.
 */
#include "support/scripted_model.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace varnok::test {

// The handler reaches the queue and its mutex through `this`; `server_` is declared after both, so
// it is destroyed before them.
ScriptedModel::ScriptedModel(const QString& address)
    : server_([this](const HttpRequest&) { return next(); }, address) {}

void ScriptedModel::push(const HttpResponse& response) {
  QMutexLocker lock(&mutex_);
  script_.append(response);
}

void ScriptedModel::push_reply(const QString& content) { push(HttpResponse::json(chat_completion_body(content))); }

void ScriptedModel::push_stream(const QList<QByteArray>& lines, int delay_ms) { push(stream_response(lines, delay_ms)); }

HttpResponse stream_response(const QList<QByteArray>& lines, int delay_ms) {
  HttpResponse r;
  r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/event-stream")));
  // An empty line becomes a lone "\n", so the blank line that ends an event must be in `lines`.
  for (const QByteArray& line : lines) r.chunks.append(line + '\n');
  r.chunk_delay_ms = delay_ms;
  return r;
}

QJsonObject ScriptedModel::body(int index) const {
  // An index out of range or a body that is not JSON gives an empty object.
  return QJsonDocument::fromJson(requests().value(index).body).object();
}

HttpResponse ScriptedModel::next() {
  QMutexLocker lock(&mutex_);
  if (script_.isEmpty()) return HttpResponse::json(R"({"error":{"message":"no scripted reply"}})", 500);
  return script_.takeFirst();
}

QByteArray chat_completion_body(const QString& content) {
  const QJsonObject message{{"role", "assistant"}, {"content", content}};
  const QJsonObject choice{{"index", 0}, {"message", message}};
  return QJsonDocument(QJsonObject{{"choices", QJsonArray{choice}}}).toJson(QJsonDocument::Compact);
}

}  // namespace varnok::test
