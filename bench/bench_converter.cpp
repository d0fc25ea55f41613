// One keystroke in a converter amount field: every other row of the 18 default rows is rewritten
// and "ui_state.json" is written twice (activation, then conversion). Should stay well under a
// 16 ms frame.
#include "app/currency_row.h"
#include "app/main_window.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

using namespace varnok;

namespace {

ExchangeSnapshot default_rows_snapshot() {
  ExchangeSnapshot s;
  s.date = QStringLiteral("2026-03-05");
  s.updated_at = QStringLiteral("2026-03-05 14:03:00");
  s.source_info_url = QStringLiteral("https://rates.example/info");
  // Units per one euro, so EUR is 1.0 and a cross rate is a quotient: USD to JPY is 162.3 / 1.08,
  // about 150.3.
  const std::pair<const char*, double> rates[] = {
      {"EUR", 1.0},    {"USD", 1.08},   {"CNY", 7.8},   {"TWD", 34.9},  {"JPY", 162.3}, {"HKD", 8.44},
      {"GBP", 0.85},   {"AUD", 1.65},   {"CAD", 1.47},  {"CHF", 0.95},  {"SGD", 1.45},  {"KRW", 1450.2},
      {"INR", 90.1},   {"THB", 38.7},   {"NZD", 1.79},  {"SEK", 11.4},  {"NOK", 11.6},  {"DKK", 7.46}};
  for (const auto& [code, rate] : rates) s.eur_rates.set(QString::fromLatin1(code), rate);
  return s;
}

}  // namespace

static void BM_ConverterKeystroke(benchmark::State& state) {
  QTemporaryDir data_dir;
  // Set before the window is built, so that it already sees the temporary folder; the folder is
  // declared first and so outlives the window.
  qputenv("LOCALAPPDATA", data_dir.path().toUtf8());
  MainWindow window(QStringLiteral("en"), nullptr);
  window._on_rates_updated(default_rows_snapshot());
  CurrencyRow* row = window.rows.first();
  int digit = 0;
  // Read after the rates are in, so saves made during setup don't count.
  const int saves_before = window.state_save_count();
  for (auto _ : state) {
    // With the old amount selected, the typed digit replaces it; otherwise the number would grow
    // with each iteration.
    row->amount_edit()->selectAll();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString::number(1 + digit));
    // Handlers run before this returns; the loop doesn't process posted events such as repaints,
    // so they stay outside the timing.
    QApplication::sendEvent(row->amount_edit(), &press);
    // Cycles 0 to 8, so the keys run 1 to 9 and two in a row always differ.
    digit = (digit + 1) % 9;
  }
  state.counters["rows"] = static_cast<double>(window.rows.size());
  state.counters["saves_per_keystroke"] =
      static_cast<double>(window.state_save_count() - saves_before) / static_cast<double>(state.iterations());
}
// Wall time also counts waiting on file writes, which CPU time would miss.
BENCHMARK(BM_ConverterKeystroke)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  // Must precede QApplication, which picks its platform on construction; a value already set wins.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
