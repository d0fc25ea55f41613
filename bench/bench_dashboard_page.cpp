// The dashboard of a populated data folder: the main window started on the converter page and
// the dashboard page built behind it once the first frame is drawn, meanwhile a 1 ms timer
// counting how long the interface thread left it waiting (a click waits as long): the wait of
// the first tick after the first frame and the longest wait of the next 5 s; then the first
// switch to the page until it is painted (against a switch between two pages already shown);
// and the state saves of a dashboard with
// 10,000 events in the next 30 days: a save with nothing changed (every move or resize of the
// window runs one), a save after one changed event, and the window's whole save.
//
//   python3 bench/make_bench_state.py dashboard 500 50 200 > populated.json
//   python3 bench/make_bench_state.py dashboard 0 0 10000 --events-in-30-days 10000 > events.json
//   VARNOK_BENCH_DASHBOARD=populated.json VARNOK_BENCH_EVENTS=events.json bench_dashboard_page
//
// Each case runs in fresh folders set up as the program's own start sets them up (the old item
// list of the file moved into the ledger first). Without the files, a case is skipped.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <functional>
#include <memory>
#include <utility>

#include "app/app.h"
#include "app/main_window.h"
#include "dashboard_ui/dashboard_page.h"
#include "dashboard_ui/timeline_schedule_card.h"

using namespace varnok;

