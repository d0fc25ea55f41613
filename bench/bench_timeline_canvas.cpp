// One paint of the timeline card's visible strip (1,600 x 176) at zoom 5 and 28, with 365 events
// (one a day around today), the mouse hovering near a dot and the Chinese language; and one
// update of the tooltip bubble for that position. Ends with the ratio of the two paints.
#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "core/clock.h"
#include "dashboard_ui/timeline_canvas.h"

using namespace varnok;

namespace {

constexpr int kViewportWidth = 1600;
constexpr int kStripHeight = 176;

struct Scene {
  std::unique_ptr<QScrollArea> area;
  TimelineCanvas* canvas = nullptr;
  QRect strip;
  QImage image{kViewportWidth, kStripHeight, QImage::Format_ARGB32_Premultiplied};

  explicit Scene(int zoom) {
    area = std::make_unique<QScrollArea>();
    area->setWidgetResizable(false);
    area->setFrameShape(QFrame::NoFrame);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->resize(kViewportWidth, 192);
    canvas = new TimelineCanvas(area.get(), area.get());
    area->setWidget(canvas);
    canvas->set_translations(QStringLiteral("zh"));
    canvas->set_zoom(zoom);
    const QDate today = clock_today();
    QList<ScheduleEvent> events;
    for (int i = -182; i <= 182; ++i) {
      ScheduleEvent e = ScheduleEvent::create(today.addDays(i).toString(Qt::ISODate), QStringLiteral("事件 %1").arg(i),
                                              QStringLiteral("备注"), i % 7 == 0 ? QStringLiteral("#f472b6") : QString());
      events << e;
    }
    canvas->set_events(events);
    area->show();
    const int centre = int(canvas->_x_for_date(today));
    area->horizontalScrollBar()->setValue(std::max(0, centre - kViewportWidth / 2));
    const int left = area->horizontalScrollBar()->value();
    strip = QRect(left, 0, kViewportWidth, kStripHeight);
    // Hover a little beside the dot of two days from now.
    const QPointF hover(canvas->_x_for_date(today.addDays(2)) + 6, 84);
    QMouseEvent move(QEvent::MouseMove, hover, canvas->mapToGlobal(hover), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(canvas, &move);
    QCoreApplication::processEvents();
    paint();  // fonts and the festival cache warm
  }

  void paint() { canvas->render(&image, QPoint(), QRegion(strip)); }
};

// Built on first use, destroyed before the application object.
std::unique_ptr<Scene> g_zoom5;
std::unique_ptr<Scene> g_zoom28;

Scene& scene(int zoom) {
  std::unique_ptr<Scene>& s = zoom == 5 ? g_zoom5 : g_zoom28;
  if (!s) s = std::make_unique<Scene>(zoom);
  return *s;
}

void BM_PaintStrip(benchmark::State& state) {
  Scene& s = scene(int(state.range(0)));
  for (auto _ : state) {
    s.paint();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PaintStrip)->Arg(5)->Arg(28)->Unit(benchmark::kMicrosecond);

void BM_UpdateTooltipPopup(benchmark::State& state) {
  Scene& s = scene(5);
  for (auto _ : state) s.canvas->_update_tooltip_popup();
}
BENCHMARK(BM_UpdateTooltipPopup)->Unit(benchmark::kMicrosecond);

// Median time of one paint over batches, for the ratio line.
double median_paint_us(Scene& s) {
  std::vector<double> batches;
  for (int b = 0; b < 15; ++b) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i) s.paint();
    const auto t1 = std::chrono::steady_clock::now();
    batches.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count() / 20);
  }
  std::sort(batches.begin(), batches.end());
  return batches[batches.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  const double z5 = median_paint_us(scene(5));
  const double z28 = median_paint_us(scene(28));
  std::printf("paint median: zoom 5 %.1f us, zoom 28 %.1f us, ratio 28/5 %.2f\n", z5, z28, z28 / z5);
  benchmark::Shutdown();
  g_zoom5.reset();
  g_zoom28.reset();
  return 0;
}
