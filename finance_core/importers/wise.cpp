/*
 * Turns a decoded Wise export into import rows, in record order. The layout lowercases headings,
 * so lookups must use lowercase names, and several columns have alternative headings tried through
 * either(). Records without a readable amount are left out; for the rest the sign sets the
 * direction and the magnitude is stored.
 */
#include "finance_core/importers/wise.h"

#include "core/text_util.h"

namespace varnok::wise {

QList<ImportRow> parse_wise_csv(const QString& text) {
  const importers::StatementLayout layout{
      {}, {}, [](const QString& name) { return py_strip(name).toLower(); }};
  QList<ImportRow> rows;
  for (const importers::StatementRecord& r : importers::read_statement_records(text, layout)) {
    const QString time = r.either({"date", "completed date", "completed on"});
    const QString raw_amount = r.either({"amount", "payment amount"});
    if (time.isEmpty() && raw_amount.isEmpty()) continue;
    const std::optional<importers::SignedAmount> amount = importers::read_signed_amount(raw_amount, false);
    if (!amount) continue;
    QString currency =
        (r.has_column(QStringLiteral("currency")) || r.has_column(QStringLiteral("payment currency")))
            ? r.either({"currency", "payment currency"}).toUpper()
            : QStringLiteral("USD");
    // The dollar default applies twice: above when neither currency column exists, and here when a
    // column exists but is empty. The made-up id below needs the final value.
    if (currency.isEmpty()) currency = QStringLiteral("USD");
    const QString date = importers::date_part(time);
    // Index 3, magnitude 10.00 and EUR end the id with ":3:10.00:EUR", so equal amounts in two
    // currencies differ.
    const QString made_up =
        QStringLiteral("wise:") + date + u':' + QString::number(r.index()) + u':' + amount->magnitude + u':' + currency;
    rows.append(importers::make_import_row(
        r, {.source = SOURCE,
            .external_id = importers::external_id_or(py_strip(r.either({"reference number", "id"})), made_up),
            .amount = amount->magnitude,
            .currency = currency,
            .direction = amount->negative ? QStringLiteral("expense") : QStringLiteral("income"),
            .date = date,
            .counterparty = r.either({"payer name", "payee name", "recipient"}),
            .description = r.either({"description", "merchant", "reference"})}));
  }
  return rows;
}

}  // namespace varnok::wise
