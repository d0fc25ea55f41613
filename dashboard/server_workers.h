#pragma once
// Pool tasks that take the monitor's blocking work off the interface thread: one ping of one
// target, one country lookup of one target. Each task gets its inputs at construction and sends
// exactly one result through its carrier object, which is made with the task on the interface
// thread and released by deferred deletion once the task is gone.
#include <QByteArray>
#include <QObject>
#include <QRunnable>
#include <QString>
#include <atomic>
#include <memory>

#include "dashboard/country_lookup.h"

class QThreadPool;

namespace varnok {

// A classified ping: the detail is always English ("23 ms", "Online", "DNS lookup failed",
// "Request timed out", "Host unreachable", "Offline", "Ping failed").
struct PingOutcome {
  bool alive = false;
  int latency_ms = -1;
  QString detail;
  bool operator==(const PingOutcome&) const = default;
};

// Decodes both outputs (the locale's encoding, then UTF-8, then UTF-8 dropping invalid
// sequences), joins the non-empty trimmed ones and classifies them; the exit code alone decides
// whether the target is alive.
PingOutcome classify_ping_output(int exit_code, const QByteArray& out, const QByteArray& err);
// The decoding step alone; never fails.
QString decode_ping_output(const QByteArray& bytes);

// Ping tasks run on this pool of their own: one thread per processor cannot finish a sweep of
// many silent targets (1 s each) in the monitor's 10-second interval. At least 16 threads; owned
// by the application object. Interface thread only.
QThreadPool* ping_thread_pool();
// Set once when the application quits: running pings are killed, running lookups cancelled.
std::shared_ptr<std::atomic_bool> server_tasks_stop_flag();
// Clears the queues of the ping pool and the global pool and sets the stop flag and every live
// lookup flag. Connected to aboutToQuit by the first task carrier; callable directly.
void stop_server_tasks();
// A flag for the lookups of one owner (a card): set it when the owner goes, and its lookups
// still queued end at once when they start, its running ones within a moment. Set already
// once the application quits, and by stop_server_tasks.
std::shared_ptr<std::atomic_bool> make_lookup_flag();

class PingSignals : public QObject {
  Q_OBJECT
 signals:
  void result(int generation, const QString& target, bool alive, int latency_ms, const QString& detail);
};

class GeoSignals : public QObject {
  Q_OBJECT
 signals:
  void result(const QString& target, const QString& country_code);
};

// One ping of one target for the sweep `generation`. `latest_generation`, when given, is the
// number of the newest sweep: a task that starts after a newer sweep began reports at once
// without running the command (its result is stale anyway).
class PingWorker : public QRunnable {
 public:
  PingWorker(int generation, const QString& target,
             std::shared_ptr<const std::atomic_int> latest_generation = nullptr);
  ~PingWorker() override;
  PingWorker(const PingWorker&) = delete;
  PingWorker& operator=(const PingWorker&) = delete;

  void run() override;
  PingSignals* carrier() const { return signals_; }

  const int generation;
  const QString target;

 private:
  std::shared_ptr<const std::atomic_int> latest_;
  std::shared_ptr<std::atomic_bool> stop_;
  PingSignals* signals_;
};

// One country lookup; the service addresses are read at construction. With `stop` (from
// make_lookup_flag), the lookup ends as soon as it is set; otherwise at the application's quit.
class GeoWorker : public QRunnable {
 public:
  explicit GeoWorker(const QString& target, const QString& note_hint = QString(),
                     std::shared_ptr<std::atomic_bool> stop = nullptr);
  ~GeoWorker() override;
  GeoWorker(const GeoWorker&) = delete;
  GeoWorker& operator=(const GeoWorker&) = delete;

  void run() override;
  GeoSignals* carrier() const { return signals_; }

  const QString target;
  const QString note_hint;

 private:
  CountryLookupOptions options_;
  GeoSignals* signals_;
};

}  // namespace varnok
