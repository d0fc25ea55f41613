// One edited item of the dashboard's cost card written through the page (ledger write-back,
// orders, caches, "dashboard.json"), against a bare plan update with its snapshot on the same
// ledger of 500 plans, both right after the card's rebuild and in a tight loop.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>
#include <sqlite3.h>

#include "core/json_file.h"
#include "dashboard/dashboard_state.h"
#include "dashboard_ui/cost_income_card.h"
#include "dashboard_ui/dashboard_page.h"
#include "finance_core/db.h"
#include "finance_core/legacy_move.h"
#include "finance_core/service.h"

using namespace varnok;

namespace {

constexpr int kPlans = 500;

struct Fixture {
  std::unique_ptr<FinanceDB> db;
  std::unique_ptr<FinanceService> service;
  std::unique_ptr<DashboardPage> page;
  QString plan_id;

  Fixture() {
    const QString folder = QDir(qEnvironmentVariable("LOCALAPPDATA")).filePath("Varnok");
    QDir().mkpath(folder);
    db = std::make_unique<FinanceDB>(QDir(folder).filePath("finance.db"));
    service = std::make_unique<FinanceService>(*db, QDir(folder).filePath("finance_backups"));
    // The legacy move inserts the plans in one transaction, without commits or snapshots; the
    // halves make the stored texts equal to the ones the page writes ("10.5", "0.5").
    ordered_json list = ordered_json::array();
    for (int i = 0; i < kPlans; ++i)
      list.push_back({{"id", QStringLiteral("plan-%1").arg(i).toStdString()},
                      {"name", QStringLiteral("Plan %1").arg(i, 3, 10, QLatin1Char('0')).toStdString()},
                      {"amount", 10.5 + i}, {"tax_rate", 0.5}, {"interest_rate", 0.5}, {"currency", "USD"},
                      {"start_date", "2026-01-10"}});
    const QString dashboard = QDir(folder).filePath("dashboard.json");
    write_file_atomic(dashboard, QByteArray::fromStdString(dump_json(ordered_json{{"subscriptions", list}})));
    migrate_from_dashboard_json(*db, dashboard);
    plan_id = QStringLiteral("plan-%1").arg(kPlans / 2);
    page = std::make_unique<DashboardPage>(nullptr, service.get(), "en");
  }

  int commits() const {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db->conn(), "SELECT COUNT(*) FROM ledger_commits", -1, &st, nullptr);
    sqlite3_step(st);
    const int n = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    return n;
  }
};

Fixture* fixture = nullptr;

// The card's own part of an edit, outside the timing: the edited amount and the rebuild of its
// rows. The rows the previous rebuild replaced are deleted first, as the event loop does
// between two edits in the program.
void edit_in_card(std::int64_t n) {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  CostIncomeCard* card = fixture->page->sub_card();
  QList<SubscriptionItem> items = card->get_items();
  for (SubscriptionItem& item : items)
    if (item.id == fixture->plan_id) item.amount = (n % 2) ? 42.5 : 17.25;
  card->set_items(items);
}

// What the card's item-change callback does: the card's items and group orders to the state.
void write_back() {
  CostIncomeCard* card = fixture->page->sub_card();
  fixture->page->state().take_items(card->get_items(), card->get_group_orders(), card);
}

void bare_update(std::int64_t n) {
  const ordered_json updates = {{"amount", (n % 2) ? "42.5" : "17.25"}};
  benchmark::DoNotOptimize(fixture->service->update_plan(fixture->plan_id, updates));
}

void BM_PageItemChange(benchmark::State& state) {
  int commits = 0;
  std::int64_t n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    edit_in_card(n);
    const int before = fixture->commits();
    state.ResumeTiming();
    write_back();
    state.PauseTiming();
    commits += fixture->commits() - before;
    ++n;
    state.ResumeTiming();
  }
  state.counters["commits_per_change"] = benchmark::Counter(static_cast<double>(commits) / static_cast<double>(n));
}
BENCHMARK(BM_PageItemChange)->Unit(benchmark::kMillisecond)->Iterations(40);

// The same ledger write right after the same card rebuild: the like-for-like reference, since a
// rebuild of 500 rows leaves the caches cold and slows the write itself.
void BM_BarePlanUpdateAfterRebuild(benchmark::State& state) {
  std::int64_t n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    edit_in_card(n);
    state.ResumeTiming();
    bare_update(n++);
  }
}
BENCHMARK(BM_BarePlanUpdateAfterRebuild)->Unit(benchmark::kMillisecond)->Iterations(40);

void BM_BarePlanUpdate(benchmark::State& state) {
  std::int64_t n = 0;
  for (auto _ : state) bare_update(n++);
}
BENCHMARK(BM_BarePlanUpdate)->Unit(benchmark::kMillisecond)->Iterations(40);

// A write-back with nothing to write: the page's own part of a change.
void BM_PageNothingChanged(benchmark::State& state) {
  for (auto _ : state) write_back();
}
BENCHMARK(BM_PageNothingChanged)->Unit(benchmark::kMillisecond)->Iterations(400);

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;
  qputenv("LOCALAPPDATA", home.path().toUtf8());
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  fixture = new Fixture();
  // The first write-back settles what the ledger holds against the card's texts.
  write_back();
  benchmark::RunSpecifiedBenchmarks();
  delete fixture;
  benchmark::Shutdown();
  return 0;
}
