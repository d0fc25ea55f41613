/*
 * Turns a decoded Alipay export into import rows. The shared record reader finds the header and
 * yields records, and this code picks the columns, cleans the amount and maps the direction before
 * make_import_row builds each row.
 */
#include "finance_core/importers/alipay.h"

#include "core/text_util.h"

namespace varnok::alipay {
namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

// Both names must be on one line, so lines above the header that hold only one do not match.
bool is_header(const QString& line) { return line.contains(u("交易时间")) && line.contains(u("交易订单号")); }

QString direction_of(const QString& kind) {
  if (kind.contains(u("收入"))) return QStringLiteral("income");
  if (kind.contains(u("支出"))) return QStringLiteral("expense");
  if (kind.contains(u("不计"))) return QStringLiteral("transfer");
  // Unknown or empty text counts as an expense.
  return QStringLiteral("expense");
}

QString clean_amount(const QString& text) {
  QString out;
  for (const QChar c : text) {
    // "¥1,234.50" becomes "1234.50", which the decimal parser can read.
    if (c == QChar(0x00A5) || c == QLatin1Char(',') || c.isSpace()) continue;
    out.append(c);
  }
  return importers::decimal_text_or_zero(out);
}

}  // namespace

QList<ImportRow> parse_alipay_csv(const QString& text) {
  const importers::StatementLayout layout{is_header, {}, {}};
  QList<ImportRow> rows;
  for (const importers::StatementRecord& r : importers::read_statement_records(text, layout)) {
    const QString time = r.value(u("交易时间"));
    const QString raw_amount = r.either({"金额", "金额（元）"});
    // Skips lines that carry neither a time nor an amount, so they yield no rows.
    if (time.isEmpty() && raw_amount.isEmpty()) continue;
    const QString date = importers::date_part(time);
    const QString amount = clean_amount(raw_amount);
    // Used when the order number is blank. The record index keeps two payments of the same day and
    // amount apart, as in "alipay:2024-03-05:7:12", and reading the same file again gives the same
    // id.
    const QString made_up = QStringLiteral("alipay:") + date + u':' + QString::number(r.index()) + u':' + amount;
    rows.append(importers::make_import_row(
        r, {.source = SOURCE,
            .external_id = importers::external_id_or(py_strip(r.value(u("交易订单号"))), made_up),
            .amount = amount,
            .currency = QStringLiteral("CNY"),
            .direction = direction_of(r.value(u("收/支"))),
            .date = date,
            .counterparty = r.value(u("交易对方")),
            .description = importers::join_description({r.value(u("交易分类")), r.either({"商品说明", "商品名称"})})}));
  }
  return rows;
}

}  // namespace varnok::alipay
