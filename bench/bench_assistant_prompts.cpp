// Cost of the system prompts a chat turn builds on its worker thread, with a large dashboard:
// 500 plan items, 200 schedule events and 50 servers. Each iteration reads the state files
// afresh, as a real prompt does. Goal: the extraction prompt in under 10 ms (Release).
#include <QDir>
#include <QTemporaryDir>
#include <QTimeZone>

#include <benchmark/benchmark.h>

#include "assistant/ai_prompts.h"
#include "assistant/ai_tool_extractor.h"
#include "core/json_file.h"

using namespace varnok;

namespace {

// Holds the plan items in memory and the events, servers and rates as files in a temporary folder.
// ctx.data_dir points into that folder, which is deleted with the fixture, so ctx must not be used
// after it.
struct Fixture {
  QTemporaryDir dir;
  QList<SubscriptionItem> items;
  PromptContext ctx;

  Fixture() {
    const QStringList cats{QStringLiteral("cost"), QStringLiteral("income"), QStringLiteral("debt")};
    for (int i = 0; i < 500; ++i) {
      // Designated initialisers must keep the order in which SubscriptionItem declares its fields.
      // Categories rotate by i % 3, and only multiples of 7 get an end date: items 0, 7, 14 and so
      // on up to 497, 72 in all.
      items.append({.id = QStringLiteral("item-%1").arg(i), .name = QStringLiteral("Item %1").arg(i),
                    .category = cats[i % 3], .billing_type = QStringLiteral("monthly"), .amount = 12.5 * i,
                    .currency = QStringLiteral("CNY"), .start_date = QStringLiteral("2026-01-01"),
                    .end_date = i % 7 ? QString() : QStringLiteral("2026-06-30"), .day_of_month = 1,
                    .notes = QString(), .tag = QStringLiteral("AI"), .tax_rate = 0, .installment_months = 1,
                    .interest_rate = 0, .settled_at = QString()});
    }
    ordered_json doc = ordered_json::object();
    ordered_json events = ordered_json::array();
    for (int i = 0; i < 200; ++i) {
      // One event a day from 1 January to 19 July 2026, so the list lies on both sides of the
      // context's date, 15 April. Even events carry a detail text and odd ones an empty string.
      const QDate d = QDate(2026, 1, 1).addDays(i);
      events.push_back({{"id", QStringLiteral("ev-%1").arg(i).toStdString()},
                        {"date", d.toString(Qt::ISODate).toStdString()},
                        {"note", "会议 " + std::to_string(i)},
                        {"created_at", "2026-01-01T09:00:00"},
                        {"detail", i % 2 ? "" : "带合同"},
                        {"color", "#fbbf24"}});
    }
    ordered_json servers = ordered_json::array();
    for (int i = 0; i < 50; ++i) {
      servers.push_back({{"id", "srv-" + std::to_string(i)},
                         {"name", "node " + std::to_string(i)},
                         {"provider", "Aliyun"},
                         {"target", "198.51.100." + std::to_string(i + 1)},
                         {"billing_amount", 88},
                         {"billing_cycle", "yearly"},
                         {"currency", "CNY"},
                         {"monitor_enabled", true}});
    }
    doc["servers"] = servers;
    doc["schedule_events"] = events;
    write_json_file(QDir(dir.path()).filePath(QStringLiteral("dashboard.json")), doc);
    write_json_file(QDir(dir.path()).filePath(QStringLiteral("rates_cache.json")),
                    {{"eur_rates", {{"USD", 1.085}, {"CNY", 7.8123}, {"JPY", 162.5}}}});
    // A fixed date and time instead of the real clock, so the context is the same on whichever day
    // the bench runs.
    ctx = {.today = QDate(2026, 4, 15), .now_utc = QDateTime(QDate(2026, 4, 15), QTime(1, 30), QTimeZone::utc()),
           .data_dir = dir.path()};
  }
};

Fixture& fixture() {
  // Built on the first call and shared by both benchmarks. The library may call a benchmark
  // function several times while it settles the iteration count, and the files are not written
  // again for each call.
  static Fixture f;
  return f;
}

}  // namespace

static void BM_ExtractionMessages(benchmark::State& state) {
  // Fetched before the timed loop, so building the fixture stays out of the figures.
  Fixture& f = fixture();
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        _build_extraction_messages(QStringLiteral("明天上班"), QStringLiteral("zh"), f.items, {}, f.ctx));
  }
}
BENCHMARK(BM_ExtractionMessages)->Unit(benchmark::kMillisecond);

static void BM_FinanceChatPrompt(benchmark::State& state) {
  Fixture& f = fixture();
  // The route is made once outside the loop, which leaves only the building of the prompt to be
  // timed.
  const AgentRoute route{.intent = QStringLiteral("finance_action"), .confidence = 0.9,
                         .segments = {{QStringLiteral("finance_action"), QStringLiteral("x")}},
                         .requires_tools = true};
  for (auto _ : state) {
    benchmark::DoNotOptimize(_build_system_prompt(route, f.items, QStringLiteral("zh"), f.ctx));
  }
}
BENCHMARK(BM_FinanceChatPrompt)->Unit(benchmark::kMillisecond);

// The main this expands to creates no QCoreApplication, so code benchmarked here must work without
// an application object or event loop.
BENCHMARK_MAIN();
