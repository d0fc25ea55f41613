#pragma once
// The assistant's worker threads: one chat turn, one connection test, one model-catalogue fetch.
// Each gets copies of its inputs at construction, runs once in run(), and reports exactly one
// outcome through a queued signal (after all of a turn's chunks). Start them through
// WorkerRegistry, never with a parent; a run stopped at quit emits nothing.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "assistant/dashboard_ai_provider.h"
#include "assistant/worker_registry.h"

namespace varnok {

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

// The model ids of a catalogue body, each once, in catalogue order. Throws ProviderError.
QStringList parse_model_catalogue(const QByteArray& body);

}  // namespace varnok
