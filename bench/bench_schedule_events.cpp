// Ten thousand schedule events in today and the next 30 days (as `make_bench_state.py dashboard
// 0 0 10000 --events-in-30-days 10000` writes them), on the interface thread:
// - BM_CardTakesEvents10k: the timeline card handed them, as the page does at its start, until
//   it is painted;
// - BM_EventChangeViews10k: one event renamed on the card until the canvas and the 30-day list
//   are painted again, the card alone (nothing stored);
// - BM_EventChangeState10k: the dashboard's state taking that change and queuing the save of
//   "dashboard.json" (the events are converted and written on the state files' writer thread);
// - BM_EventChangeStoreWrite10k: the write part, the store's conversion and write of the changed
//   list waited for (its time; its CPU is the interface thread's share);
// - BM_HoverBusyDay10k: the mouse over a day of 323 events, its bubble and the canvas updated.
// With the page's bench BM_SaveOneChangedEvent10kEvents (everything at once) they split the save
// after one changed event. Run under Xvfb: xvfb-run -a bench/bench_schedule_events
#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>
#include <memory>

#include "core/clock.h"
#include "dashboard/dashboard_state.h"
#include "dashboard/dashboard_store.h"
#include "dashboard_ui/timeline_canvas.h"
#include "dashboard_ui/timeline_schedule_card.h"

using namespace varnok;

namespace {

constexpr int kEvents = 10000;
constexpr int kChanged = 5000;

QList<ScheduleEvent> bench_events() {
  static const char* const kColors[] = {"#60a5fa", "#f472b6", "#34d399", "#fbbf24", "#a78bfa", ""};
  const QDate today = clock_today();
  QList<ScheduleEvent> events;
  events.reserve(kEvents);
  for (int i = 0; i < kEvents; ++i) {
    ScheduleEvent e;
    e.id = QStringLiteral("bench-event-%1").arg(i, 5, 10, QLatin1Char('0'));
    e.date = today.addDays(i % 31).toString(Qt::ISODate);
    e.note = QStringLiteral("Event %1").arg(i);
    e.created_at = QStringLiteral("2026-01-01T%1:%2:%3")
                       .arg(i / 3600 % 24, 2, 10, QLatin1Char('0'))
                       .arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
                       .arg(i % 60, 2, 10, QLatin1Char('0'));
    e.detail = i % 4 == 0 ? QStringLiteral("Detail of event %1").arg(i) : QString();
    e.color = QString::fromLatin1(kColors[i % 6]);
    events << e;
  }
  return events;
}

// Until what the change asked for is laid out and painted, as the event loop does it.
void settle() {
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The card in a shown window of the dashboard's width.
struct CardWindow {
  std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
  TimelineScheduleCard* card = nullptr;
  CardWindow() {
    auto* layout = new QVBoxLayout(window.get());
    card = new TimelineScheduleCard(window.get());
    layout->addWidget(card);
    window->resize(1600, 560);
    card->set_translations(QStringLiteral("en"));
  }
  void show() {
    window->show();
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    settle();
  }
};

void BM_CardTakesEvents10k(benchmark::State& state) {
  const QList<ScheduleEvent> events = bench_events();
  for (auto _ : state) {
    state.PauseTiming();
    CardWindow w;
    w.show();
    state.ResumeTiming();
    w.card->set_events(events);
    settle();
  }
}
BENCHMARK(BM_CardTakesEvents10k)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_EventChangeViews10k(benchmark::State& state) {
  CardWindow w;
  w.card->set_events(bench_events());
  w.show();
  ScheduleEvent event = w.card->get_events().at(kChanged);
  int n = 0;
  for (auto _ : state) {
    event.note = QStringLiteral("renamed %1").arg(n++);
    w.card->add_or_update_event(event);
    settle();
  }
}
BENCHMARK(BM_EventChangeViews10k)->Unit(benchmark::kMillisecond);

// The mouse moving over the dot of a day of 323 events: the bubble for that day and the canvas
// repainted.
void BM_HoverBusyDay10k(benchmark::State& state) {
  CardWindow w;
  w.card->set_events(bench_events());
  w.show();
  TimelineCanvas* canvas = w.card->canvas();
  const double x = canvas->_x_for_date(clock_today().addDays(2));
  int n = 0;
  for (auto _ : state) {
    const QPointF at(x + (n++ % 2 ? 1 : -1), 84);
    QMouseEvent move(QEvent::MouseMove, at, canvas->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(canvas, &move);
    settle();
  }
}
BENCHMARK(BM_HoverBusyDay10k)->Unit(benchmark::kMillisecond);

// A data folder of its own for the state and the store.
struct Folder {
  QTemporaryDir dir;
  Folder() {
    for (const char* name : {"LOCALAPPDATA", "HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
      const QString path = dir.filePath(QString::fromLatin1(name));
      QDir().mkpath(path);
      qputenv(name, path.toUtf8());
    }
  }
  QString dashboard() const { return QDir(dir.filePath("LOCALAPPDATA")).filePath("dashboard.json"); }
};

void BM_EventChangeState10k(benchmark::State& state) {
  Folder folder;
  DashboardState dash(nullptr, std::make_unique<DashboardDataManager>(folder.dashboard()));
  dash.set_events(bench_events());
  // The card hands over its list, sorted.
  QList<ScheduleEvent> events = dash.events();
  int n = 0;
  for (auto _ : state) {
    events[kChanged].note = QStringLiteral("renamed %1").arg(n++);
    dash.set_events(events);
  }
}
BENCHMARK(BM_EventChangeState10k)->Unit(benchmark::kMillisecond);

void BM_EventChangeStoreWrite10k(benchmark::State& state) {
  Folder folder;
  DashboardDataManager store(folder.dashboard());
  QList<ScheduleEvent> events = bench_events();
  store.set_schedule_events(events);
  store.save();
  int n = 0;
  for (auto _ : state) {
    events[kChanged].note = QStringLiteral("renamed %1").arg(n++);
    store.set_schedule_events(events);
    store.save();
  }
}
BENCHMARK(BM_EventChangeStoreWrite10k)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("VARNOK_NO_RESTART_ON_EXIT", "1");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
