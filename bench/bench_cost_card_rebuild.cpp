// The cost, income and debt card with 500 items (three categories, every tag, 50 server items
// whose countries and ping results are cached) and a rate snapshot, offscreen: one rebuild
// through set_items (alone, and until the card is on screen again), the same rows built on their
// own (the rows' share of a rebuild), and one hand-over of the ping cache for the 50 targets.
// BM_ItemChangeSettled: one item added, edited, cancelled or deleted, with 500 and 1,000 items,
// the card told which (or, list_only, comparing every item), until the card is on screen again
// (the card's own part of a change: the page's ledger write and save are bench_page_item_change).
// BM_LanguageSettled: a rebuild that changes every row. Ends with the lookups the rebuilds
// started.
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

#include "core/clock.h"
#include "dashboard/cost_income_rules.h"
#include "dashboard/dashboard_state.h"
#include "dashboard/dashboard_vocabulary.h"
#include "dashboard_ui/cost_income_card.h"
#include "dashboard_ui/item_rows.h"

using namespace varnok;

namespace {

constexpr int kItems = 500;
constexpr int kServers = 50;
const QDateTime kNow(QDate(2025, 3, 15), QTime(10, 0));
int g_lookups = 0;

struct Data {
  QList<SubscriptionItem> items;
  OrderedMap<QString> countries;
  OrderedMap<ServerPingStatus> pings;
  ExchangeSnapshot snapshot;
};

Data make_data(int item_count = kItems) {
  Data d;
  const QStringList currencies{"USD", "EUR", "CNY", "JPY"};
  const QStringList billing{"monthly", "quarterly", "yearly", "once"};
  for (const QString& code : currencies) d.snapshot.eur_rates.set(code, 1.0 + currencies.indexOf(code));
  for (int i = 0; i < kServers; ++i) {
    const QString target = QStringLiteral("10.1.%1.%2").arg(i / 200).arg(i % 200 + 1);
    SubscriptionItem s{QStringLiteral("srv-%1").arg(i), target, "cost", "monthly", 5.0 + i, "USD", "2024-01-10",
                       QString(), 0, QString(), SERVER_TAG, 0.0, 1, 0.0, QString()};
    d.items << s;
    d.countries.insert(target, i % 2 ? QStringLiteral("jp") : QStringLiteral("de"));
    d.pings.insert(target, ServerPingStatus{.is_alive = i % 3 != 0, .latency_ms = 20 + i, .detail_text = QString()});
  }
  const QStringList columns{"cost", "income", "debt"};
  for (int i = kServers; i < item_count; ++i) {
    const QString column = columns.at(i % 3);
    const QStringList& tags = _tag_keys_for_category(column);
    QString tag = tags.at((i / 3) % tags.size());
    if (tag == SERVER_TAG) tag = tags.first();
    const QString end = i % 17 == 0 ? QStringLiteral("2025-01-31") : QString();  // some cancelled
    d.items << SubscriptionItem{QStringLiteral("item-%1").arg(i), QStringLiteral("Item %1").arg(i), column,
                                billing.at(i % 4), 10.0 + i, currencies.at(i % 4), QStringLiteral("2024-0%1-1%2").arg(i % 9 + 1).arg(i % 10),
                                end, 0, QString(), tag, column == u"income" ? 10.0 : 0.0,
                                column == u"debt" && i % 2 ? 12 : 1, 0.0, QString()};
  }
  return d;
}

// The card as the dashboard page feeds it, before its items.
void feed_card(CostIncomeCard* card, const Data& d) {
  card->set_geo_task_starter([](const QString&, const QString&) { ++g_lookups; });
  card->set_server_country_cache(d.countries);
  card->set_server_ping_cache(d.pings);
  card->set_snapshot(d.snapshot);
}

std::unique_ptr<CostIncomeCard> make_card(const Data& d) {
  auto card = std::make_unique<CostIncomeCard>();
  feed_card(card.get(), d);
  card->resize(1200, 900);
  card->show();
  return card;
}

void BM_Rebuild(benchmark::State& state) {
  ScopedTestClock clock(kNow);
  const Data d = make_data();
  auto card = make_card(d);
  card->set_items(d.items);
  QCoreApplication::processEvents();
  for (auto _ : state) {
    card->set_items(d.items);
    state.PauseTiming();
    // The previous groups and rows go by deferred deletion; not part of the rebuild itself.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Rebuild)->Unit(benchmark::kMillisecond);

// The rebuild until the card is on screen again: the posted shows, layouts and the paint. The
// card scrolls in a 1200 x 900 view as on the dashboard page, so only what shows is painted.
void BM_RebuildSettled(benchmark::State& state) {
  ScopedTestClock clock(kNow);
  const Data d = make_data();
  QScrollArea view;
  view.setWidgetResizable(true);
  view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view.setFrameShape(QFrame::NoFrame);
  auto* card = new CostIncomeCard;
  feed_card(card, d);
  view.setWidget(card);
  view.resize(1200, 900);
  view.show();
  card->set_items(d.items);
  QCoreApplication::processEvents();
  for (auto _ : state) {
    card->set_items(d.items);
    QCoreApplication::processEvents();
    state.PauseTiming();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_RebuildSettled)->Unit(benchmark::kMillisecond);

// A card in a 1200 x 900 view as on the dashboard page, settled with the items.
struct ShownCard {
  QScrollArea view;
  CostIncomeCard* card = new CostIncomeCard;
  explicit ShownCard(const Data& d) {
    view.setWidgetResizable(true);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setFrameShape(QFrame::NoFrame);
    feed_card(card, d);
    view.setWidget(card);
    view.resize(1200, 900);
    view.show();
    card->set_items(d.items);
    // Open groups further down build their rows a group per turn: all of them, before timing.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 500) QCoreApplication::processEvents();
  }
};

// One change of the kind `state.range(1)` (0 add, 1 edit, 2 cancel, 3 delete) to an income item
// (its groups are open) with state.range(0) items, until the card is settled on screen. The card
// is told which item changed, as the page passes on the state's notice (and as the card's own
// actions do); state.range(2) = 1 hands over the list alone, which compares every item. Each
// iteration starts from the full list, so every change has its own undo outside the timing.
void BM_ItemChangeSettled(benchmark::State& state) {
  ScopedTestClock clock(kNow);
  const Data d = make_data(static_cast<int>(state.range(0)));
  ShownCard shown(d);
  const int kind = static_cast<int>(state.range(1));
  const bool with_ids = state.range(2) == 0;
  int target = static_cast<int>(d.items.size()) / 2;  // a running income item, its group open
  while (d.items.at(target).category != u"income" || d.items.at(target).is_cancelled()) ++target;
  const QString id = d.items.at(target).id;
  std::int64_t n = 0;
  for (auto _ : state) {
    QList<SubscriptionItem> items = d.items;
    ItemChanges change;
    ItemChanges undo;
    switch (kind) {
      case 0: {
        SubscriptionItem added = items.at(target);
        added.id = QStringLiteral("added-%1").arg(n);
        items.insert(target + 1, added);
        change.added << added.id;
        undo.removed << added.id;
        break;
      }
      case 1:
        items[target].amount += 1.0 + static_cast<double>(n % 7);
        change.changed << id;
        undo.changed << id;
        break;
      case 2:
        items[target].end_date = QStringLiteral("2025-02-28");
        change.changed << id;
        undo.changed << id;
        break;
      default:
        items.removeAt(target);
        change.removed << id;
        undo.added << id;
        break;
    }
    if (with_ids) {
      shown.card->set_items(items, change);
    } else {
      shown.card->set_items(items);
    }
    QCoreApplication::processEvents();
    state.PauseTiming();
    if (with_ids) {
      shown.card->set_items(d.items, undo);
    } else {
      shown.card->set_items(d.items);
    }
    // Until the undo's rows built later (groups off screen, a slice a turn) are all made: each
    // change starts from a card with nothing left to do, as one made by hand does.
    QElapsedTimer idle;
    idle.start();
    while (idle.elapsed() < 100) QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ++n;
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ItemChangeSettled)
    ->ArgsProduct({{500, 1000}, {0, 1, 2, 3}, {0, 1}})
    ->ArgNames({"items", "kind", "list_only"})
    ->Unit(benchmark::kMillisecond);

// A rebuild in which every row changes (the other language), until settled on screen.
void BM_LanguageSettled(benchmark::State& state) {
  ScopedTestClock clock(kNow);
  const Data d = make_data(static_cast<int>(state.range(0)));
  ShownCard shown(d);
  std::int64_t n = 0;
  for (auto _ : state) {
    shown.card->set_translations({}, n++ % 2 ? QStringLiteral("zh") : QStringLiteral("en"));
    QCoreApplication::processEvents();
    state.PauseTiming();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LanguageSettled)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);

// The rows of one rebuild alone, made as the rebuild makes them.
void BM_RowsOnly(benchmark::State& state) {
  ScopedTestClock clock(kNow);
  const Data d = make_data();
  QWidget host;
  for (auto _ : state) {
    for (const SubscriptionItem& item : d.items) {
      QWidget* row = item.is_cancelled()
                         ? static_cast<QWidget*>(new CancelledSubRow(item, QStringLiteral("zh"), &host))
                         : new SubRow(item, QStringLiteral("zh"), d.countries.value(item.name),
                                      item.category == u"income" && !item.is_income_settled(kNow.date()), &host);
      benchmark::DoNotOptimize(row);
    }
    state.PauseTiming();
    qDeleteAll(host.findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    state.ResumeTiming();
  }
}
BENCHMARK(BM_RowsOnly)->Unit(benchmark::kMillisecond);

void BM_PingCache(benchmark::State& state) {
  ScopedTestClock clock(kNow);
  const Data d = make_data();
  auto card = make_card(d);
  card->set_items(d.items);
  for (auto _ : state) card->set_server_ping_cache(d.pings);
}
BENCHMARK(BM_PingCache)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("country lookups started for cached targets: %d\n", g_lookups);
  return 0;
}
