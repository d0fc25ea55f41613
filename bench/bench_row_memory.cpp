// What one row of the cost, income and debt card holds, against a plain Qt row of the same shape
// (a frame with the same labels, buttons and texts in the same layout, no styling of its own),
// both under the window style and shown in a column as on the dashboard. Per row: the heap in
// use (mallinfo2, the allocator's bytes handed out) after the rows are made, shown, laid out
// and painted, divided by the number of rows; and the time to make and settle them.
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>
#include <functional>
#include <malloc.h>

#include "core/clock.h"
#include "dashboard/dashboard_vocabulary.h"
#include "dashboard/item_row_text.h"
#include "dashboard_ui/item_rows.h"
#include "ui/window_style.h"

using namespace varnok;

namespace {

constexpr int kRows = 500;
const QDateTime kNow(QDate(2025, 3, 15), QTime(10, 0));

SubscriptionItem item_at(int i, bool cancelled) {
  const QStringList currencies{"USD", "EUR", "CNY", "JPY"};
  return SubscriptionItem{QStringLiteral("item-%1").arg(i),
                          QStringLiteral("Item %1").arg(i),
                          "cost",
                          "monthly",
                          10.0 + i,
                          currencies.at(i % 4),
                          "2024-01-10",
                          cancelled ? QStringLiteral("2025-01-31") : QString(),
                          0,
                          QString(),
                          "AI",
                          0.0,
                          1,
                          0.0,
                          QString()};
}

// The plain row of a running item: three labels, the name as the same rich text.
QWidget* plain_row(const SubscriptionItem& item, QWidget* parent) {
  auto* row = new QFrame(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(8, 5, 8, 5);
  layout->setSpacing(6);
  auto* name = new QLabel(QStringLiteral("<span style=\"color:#eab308;\">●</span> ") + item.name, row);
  name->setTextFormat(Qt::RichText);
  layout->addWidget(name, 1);
  auto* amount = new QLabel(sub_row_amount_text(item), row);
  amount->setTextFormat(Qt::PlainText);
  layout->addWidget(amount);
  auto* cycle = new QLabel(u'/' + sub_row_cycle_text(item, QStringLiteral("zh")), row);
  cycle->setTextFormat(Qt::PlainText);
  layout->addWidget(cycle);
  return row;
}

// The plain row of a cancelled item: two labels and two buttons; `named`: the buttons carry the
// object names the window style draws them by, as the card's buttons do.
QWidget* plain_cancelled_row(const SubscriptionItem& item, QWidget* parent, bool named = false) {
  auto* row = new QFrame(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(8, 4, 8, 4);
  layout->setSpacing(4);
  auto* name = new QLabel(QStringLiteral("<s>") + item.name + QStringLiteral("</s>"), row);
  name->setTextFormat(Qt::RichText);
  layout->addWidget(name, 1);
  auto* end = new QLabel(item.end_date, row);
  end->setTextFormat(Qt::PlainText);
  layout->addWidget(end);
  auto* resume = new QPushButton(QStringLiteral("↺"), row);
  resume->setFixedSize(20, 20);
  if (named) resume->setObjectName(QStringLiteral("InlineRefreshButton"));
  layout->addWidget(resume);
  auto* remove = new QPushButton(QStringLiteral("×"), row);
  remove->setFixedSize(18, 18);
  if (named) remove->setObjectName(QStringLiteral("RemoveButton"));
  layout->addWidget(remove);
  return row;
}

using RowMaker = std::function<QWidget*(int index, QWidget* parent)>;

// Makes kRows rows in a shown column of a 600 x 900 view and settles them; reports the heap the
// rows hold per row, and the time.
// VARNOK_BENCH_SHOTS=<folder>: the settled view of the first round is saved there as
// <benchmark>.png, to compare the look of two builds.
void measure(benchmark::State& state, const char* name, const RowMaker& make) {
  ScopedTestClock clock(kNow);
  double per_row = 0;
  for (auto _ : state) {
    state.PauseTiming();
    QScrollArea view;
    view.setWidgetResizable(true);
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setSpacing(3);
    view.setWidget(column);
    view.resize(600, 900);
    view.show();
    QCoreApplication::processEvents();
    malloc_trim(0);
    const size_t before = mallinfo2().uordblks;
    state.ResumeTiming();
    for (int i = 0; i < kRows; ++i) layout->addWidget(make(i, column));
    // The queued shows, then the layout they ask for.
    for (int turn = 0; turn < 3; ++turn) QCoreApplication::processEvents();
    QPixmap shot = view.grab();  // the rows on screen painted once
    state.PauseTiming();
    if (const QString folder = qEnvironmentVariable("VARNOK_BENCH_SHOTS"); !folder.isEmpty() && per_row == 0)
      shot.save(folder + u'/' + QLatin1String(name) + QStringLiteral(".png"));
    shot = QPixmap();
    per_row = (static_cast<double>(mallinfo2().uordblks) - static_cast<double>(before)) / kRows;
    state.ResumeTiming();
  }
  state.counters["bytes_per_row"] = per_row;
}

void BM_SubRow(benchmark::State& state) {
  measure(state, "SubRow",
          [](int i, QWidget* parent) { return new SubRow(item_at(i, false), "zh", QString(), false, parent); });
}
BENCHMARK(BM_SubRow)->Unit(benchmark::kMillisecond)->Iterations(3);

// Every kind of running row: plain, pending income, server rows with flag and status.
void BM_SubRowKinds(benchmark::State& state) {
  measure(state, "SubRowKinds", [](int i, QWidget* parent) {
    SubscriptionItem item = item_at(i, false);
    if (i % 3 == 1) {
      item.category = QStringLiteral("income");
      item.tag = QStringLiteral("工资");
      item.tax_rate = 10;
    } else if (i % 3 == 2) {
      item.tag = SERVER_TAG;
      item.name = QStringLiteral("10.0.%1.1").arg(i);
      item.notes = QStringLiteral("node");
    }
    auto* row = new SubRow(item, i % 2 ? "zh" : "en", i % 4 ? QStringLiteral("de") : QString(), i % 3 == 1, parent);
    if (i % 5 == 0) row->set_server_status(i % 2, 20 + i, QString());
    return row;
  });
}
BENCHMARK(BM_SubRowKinds)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PlainRow(benchmark::State& state) {
  measure(state, "PlainRow", [](int i, QWidget* parent) { return plain_row(item_at(i, false), parent); });
}
BENCHMARK(BM_PlainRow)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CancelledSubRow(benchmark::State& state) {
  measure(state, "CancelledSubRow",
          [](int i, QWidget* parent) { return new CancelledSubRow(item_at(i, true), "zh", parent); });
}
BENCHMARK(BM_CancelledSubRow)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PlainCancelledRow(benchmark::State& state) {
  measure(state, "PlainCancelledRow",
          [](int i, QWidget* parent) { return plain_cancelled_row(item_at(i, true), parent); });
}
BENCHMARK(BM_PlainCancelledRow)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PlainCancelledRowNamed(benchmark::State& state) {
  measure(state, "PlainCancelledRowNamed",
          [](int i, QWidget* parent) { return plain_cancelled_row(item_at(i, true), parent, true); });
}
BENCHMARK(BM_PlainCancelledRowNamed)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // VARNOK_BENCH_UNSTYLED=1: without the window style, for the toolkit's own share.
  if (qEnvironmentVariableIsEmpty("VARNOK_BENCH_UNSTYLED")) install_window_style();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
