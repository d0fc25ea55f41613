/*
 * Serves the current time as local time, date or UTC from one replaceable function, and uses the
 * system clock while that function is empty.
 */
#include "core/clock.h"

namespace varnok {

namespace {
std::function<QDateTime()>& replacement() {
  static std::function<QDateTime()> now;
  return now;
}
}  // namespace

QDateTime clock_now() {
  const auto& now = replacement();
  return now ? now() : QDateTime::currentDateTime();
}

QDate clock_today() { return clock_now().date(); }

QDateTime clock_now_utc() { return clock_now().toUTC(); }

void set_clock_for_tests(std::function<QDateTime()> now) { replacement() = std::move(now); }

}  // namespace varnok
