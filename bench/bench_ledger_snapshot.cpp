// One plan update with its automatic snapshot, against a bare online backup of the same file,
// at 1, 20 and 100 MB. Each benchmark and size gets its own fresh ledger, so neither measurement
// runs on a ledger the other has grown.
//   bench_ledger_snapshot --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
// prints the median and the minimum of the runs; interleaving spreads the machine's load alike.
// BM_snapshot_over_bare times both on one ledger in alternating pairs and prints their ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <sqlite3.h>

#include "finance_core/db.h"
#include "finance_core/service.h"
#include "finance_core/sql.h"

using namespace varnok;

namespace {

struct Ledger {
  QTemporaryDir dir;
  std::unique_ptr<FinanceDB> db;
  std::unique_ptr<FinanceService> service;
  QString plan_id;

  explicit Ledger(qint64 megabytes) {
    db = std::make_unique<FinanceDB>(dir.filePath("finance.db"));
    service = std::make_unique<FinanceService>(*db, dir.filePath("finance_backups"));
    // Filler transactions of about 1 KB each, written directly.
    WriteTransaction txn(db->conn());
    Statement insert(db->conn(),
                     "INSERT INTO transactions (id, direction, amount, currency, date, account_id, "
                     "notes, created_at, updated_at) VALUES (?, 'expense', '1.00', 'CNY', "
                     "'2024-01-01', 'a', ?, '2024-01-01T00:00:00', '2024-01-01T00:00:00')");
    const QString notes(900, QLatin1Char('n'));
    for (qint64 i = 0; i < megabytes * 1000; ++i) {
      insert.bind(1, QStringLiteral("t%1").arg(i)).bind(2, notes);
      insert.run();
    }
    txn.commit();
    exec_sql(db->conn(), "PRAGMA wal_checkpoint(TRUNCATE)");
    plan_id = service->create_plan("Rent", "cost", "monthly", "100", "CNY", "2024-01-01").first.id;
    clear_snapshots();
  }

  void clear_snapshots() {
    QDir folder(dir.filePath("finance_backups"));
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden)) folder.remove(name);
  }
};

// One ledger per (benchmark, size), made on its first use.
Ledger& ledger(const std::string& name, qint64 megabytes) {
  static std::map<std::string, std::unique_ptr<Ledger>> made;
  auto& slot = made[name + "/" + std::to_string(megabytes)];
  if (!slot) slot = std::make_unique<Ledger>(megabytes);
  return *slot;
}

void BM_update_plan_with_snapshot(benchmark::State& state) {
  Ledger& l = ledger("update", state.range(0));
  int round = 0;
  for (auto _ : state) {
    l.service->update_plan(l.plan_id, ordered_json{{"amount", std::to_string(++round)}});
    state.PauseTiming();
    l.clear_snapshots();
    state.ResumeTiming();
  }
  state.counters["db_MB"] = static_cast<double>(QFileInfo(l.dir.filePath("finance.db")).size()) / 1e6;
}

// A plain online backup of the ledger's file into a new file beside the snapshots.
void bare_backup(Ledger& l) {
  const QByteArray source = QFile::encodeName(l.dir.filePath("finance.db"));
  const QByteArray target = QFile::encodeName(l.dir.filePath("finance_backups/bare.sqlite"));
  sqlite3* from = nullptr;
  sqlite3* to = nullptr;
  sqlite3_open(source.constData(), &from);
  sqlite3_open(target.constData(), &to);
  sqlite3_backup* b = sqlite3_backup_init(to, "main", from, "main");
  sqlite3_backup_step(b, -1);
  sqlite3_backup_finish(b);
  sqlite3_close(to);
  sqlite3_close(from);
}

void BM_bare_backup(benchmark::State& state) {
  Ledger& l = ledger("bare", state.range(0));
  for (auto _ : state) {
    bare_backup(l);
    state.PauseTiming();
    l.clear_snapshots();
    state.ResumeTiming();
  }
}

// Both on the same ledger, one right after the other, their order alternating: every write
// grows the ledger a little (commit, audit and manifest rows), and the machine's load changes
// from second to second, so separate runs compare unlike things. "over_bare" is the ratio of
// the two sums of wall time.
void BM_snapshot_over_bare(benchmark::State& state) {
  Ledger& l = ledger("pair", state.range(0));
  using Clock = std::chrono::steady_clock;
  Clock::duration update{};
  Clock::duration bare{};
  int round = 0;
  for (auto _ : state) {
    const bool update_first = ++round % 2 == 1;
    for (int step = 0; step < 2; ++step) {
      const auto start = Clock::now();
      if ((step == 0) == update_first) {
        l.service->update_plan(l.plan_id, ordered_json{{"amount", std::to_string(round)}});
        update += Clock::now() - start;
      } else {
        bare_backup(l);
        bare += Clock::now() - start;
      }
    }
    state.PauseTiming();
    l.clear_snapshots();
    state.ResumeTiming();
  }
  state.counters["over_bare"] = std::chrono::duration<double>(update) / std::chrono::duration<double>(bare);
  state.counters["db_MB"] = static_cast<double>(QFileInfo(l.dir.filePath("finance.db")).size()) / 1e6;
}

}  // namespace

double min_of(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

BENCHMARK(BM_update_plan_with_snapshot)->Arg(1)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", min_of);
BENCHMARK(BM_bare_backup)->Arg(1)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", min_of);
BENCHMARK(BM_update_plan_with_snapshot)->Arg(20)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", min_of);
BENCHMARK(BM_bare_backup)->Arg(20)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", min_of);
BENCHMARK(BM_update_plan_with_snapshot)->Arg(100)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", min_of);
BENCHMARK(BM_bare_backup)->Arg(100)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", min_of);
BENCHMARK(BM_snapshot_over_bare)->Arg(1)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", min_of);
BENCHMARK(BM_snapshot_over_bare)->Arg(20)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", min_of);
BENCHMARK(BM_snapshot_over_bare)->Arg(100)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", min_of);
BENCHMARK_MAIN();
