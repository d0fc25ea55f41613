#pragma once
// Texts of the finance card's item rows and its per-currency monthly sums, without widgets.
#include <QList>
#include <QMap>
#include <QString>

#include "dashboard/dashboard_records.h"

namespace varnok {

// The row's cycle label without its leading "/": the billing label, or the instalment count for
// an instalment debt, with the interest or the tax (whole percent) where above 0.
QString sub_row_cycle_text(const SubscriptionItem& item, const QString& lang);
// The amount label: currency, a blank and the display amount by the row rule ("USD 110").
QString sub_row_amount_text(const SubscriptionItem& item);
// The hover text of a row that is not a server row: the trimmed notes, escaped; empty for none.
QString sub_row_notes_tooltip(const SubscriptionItem& item);

// Currency code to the sum the month counts of every running item (cancelled items, items
// outside the month and month amounts of 0 left out).
QMap<QString, double> _monthly_bucket_for_items(const QList<SubscriptionItem>& items, int year, int month);
// "—" for an empty bucket, else "CNY 1,200  USD 15.5" (codes ascending, two blanks between).
QString _fmt_bucket_line(const QMap<QString, double>& bucket);

}  // namespace varnok
