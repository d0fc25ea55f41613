#pragma once
// The assistant's worker threads: one chat turn, one connection test, one model-catalogue fetch.
// Each gets copies of its inputs at construction, runs once in run(), and reports exactly one
// outcome through a queued signal (after all of a turn's chunks). Start them through
// WorkerRegistry, never with a parent; a run stopped at quit emits nothing.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "assistant/ai_messages.h"
#include "assistant/ai_router.h"
#include "assistant/dashboard_ai_provider.h"
#include "assistant/worker_registry.h"
#include "dashboard/dashboard_records.h"

namespace varnok {

// One chat turn against any provider: the extraction stage first; without tool calls or text,
// routing, the message list and a streamed reply.
class OpenRouterStreamThread : public AssistantWorker {
  Q_OBJECT
 public:
  // `history` is the conversation before `prompt` (already trimmed by the popup); `items` are the
  // plan records of the moment the message was sent.
  OpenRouterStreamThread(ProviderConfig provider, QString prompt, QString lang, ChatMessages history,
                         QList<SubscriptionItem> items);

 signals:
  void delta(const QString& text);
  void completed(const QString& text, const QVariantMap& usage, const QString& intent, bool requires_tools);
  void failed(const QString& error);

 protected:
  void run() override;

 private:
  void run_turn();
  void stream_reply(const ChatMessages& messages, const AgentRoute& route);
  void emit_completed(const QString& text, const ordered_json& usage, const QString& intent, bool requires_tools);

  const ProviderConfig provider_;
  const QString prompt_;
  const QString lang_;
  const ChatMessages history_;
  const QList<SubscriptionItem> items_;
};

// Tells the settings page whether a provider answers.
class ConnectionTestThread : public AssistantWorker {
  Q_OBJECT
 public:
  ConnectionTestThread(ProviderConfig provider, QString lang);

  // The settings page's button and status label for this test; read back only on the interface
  // thread, never used by the worker.
  void set_targets(QObject* button, QObject* status_label);
  QObject* button() const { return button_.data(); }
  QObject* status_label() const { return status_label_.data(); }

 signals:
  void succeeded(const QString& message);
  void failed(const QString& error);

 protected:
  void run() override;

 private:
  const ProviderConfig provider_;
  const QString lang_;
  QPointer<QObject> button_;
  QPointer<QObject> status_label_;
};

// The OpenRouter model catalogue for the settings page.
class OpenRouterModelsThread : public AssistantWorker {
  Q_OBJECT
 public:
  explicit OpenRouterModelsThread(const QString& api_key);

 signals:
  void completed(const QStringList& model_ids);
  void failed(const QString& error);

 protected:
  void run() override;

 private:
  const QString api_key_;
};

// The request body of a streamed reply: no token limit; for OpenRouter usage is asked for too.
QByteArray stream_request_body(const ProviderConfig& provider, const ChatMessages& messages);

// A JSON value as the QVariant a signal carries (objects as maps, integers kept integral).
QVariant json_to_variant(const ordered_json& value);

// The model ids of a catalogue body, each once, in catalogue order. Throws ProviderError.
QStringList parse_model_catalogue(const QByteArray& body);

}  // namespace varnok
