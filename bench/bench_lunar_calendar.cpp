// Cost of the calendar texts the timeline asks for on every repaint (one call per day shown).
#include "dashboard/festivals.h"

#include <benchmark/benchmark.h>

using namespace varnok;

static void BM_LunarConvertYear(benchmark::State& state) {
  const LunarCalendar* cal = lunar_calendar();
  const QDate start(2026, 1, 1);
  for (auto _ : state) {
    for (int i = 0; i < 365; ++i) benchmark::DoNotOptimize(cal->convert(start.addDays(i)));
  }
  state.SetItemsProcessed(state.iterations() * 365);
}
BENCHMARK(BM_LunarConvertYear);

static void BM_FestivalInfoYear(benchmark::State& state) {
  const QDate start(2026, 1, 1);
  for (auto _ : state) {
    for (int i = 0; i < 365; ++i) benchmark::DoNotOptimize(_festival_info(start.addDays(i)));
  }
  state.SetItemsProcessed(state.iterations() * 365);
}
BENCHMARK(BM_FestivalInfoYear);

BENCHMARK_MAIN();
