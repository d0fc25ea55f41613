// Parsing statement exports: the time of one parse and the process's peak memory.
//   bench_statement_import --benchmark_filter=BM_wide_wise
// Peak memory is the whole process's, so run one benchmark per process for its figure:
//   BM_wide_wise      a Wise export with 509 empty extra columns and 50,000 short rows (652 KB)
//   BM_wide_at_cap    the same 512 columns with 3,900 rows, just under the 2,000,000-cell cap
//   BM_wise_20_cols   a Wise export of 20 filled columns and 25,000 rows (6 MB)
//   BM_wechat_narrow  a WeChat Pay export of 7 columns and 60,000 rows (6.2 MB)
// A refused statement counts as parsed; the "rows" counter tells how many rows came back.
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "finance_core/errors.h"
#include "finance_core/importers/base.h"

using namespace varnok;

namespace {

double peak_rss_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

QByteArray wide_wise(int rows) {
  QByteArray out = "date,amount,currency";
  for (int i = 0; i < 509; ++i) out += ",x" + QByteArray::number(i);
  out += '\n';
  for (int r = 0; r < rows; ++r) out += "2024-01-01,1\n";
  return out;
}

QByteArray wise_20_columns() {
  QByteArray out =
      "ID,Date,Amount,Currency,Description,Payment Reference,Running Balance,Exchange From,"
      "Exchange To,Exchange Rate,Payer Name,Payee Name,Payee Account Number,Merchant,"
      "Card Last Four Digits,Card Holder Full Name,Attachment,Note,Total fees,Exchange To Amount\n";
  for (int r = 0; r < 25000; ++r) {
    out += "TRANSFER-" + QByteArray::number(100000000 + r) +
           ",2024-03-14,-123.45,EUR,Sent money to Someone Example,Invoice 2024-0031,9876.54,EUR,USD,1.0842,"
           "Example Payer Ltd,Example Payee GmbH,DE89370400440532013000,Coffee Shop Example,1234,"
           "Jane Q Example,,monthly rent share,0.42,133.84\n";
  }
  return out;
}

QByteArray wechat_narrow() {
  QByteArray out =
      QString::fromUtf8("微信支付账单明细\n交易时间,交易类型,交易对方,商品,收/支,金额(元),交易单号\n").toUtf8();
  for (int r = 0; r < 60000; ++r) {
    out += QString::fromUtf8("2024-03-14 12:34:56,商户消费,某某便利店,饮料零食,支出,¥12.50,").toUtf8() +
           "4200001234202403141234" + QByteArray::number(100000 + r) + '\n';
  }
  return out;
}

void run(benchmark::State& state, const QByteArray& bytes, const char* name) {
  QTemporaryDir dir;
  QFile file(dir.filePath(QString::fromLatin1(name)));
  file.open(QIODevice::WriteOnly);
  file.write(bytes);
  file.close();
  qsizetype rows = 0;
  for (auto _ : state) {
    try {
      rows = parse_csv_file(file.fileName()).rows.size();
    } catch (const InvalidArgument&) {
      rows = -1;
    }
  }
  state.counters["file_kb"] = static_cast<double>(bytes.size()) / 1024.0;
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["peak_rss_mb"] = peak_rss_mb();
}

void BM_wide_wise(benchmark::State& state) { run(state, wide_wise(50000), "wise_wide.csv"); }
void BM_wide_at_cap(benchmark::State& state) { run(state, wide_wise(3900), "wise_wide.csv"); }
void BM_wise_20_cols(benchmark::State& state) { run(state, wise_20_columns(), "wise.csv"); }
void BM_wechat_narrow(benchmark::State& state) { run(state, wechat_narrow(), "wechat.csv"); }

}  // namespace

BENCHMARK(BM_wide_wise)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_wide_at_cap)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_wise_20_cols)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_wechat_narrow)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
