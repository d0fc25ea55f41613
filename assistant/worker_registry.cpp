#include "assistant/worker_registry.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include "platform/http_client.h"

namespace varnok {

WorkerRegistry& WorkerRegistry::instance() {
  static QPointer<WorkerRegistry> registry;
  if (registry == nullptr) {
    registry = new WorkerRegistry(QCoreApplication::instance());
    if (QCoreApplication::instance() != nullptr) {
      connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, registry.data(),
              [r = registry.data()] { r->shutdown(); });
    }
  }
  return *registry;
}

WorkerRegistry::WorkerRegistry(QObject* parent) : QObject(parent) {}

WorkerRegistry::~WorkerRegistry() { shutdown(); }

void WorkerRegistry::start(AssistantWorker* worker) {
  if (worker == nullptr) return;
  http_client_global_init();
  workers_.append(QPointer<AssistantWorker>(worker));
  // Queued to the interface thread, after every signal the run emitted.
  connect(worker, &QThread::finished, worker, &QObject::deleteLater);
  connect(worker, &QObject::destroyed, this, [this] {
    workers_.removeIf([](const QPointer<AssistantWorker>& w) { return w.isNull(); });
  });
  worker->start();
}

int WorkerRegistry::count() const {
  int n = 0;
  for (const auto& w : workers_) n += w.isNull() ? 0 : 1;
  return n;
}

void WorkerRegistry::shutdown(int wait_ms) {
  const QList<QPointer<AssistantWorker>> held = workers_;
  for (const auto& w : held) {
    if (w) w->request_abort();
  }
  const QDeadlineTimer deadline(wait_ms);
  for (const auto& w : held) {
    if (w == nullptr) continue;
    // A worker still running after the deadline is left alone: deleting it would end the
    // program with a running thread.
    if (w->wait(deadline)) delete w.data();
  }
  workers_.removeIf([](const QPointer<AssistantWorker>& w) { return w.isNull(); });
}

}  // namespace varnok
