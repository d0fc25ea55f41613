/*
 * Runs LongIntervalTimer against a clock that stands still until the test moves it, so a countdown
 * of days is checked within milliseconds. The real event loop still turns in qWait(), and a step
 * of 5 ms makes the timer look at the clock again soon after a change. The last test uses the
 * default clock instead.
 */
#include "core/long_interval_timer.h"

#include <QSignalSpy>
#include <QtTest>

using namespace varnok;

class TestLongIntervalTimer : public QObject {
  Q_OBJECT

 private slots:
  // Thirty days do not fit a QTimer; the timer must wait them out in steps and fire once due.
  void thirty_days_fire_only_when_due() {
    // The clock function reads this variable by reference, so it is declared before the timer and
    // outlives it.
    qint64 now = 1000;
    LongIntervalTimer timer(nullptr, [&now] { return now; });
    timer.set_max_step_ms(5);
    // The qint64 comes first because the product, 2592000000, is above the 32-bit int maximum of
    // 2147483647.
    const qint64 thirty_days = qint64(43200) * 60 * 1000;
    QCOMPARE(thirty_days, qint64(2592000000));
    timer.set_interval_ms(thirty_days);
    QVERIFY(!timer.is_active());
    QSignalSpy fired(&timer, &LongIntervalTimer::timeout);
    timer.start();
    QCOMPARE(timer.remaining_ms(), thirty_days);
    QTest::qWait(40);  // several steps pass while the clock stands still
    QCOMPARE(fired.count(), 0);
    now += thirty_days - 1;
    QTest::qWait(40);
    QCOMPARE(fired.count(), 0);
    QCOMPARE(timer.remaining_ms(), qint64(1));
    now += 1;
    QVERIFY(QTest::qWaitFor([&] { return fired.count() == 1; }));
    // Repeats: the next countdown is a full interval from the timeout.
    QCOMPARE(timer.remaining_ms(), thirty_days);
    QTest::qWait(20);
    QCOMPARE(fired.count(), 1);
  }

  void set_interval_restarts_running_countdown() {
    qint64 now = 0;
    LongIntervalTimer timer(nullptr, [&now] { return now; });
    timer.set_max_step_ms(5);
    timer.set_interval_ms(60000);
    timer.start();
    now = 50000;
    timer.set_interval_ms(120000);
    // The new interval counts from now, not from the first start: 50000 + 120000 puts the deadline
    // at 170000.
    QCOMPARE(timer.remaining_ms(), qint64(120000));
    QSignalSpy fired(&timer, &LongIntervalTimer::timeout);
    now = 60000;  // the old deadline passes without a timeout
    QTest::qWait(30);
    QCOMPARE(fired.count(), 0);
    now = 170000;
    QVERIFY(QTest::qWaitFor([&] { return fired.count() == 1; }));
  }

  void stopped_timer_keeps_interval_only() {
    qint64 now = 0;
    LongIntervalTimer timer(nullptr, [&now] { return now; });
    timer.set_interval_ms(0);
    // An interval of 0 is raised to 1 ms.
    QCOMPARE(timer.interval_ms(), qint64(1));
    timer.set_interval_ms(5000);
    QVERIFY(!timer.is_active());
    QCOMPARE(timer.remaining_ms(), qint64(0));
    timer.start();
    timer.stop();
    QSignalSpy fired(&timer, &LongIntervalTimer::timeout);
    now = 10000;
    QTest::qWait(30);
    QCOMPARE(fired.count(), 0);
  }

  void real_clock_short_interval_fires() {
    LongIntervalTimer timer;
    timer.set_interval_ms(10);
    QSignalSpy fired(&timer, &LongIntervalTimer::timeout);
    timer.start();
    // Real time may bring more than two timeouts between checks, hence >= and not ==.
    QVERIFY(QTest::qWaitFor([&] { return fired.count() >= 2; }));
  }
};

QTEST_GUILESS_MAIN(TestLongIntervalTimer)
#include "tst_long_interval_timer.moc"
