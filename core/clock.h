#pragma once
// The one source of "today" and "now". Tests replace it with a fixed time; production code reads
// it instead of QDate::currentDate() / QDateTime::currentDateTime() wherever a rule depends on the
// date (countdowns, the 30-day list, history months, the prompts' dates).
#include <QDate>
#include <QDateTime>
#include <functional>

namespace varnok {

// Local now; the replacement if one is set.
QDateTime clock_now();
// Local date of clock_now().
QDate clock_today();
// clock_now() in UTC.
QDateTime clock_now_utc();

// Replaces the clock (an empty function restores the system clock). Interface thread only;
// worker threads receive the times they need as values.
void set_clock_for_tests(std::function<QDateTime()> now);

// Fixes the clock for a scope and restores the system clock afterwards.
class ScopedTestClock {
 public:
  explicit ScopedTestClock(const QDateTime& now) { set_clock_for_tests([now] { return now; }); }
  explicit ScopedTestClock(std::function<QDateTime()> now) { set_clock_for_tests(std::move(now)); }
  ~ScopedTestClock() { set_clock_for_tests({}); }
  ScopedTestClock(const ScopedTestClock&) = delete;
  ScopedTestClock& operator=(const ScopedTestClock&) = delete;
};

}  // namespace varnok
