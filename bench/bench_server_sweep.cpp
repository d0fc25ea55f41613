// The server monitor's sweep of 50 targets against a stand-in ping that waits 1 s and fails:
// the interface thread stays responsive (largest gap of a 1 ms probe timer), every sweep
// completes well inside the 10-second interval (also under `taskset -c 0,1`), and starting a
// sweep and handling one result are cheap. No ICMP and no lookup leave the machine: the targets
// are documentation addresses and the lookup services a closed loopback port.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <algorithm>

#include "dashboard/server_workers.h"
#include "dashboard_ui/server_monitor_card.h"

using namespace varnok;

namespace {

constexpr int kTargets = 50;

QList<MonitorTarget> fifty_targets() {
  QList<MonitorTarget> out;
  for (int i = 1; i <= kTargets; ++i) {
    out.append(MonitorTarget{.target = QStringLiteral("192.0.2.%1").arg(i), .automatic = i % 2 == 0});
  }
  return out;
}

// Runs the event loop until the current sweep has every result; returns the largest gap between
// two ticks of a 1 ms timer, in ms, and the sweep's duration through `sweep_ms`.
double run_sweep(ServerStatusCardV2& card, double* sweep_ms) {
  QElapsedTimer clock;
  clock.start();
  qint64 last_tick = 0;
  qint64 max_gap = 0;
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  probe.setInterval(1);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    max_gap = std::max(max_gap, now - last_tick);
    last_tick = now;
  });
  probe.start();
  last_tick = clock.nsecsElapsed();
  card._ping_all();
  QEventLoop loop;
  QTimer poll;
  poll.setInterval(5);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (card.state().pending() == 0 && !card.state().last_refresh().isEmpty()) loop.quit();
    if (clock.elapsed() > 30000) loop.quit();
  });
  poll.start();
  loop.exec();
  *sweep_ms = double(clock.nsecsElapsed()) / 1e6;
  return double(max_gap) / 1e6;
}

// The same probe for `ms` without a sweep: what the machine itself costs the interface thread.
double idle_gap(int ms) {
  QElapsedTimer clock;
  clock.start();
  qint64 last_tick = clock.nsecsElapsed();
  qint64 max_gap = 0;
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  probe.setInterval(1);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    max_gap = std::max(max_gap, now - last_tick);
    last_tick = now;
  });
  probe.start();
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
  return double(max_gap) / 1e6;
}

void wait_idle() {
  ping_thread_pool()->waitForDone();
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace

// One whole sweep per iteration; the figures are counters.
static void BM_SweepOfFiftySilentTargets(benchmark::State& state) {
  ServerStatusCardV2 card;
  card.sweep_timer()->stop();
  card.set_targets(fifty_targets());
  double worst_gap = 0;
  double worst_sweep = 0;
  double dummy = 0;
  run_sweep(card, &dummy);  // the sweep set_targets started
  for (auto _ : state) {
    double sweep_ms = 0;
    worst_gap = std::max(worst_gap, run_sweep(card, &sweep_ms));
    worst_sweep = std::max(worst_sweep, sweep_ms);
    state.SetIterationTime(sweep_ms / 1000.0);
  }
  state.counters["max_ui_gap_ms"] = worst_gap;
  state.counters["idle_max_gap_ms"] = idle_gap(4000);
  state.counters["worst_sweep_ms"] = worst_sweep;
  state.counters["pending_after"] = card.state().pending();
  state.counters["ping_threads"] = ping_thread_pool()->maxThreadCount();
  wait_idle();
}
BENCHMARK(BM_SweepOfFiftySilentTargets)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// Starting a sweep: 50 rows turn from red to amber and 50 tasks are queued. The tasks of one
// sweep become stale at the next, so queued ones end without running the command.
static void BM_StartSweep(benchmark::State& state) {
  ServerStatusCardV2 card;
  card.sweep_timer()->stop();
  card.set_targets(fifty_targets());
  const QStringList targets = card.state().targets();
  for (auto _ : state) {
    state.PauseTiming();
    QCoreApplication::processEvents();
    for (const QString& t : targets) {
      card._on_ping_result(card.state().generation(), t, false, -1, QStringLiteral("Request timed out"));
    }
    state.ResumeTiming();
    card._ping_all();
  }
  wait_idle();
}
BENCHMARK(BM_StartSweep)->Unit(benchmark::kMicrosecond)->Iterations(200);

// Handling one current result for a target with a row; every result changes the row's colour.
static void BM_HandleResult(benchmark::State& state) {
  ServerStatusCardV2 card;
  card.sweep_timer()->stop();
  card.set_targets(fifty_targets());
  wait_idle();
  const QStringList targets = card.state().targets();
  qsizetype i = 0;
  bool alive = false;
  for (auto _ : state) {
    card._on_ping_result(card.state().generation(), targets[i], alive, alive ? 12 : -1,
                         alive ? QStringLiteral("12 ms") : QStringLiteral("Request timed out"));
    i = (i + 1) % targets.size();
    if (i == 0) alive = !alive;
  }
  wait_idle();
}
BENCHMARK(BM_HandleResult)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("VARNOK_GEO1_BASE_URL", "https://127.0.0.1:9");
  qputenv("VARNOK_GEO2_BASE_URL", "https://127.0.0.1:9");
  QTemporaryDir bin;
  QFile ping(bin.filePath("ping"));
  if (!ping.open(QIODevice::WriteOnly)) return 1;
  ping.write("#!/bin/sh\nsleep 1\necho '1 packets transmitted, 0 received, 100% packet loss'\nexit 1\n");
  ping.close();
  ping.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  qputenv("PATH", bin.path().toUtf8() + ":" + qgetenv("PATH"));

  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  QThreadPool::globalInstance()->waitForDone();
  wait_idle();
  return 0;
}
