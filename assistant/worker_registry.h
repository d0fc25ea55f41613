#pragma once
// The one owner of the assistant's running worker threads. Owners (chat popup, settings page)
// create a worker, connect its signals with themselves as context and hand it here; they keep at
// most a QPointer and never delete it. A finished worker is deleted later; at quit every worker
// is told to stop and awaited briefly, so the program exits promptly and without a thread warning.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <atomic>
#include <memory>

namespace varnok {

// A worker thread that stops when asked: its requests carry `abort_flag()` and it checks
// `abort_requested()` between stages. A stopped run emits nothing.
class AssistantWorker : public QThread {
  Q_OBJECT
 public:
  AssistantWorker() = default;  // never a parent: the registry owns it

  void request_abort() { abort_->store(true); }
  bool abort_requested() const { return abort_->load(); }
  const std::shared_ptr<std::atomic_bool>& abort_flag() const { return abort_; }

 private:
  std::shared_ptr<std::atomic_bool> abort_ = std::make_shared<std::atomic_bool>(false);
};

class WorkerRegistry : public QObject {
  Q_OBJECT
 public:
  // How long quitting waits for all workers together.
  static constexpr int kQuitWaitMs = 3000;

  // The registry of this application, created on first use (interface thread only) as a child
  // of the application object, so it stops its workers at quit and at the application's end.
  static WorkerRegistry& instance();

  explicit WorkerRegistry(QObject* parent = nullptr);
  ~WorkerRegistry() override;

  // Takes the worker and starts it. Signals must be connected before.
  void start(AssistantWorker* worker);

  // Workers held (running, or finished and not yet deleted).
  int count() const;

  // Asks every worker to stop, waits up to `wait_ms` in all, and deletes those that ended.
  void shutdown(int wait_ms = kQuitWaitMs);

 private:
  QList<QPointer<AssistantWorker>> workers_;
};

}  // namespace varnok
