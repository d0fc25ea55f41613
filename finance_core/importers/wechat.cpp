/*
 * Turns a decoded WeChat Pay export into import rows in CNY. Three helpers form the layout given
 * to the shared record reader: one recognises the heading line, one picks the separator and one
 * normalises the headings. The others work on each record's values, finding and cleaning the
 * amount and mapping the direction text. Lookups rely on the normalised headings.
 */
#include "finance_core/importers/wechat.h"

#include "core/text_util.h"

namespace varnok::wechat {
namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

QString column_name(QString name) {
  // The byte-order mark is looked for at the very start, so it goes first. Full-width brackets
  // then become ASCII, letting "金额（元）" match the "金额(元)" looked up in amount_text.
  if (name.startsWith(QChar(0xFEFF))) name.remove(0, 1);
  name.replace(QChar(0xFF08), QLatin1Char('(')).replace(QChar(0xFF09), QLatin1Char(')'));
  return py_strip(name);
}

bool is_header(const QString& line) {
  // Both headings must be on the line, so introductory text that mentions just one is not taken
  // for the table's start.
  return line.contains(u("交易时间")) && (line.contains(u("收/支")) || line.contains(u("收支")));
}

QChar delimiter(const QString& header_line) {
  // A tie, including a line with neither character, gives the comma.
  return header_line.count(QLatin1Char('\t')) > header_line.count(QLatin1Char(',')) ? QLatin1Char('\t')
                                                                                    : QLatin1Char(',');
}

QString amount_text(const importers::StatementRecord& r) {
  const QString named =
      r.first_non_empty({"金额(元)", "金额(人民币)", "金额", "交易金额", "收/付款金额", "金额(￥)"});
  if (!named.isEmpty()) return named;
  for (const QString& column : r.columns()) {
    // Fallback for unlisted amount headings: the first filled column naming an amount wins,
    // leaving out headings that also name an order number.
    if (column.contains(u("金额")) && !column.contains(u("单号")) && !r.value(column).isEmpty()) {
      return r.value(column);
    }
  }
  return {};
}

QString direction_of(const QString& kind) {
  // The first match wins; text that matches nothing, including empty text, counts as an expense.
  if (kind.contains(u("收入"))) return QStringLiteral("income");
  if (kind.contains(u("支"))) return QStringLiteral("expense");
  if (kind.contains(u("不计")) || kind.contains(u("中性"))) return QStringLiteral("transfer");
  return QStringLiteral("expense");
}

QString clean_amount(QString text) {
  QString out;
  for (const QChar c : text) {
    // Removes both forms of the yen sign, both commas and whitespace, so "¥1,234.50" becomes
    // "1234.50".
    if (c == QChar(0x00A5) || c == QChar(0xFFE5) || c == QLatin1Char(',') || c == QChar(0xFF0C) ||
        c.isSpace()) {
      continue;
    }
    out.append(c);
  }
  return importers::decimal_text_or_zero(out);
}

}  // namespace

QList<ImportRow> parse_wechat_csv(const QString& text) {
  const importers::StatementLayout layout{is_header, delimiter, column_name};
  QList<ImportRow> rows;
  for (const importers::StatementRecord& r : importers::read_statement_records(text, layout)) {
    const QString time = r.value(u("交易时间"));
    const QString raw_amount = amount_text(r);
    // This is the only skip: a time or an amount alone is enough to make a row.
    if (time.isEmpty() && raw_amount.isEmpty()) continue;
    const QString date = importers::date_part(time);
    const QString amount = clean_amount(raw_amount);
    const QString made_up = QStringLiteral("wechat:") + date + u':' + QString::number(r.index()) + u':' + amount;
    const QString id = py_strip(r.first_non_empty({"交易单号", "交易订单号", "商户单号"}));
    rows.append(importers::make_import_row(
        r, {.source = SOURCE,
            .external_id = importers::external_id_or(id, made_up),
            .amount = amount,
            .currency = QStringLiteral("CNY"),
            .direction = direction_of(r.first_non_empty({"收/支", "收支", "收支类型", "交易类型"})),
            .date = date,
            .counterparty = r.either({"交易对方", "对方"}),
            .description = importers::join_description(
                {r.value(u("商品")), r.value(u("支付方式")), r.value(u("备注"))})}));
  }
  return rows;
}

}  // namespace varnok::wechat