namespace {

// Fresh folders holding `dashboard` as "dashboard.json", its items moved into the ledger.
struct Folder {
  QTemporaryDir dir;
  LedgerStartup ledger;
  explicit Folder(const QString& dashboard) {
    for (const char* name : {"LOCALAPPDATA", "HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
      const QString path = dir.filePath(QString::fromLatin1(name));
      QDir().mkpath(path);
      qputenv(name, path.toUtf8());
    }
    const QString data = QDir(dir.filePath("LOCALAPPDATA")).filePath("Varnok");
    QDir().mkpath(data);
    QFile::copy(dashboard, QDir(data).filePath("dashboard.json"));
    ledger = open_ledger(data);
  }
};

// Runs the event loop for `ms`, or until `done` holds.
void wait_ms(int ms, const std::function<bool()>& done = {}) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms && !(done && done())) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

bool exposed(QWidget* w) { return w->windowHandle() && w->windowHandle()->isExposed(); }

void settle() {
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Waits until the window has built the dashboard page behind the converter and the page has
// nothing left to do.
std::unique_ptr<MainWindow> started_on_converter(Folder& folder) {
  MainWindow::set_dashboard_after_first_frame(true);
  auto w = std::make_unique<MainWindow>(QStringLiteral("en"), folder.ledger.service.get());
  w->_switch_tab(QStringLiteral("converter"));
  w->start();
  wait_ms(5000, [&w] { return exposed(w.get()) && w->dashboard_page != nullptr; });
  wait_ms(1500);
  settle();
  return w;
}

// Marks the first paint of the window's central widget: the deferred dashboard build follows it.
class FirstPaint : public QObject {
 public:
  explicit FirstPaint(std::function<void()> on_paint) : on_paint_(std::move(on_paint)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && on_paint_) std::exchange(on_paint_, nullptr)();
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> on_paint_;
};

void BM_WaitsWhileDashboardBuilds(benchmark::State& state) {
  const QString dashboard = qEnvironmentVariable("VARNOK_BENCH_DASHBOARD");
  if (dashboard.isEmpty()) return state.SkipWithError("VARNOK_BENCH_DASHBOARD is not set");
  double first_sum = 0, longest_max = 0, longest_sum = 0;
  int runs = 0;
  for (auto _ : state) {
    Folder folder(dashboard);
    MainWindow::set_dashboard_after_first_frame(true);
    auto w = std::make_unique<MainWindow>(QStringLiteral("en"), folder.ledger.service.get());
    w->_switch_tab(QStringLiteral("converter"));
    QElapsedTimer clock;
    clock.start();
    qint64 painted = -1, last = -1, first = -1, longest = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
      const qint64 now = clock.nsecsElapsed();
      if (painted < 0) return;
      if (first < 0) first = now - painted;
      if (last >= 0) longest = std::max(longest, now - last);
      last = now;
    });
    FirstPaint mark([&] { painted = clock.nsecsElapsed(); });
    w->centralWidget()->installEventFilter(&mark);
    tick.start();
    w->start();
    wait_ms(5000);
    w->centralWidget()->removeEventFilter(&mark);
    if (!w->dashboard_page) state.SkipWithError("the dashboard page was not built");
    first_sum += double(first) / 1e6;
    longest_sum += double(longest) / 1e6;
    longest_max = std::max(longest_max, double(longest) / 1e6);
    ++runs;
    tick.stop();
    w.reset();
    settle();
  }
  state.counters["first_tick_after_first_frame_ms"] = first_sum / runs;
  state.counters["longest_wait_ms"] = longest_sum / runs;
  state.counters["longest_wait_max_ms"] = longest_max;
}
BENCHMARK(BM_WaitsWhileDashboardBuilds)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FirstSwitchToDashboard(benchmark::State& state) {
  const QString dashboard = qEnvironmentVariable("VARNOK_BENCH_DASHBOARD");
  if (dashboard.isEmpty()) return state.SkipWithError("VARNOK_BENCH_DASHBOARD is not set");
  for (auto _ : state) {
    state.PauseTiming();
    Folder folder(dashboard);
    auto w = started_on_converter(folder);
    state.ResumeTiming();
    w->_switch_tab(QStringLiteral("dashboard"));
    QCoreApplication::processEvents();
    w->repaint();
    state.PauseTiming();
    w.reset();
    settle();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FirstSwitchToDashboard)->Unit(benchmark::kMillisecond)->Iterations(5);

// The reference: a switch to the clock page and back to the converter, both shown before.
void BM_BarePageSwitch(benchmark::State& state) {
  const QString dashboard = qEnvironmentVariable("VARNOK_BENCH_DASHBOARD");
  if (dashboard.isEmpty()) return state.SkipWithError("VARNOK_BENCH_DASHBOARD is not set");
  Folder folder(dashboard);
  auto w = started_on_converter(folder);
  w->_switch_tab(QStringLiteral("clock"));
  settle();
  bool clock = false;
  for (auto _ : state) {
    w->_switch_tab(clock ? QStringLiteral("clock") : QStringLiteral("converter"));
    QCoreApplication::processEvents();
    w->repaint();
    clock = !clock;
  }
}
BENCHMARK(BM_BarePageSwitch)->Unit(benchmark::kMillisecond)->Iterations(20);

struct EventsPage {
  std::unique_ptr<Folder> folder;
  std::unique_ptr<MainWindow> window;
  DashboardPage* page = nullptr;
};

std::unique_ptr<EventsPage> events_page(benchmark::State& state) {
  const QString events = qEnvironmentVariable("VARNOK_BENCH_EVENTS");
  if (events.isEmpty()) {
    state.SkipWithError("VARNOK_BENCH_EVENTS is not set");
    return nullptr;
  }
  auto out = std::make_unique<EventsPage>();
  out->folder = std::make_unique<Folder>(events);
  MainWindow::set_dashboard_after_first_frame(false);
  out->window = std::make_unique<MainWindow>(QStringLiteral("en"), out->folder->ledger.service.get());
  out->window->start();
  wait_ms(5000, [&out] { return exposed(out->window.get()); });
  settle();
  out->page = out->window->dashboard_page;
  out->page->save_state();  // the first save stores the events in their normalised form
  return out;
}

void BM_SaveUnchanged10kEvents(benchmark::State& state) {
  auto f = events_page(state);
  if (!f) return;
  for (auto _ : state) f->page->save_state();
}
BENCHMARK(BM_SaveUnchanged10kEvents)->Unit(benchmark::kMillisecond);

// The window's save: "dashboard.json" first, then "ui_state.json", as a move of the window runs it.
void BM_WindowSave10kEvents(benchmark::State& state) {
  auto f = events_page(state);
  if (!f) return;
  for (auto _ : state) f->window->_save_state();
}
BENCHMARK(BM_WindowSave10kEvents)->Unit(benchmark::kMillisecond);

// One event renamed through the card: the page stores the events and saves at once.
void BM_SaveOneChangedEvent10kEvents(benchmark::State& state) {
  auto f = events_page(state);
  if (!f) return;
  TimelineScheduleCard* card = f->page->timeline_card();
  ScheduleEvent event = card->get_events().at(5000);
  std::int64_t n = 0;
  for (auto _ : state) {
    event.note = QStringLiteral("renamed %1").arg(n++);
    card->add_or_update_event(event);
  }
}
BENCHMARK(BM_SaveOneChangedEvent10kEvents)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("VARNOK_NO_RESTART_ON_EXIT", "1");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
