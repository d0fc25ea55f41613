/*
 * Counts down to a deadline on clock_ through a chain of single-shot waits, each at most
 * max_step_ms_ long. arm() starts the next wait, and on_step() either arms again or, once the
 * deadline is reached, sets the next one and emits timeout().
 */
#include "core/long_interval_timer.h"

#include <algorithm>
#include <chrono>

namespace varnok {

LongIntervalTimer::LongIntervalTimer(QObject* parent, Clock clock)
    : QObject(parent), clock_(std::move(clock)) {
  if (!clock_) {
    clock_ = [] {
      return static_cast<qint64>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
    };
  }
  step_.setSingleShot(true);
  connect(&step_, &QTimer::timeout, this, &LongIntervalTimer::on_step);
}

void LongIntervalTimer::set_interval_ms(qint64 ms) {
  interval_ms_ = std::max<qint64>(1, ms);
  if (active_) start();
}

void LongIntervalTimer::start() {
  active_ = true;
  deadline_ms_ = clock_() + interval_ms_;
  arm();
}

void LongIntervalTimer::stop() {
  active_ = false;
  step_.stop();
}

qint64 LongIntervalTimer::remaining_ms() const {
  return active_ ? std::max<qint64>(0, deadline_ms_ - clock_()) : 0;
}

void LongIntervalTimer::set_max_step_ms(int ms) {
  max_step_ms_ = std::max(1, ms);
  if (active_) arm();
}

void LongIntervalTimer::arm() {
  const qint64 left = std::max<qint64>(0, deadline_ms_ - clock_());
  step_.start(static_cast<int>(std::min<qint64>(left, max_step_ms_)));
}

void LongIntervalTimer::on_step() {
  if (!active_) return;
  const qint64 now = clock_();
  if (now < deadline_ms_) {
    arm();  // an intermediate step of a long wait, or a coarse timer that woke early
    return;
  }
  // Counted from now, not from the old deadline, so a late wake-up yields one timeout, never a
  // burst. Arming comes before the signal so that a stop() or set_interval_ms() called in a slot
  // has the last word.
  deadline_ms_ = now + interval_ms_;
  arm();
  emit timeout();
}

}  // namespace varnok
