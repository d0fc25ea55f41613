/*
 * Turns a decoded Stripe export into import rows, in record order. Headings are stripped and
 * lowercased by the layout, so the column names looked up here must be lowercase. The sign of the
 * amount becomes the direction and just the magnitude is stored.
 */
#include "finance_core/importers/stripe.h"

#include "core/text_util.h"

namespace varnok::stripe {

QList<ImportRow> parse_stripe_csv(const QString& text) {
  const importers::StatementLayout layout{
      {}, {}, [](const QString& name) { return py_strip(name).toLower(); }};
  QList<ImportRow> rows;
  for (const importers::StatementRecord& r : importers::read_statement_records(text, layout)) {
    const QString id = py_strip(r.either({"balance_transaction_id", "id"}));
    const QString raw_amount = r.either({"amount", "gross"});
    // A record with an id but no amount goes on to the amount check, which decides whether it is
    // dropped.
    if (raw_amount.isEmpty() && id.isEmpty()) continue;
    const std::optional<importers::SignedAmount> amount = importers::read_signed_amount(raw_amount, true);
    if (!amount) continue;
    QString date = importers::date_part(r.either({"created_utc", "created", "available_on"}));
    // Must come before the made-up id, which contains the date.
    if (date.isEmpty()) date = QStringLiteral("1970-01-01");
    // With no date, index 4 and magnitude 12.50 this is "stripe:1970-01-01:4:12.50". The index is
    // there to separate records that share a date and an amount.
    const QString made_up = QStringLiteral("stripe:") + date + u':' + QString::number(r.index()) + u':' + amount->magnitude;
    // Without a currency column the export is in dollars; an empty column stays empty.
    const QString currency = r.has_column(QStringLiteral("currency"))
                                 ? r.value(QStringLiteral("currency")).toUpper()
                                 : QStringLiteral("USD");
    rows.append(importers::make_import_row(
        r, {.source = SOURCE,
            .external_id = importers::external_id_or(id, made_up),
            .amount = amount->magnitude,
            .currency = currency,
            .direction = amount->negative ? QStringLiteral("expense") : QStringLiteral("income"),
            .date = date,
            .counterparty = QStringLiteral("Stripe"),
            .description = r.either({"description", "reporting_category"})}));
  }
  return rows;
}

}  // namespace varnok::stripe
