#pragma once
// A repeating timer whose interval may exceed what QTimer holds (2^31 - 1 ms, about 24.8 days).
#include <QObject>
#include <QTimer>
#include <functional>

namespace varnok {

class LongIntervalTimer : public QObject {
  Q_OBJECT

 public:
  // Milliseconds of a monotonic clock; the default is std::chrono::steady_clock.
  using Clock = std::function<qint64()>;

  explicit LongIntervalTimer(QObject* parent = nullptr, Clock clock = {});

  // At least 1 ms. A running timer starts a full new countdown; a stopped one stays stopped.
  void set_interval_ms(qint64 ms);
  qint64 interval_ms() const { return interval_ms_; }
  // (Re)starts the countdown of one full interval.
  void start();
  void stop();
  bool is_active() const { return active_; }
  // Time left until the next timeout (0 when stopped).
  qint64 remaining_ms() const;
  // The longest single wait handed to the underlying QTimer (default one day).
  void set_max_step_ms(int ms);

 signals:
  void timeout();

 private:
  void arm();
  void on_step();

  QTimer step_;
  Clock clock_;
  qint64 interval_ms_ = 60000;
  qint64 deadline_ms_ = 0;
  int max_step_ms_ = 24 * 60 * 60 * 1000;
  bool active_ = false;
};

}  // namespace varnok
