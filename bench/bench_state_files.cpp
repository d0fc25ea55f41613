// Reading damaged or hostile input: a JSON object of 80,000 members through both readers and the
// dashboard store, and wide statements through the importers (a refused 10,000-column file and
// the widest accepted one, 512 columns by 2,000 rows). Each should take well under a second.
#include "core/json_file.h"
#include "core/lenient_json.h"
#include "dashboard/dashboard_store.h"
#include "finance_core/errors.h"
#include "finance_core/importers/base.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace varnok;

namespace {

// Each generated member ends in a comma, so the fixed "last" member closes the list validly: 2
// gives {"key0": 0,"key1": 1,"last": 0}, one member more than asked. The keys are all distinct.
std::string wide_object(int members) {
  std::string text = "{";
  for (int i = 0; i < members; ++i) text += "\"key" + std::to_string(i) + "\": " + std::to_string(i) + ",";
  text += "\"last\": 0}";
  return text;
}

// The QFile destructor flushes and closes on return, so the caller reads a complete file. `dir`
// must outlive the returned path, as its destructor deletes the folder.
QString write_file(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
  QFile f(dir.filePath(name));
  f.open(QIODevice::WriteOnly);
  f.write(bytes);
  return f.fileName();
}

QByteArray statement(int columns, int rows) {
  QByteArray out = "date,amount";
  for (int c = 2; c < columns; ++c) out += ",c" + QByteArray::number(c);
  out += '\n';
  // The date, the number and columns - 2 commas make exactly `columns` fields: for 4,
  // "2024-01-01,0,," under "date,amount,c2,c3".
  for (int r = 0; r < rows; ++r) out += "2024-01-01," + QByteArray::number(r) + QByteArray(columns - 2, ',') + '\n';
  return out;
}

}  // namespace

static void BM_StrictObject80k(benchmark::State& state) {
  const std::string text = wide_object(80000);
  for (auto _ : state) benchmark::DoNotOptimize(parse_json(text));
}
BENCHMARK(BM_StrictObject80k)->Unit(benchmark::kMillisecond);

static void BM_LenientObject80k(benchmark::State& state) {
  const std::string text = wide_object(80000);
  for (auto _ : state) benchmark::DoNotOptimize(parse_json_lenient(text));
}
BENCHMARK(BM_LenientObject80k)->Unit(benchmark::kMillisecond);

static void BM_DashboardStoreObject80k(benchmark::State& state) {
  QTemporaryDir dir;
  const QString path = write_file(dir, "dashboard.json", QByteArray::fromStdString(wide_object(80000)));
  for (auto _ : state) {
    // A new store per iteration keeps one iteration's loaded state from serving the next.
    DashboardDataManager store(path);
    benchmark::DoNotOptimize(store.get_settlement_currency());
  }
}
BENCHMARK(BM_DashboardStoreObject80k)->Unit(benchmark::kMillisecond);

static void BM_StatementRefused10000Columns(benchmark::State& state) {
  QTemporaryDir dir;
  // About 20 MB: 2,000 rows of some 10,012 bytes each, built and written before timing starts.
  const QString path = write_file(dir, "wise.csv", statement(10000, 2000));
  for (auto _ : state) {
    try {
      // Refusal is the expected outcome, so the time includes throwing and catching; any other
      // exception type would escape.
      parse_csv_file(path);
    } catch (const InvalidArgument&) {
    }
  }
}
BENCHMARK(BM_StatementRefused10000Columns)->Unit(benchmark::kMillisecond);

static void BM_Statement512Columns2000Rows(benchmark::State& state) {
  QTemporaryDir dir;
  const QString path = write_file(dir, "wise.csv", statement(512, 2000));
  // No catch here: a refusal would end the program instead of being timed as a parse.
  for (auto _ : state) benchmark::DoNotOptimize(parse_csv_file(path));
}
BENCHMARK(BM_Statement512Columns2000Rows)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
