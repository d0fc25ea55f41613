/*
 * Turns an item into the short texts of its row and adds up one month's amounts per currency. The
 * row texts depend on the item alone, plus the language for the cycle label. The monthly sums go
 * through a map keyed by currency code, which _fmt_bucket_line prints in key order.
 */
#include "dashboard/item_row_text.h"

#include <QStringList>

#include "common/bilingual.h"
#include "core/text_util.h"
#include "dashboard/amount_text.h"
#include "dashboard/dashboard_vocabulary.h"

namespace varnok {

QString sub_row_cycle_text(const SubscriptionItem& item, const QString& lang) {
  const bool zh = is_chinese(lang);
  const QString interest = (zh ? QStringLiteral(" 利息") : QStringLiteral(" interest ")) +
                           whole_rate_text(item.interest_rate) + u'%';
  if (item.category == u"debt") {
    // A count of 1 is no schedule, so such a debt falls through to its billing label. Twelve
    // instalments at 5 percent read "12 installments interest 5%" in English.
    if (item.installment_months > 1) {
      QString text = QString::number(item.installment_months) +
                     (zh ? QStringLiteral("期") : QStringLiteral(" installments"));
      if (item.interest_rate > 0) text += interest;
      return text;
    }
    QString text = _billing_label(item.billing_type, lang);
    if (item.interest_rate > 0) text += interest;
    return text;
  }
  QString text = _billing_label(item.billing_type, lang);
  if (item.category == u"income" && item.tax_rate > 0) {
    text += (zh ? QStringLiteral(" 税") : QStringLiteral(" tax ")) + whole_rate_text(item.tax_rate) + u'%';
  }
  return text;
}

QString sub_row_amount_text(const SubscriptionItem& item) {
  return item.currency + u' ' + row_amount_text(item.display_amount());
}

// Trimming comes first so that notes of blanks alone give an empty text; escaping keeps "<" or "&"
// in notes from being read as markup.
QString sub_row_notes_tooltip(const SubscriptionItem& item) { return py_html_escape(py_strip(item.notes)); }

QMap<QString, double> _monthly_bucket_for_items(const QList<SubscriptionItem>& items, int year, int month) {
  QMap<QString, double> bucket;
  for (const SubscriptionItem& item : items) {
    // Cancelled items are dropped here even if they are active in the month, unlike in
    // build_history_model, which asks only is_active_in_month.
    if (item.is_cancelled() || !item.is_active_in_month(year, month)) continue;
    const double value = item.amount_for_month(year, month);
    // Leaving before operator[] keeps currencies that add nothing out of the bucket, so it can
    // stay empty and print as "—".
    if (value == 0.0) continue;
    bucket[item.currency] += value;
  }
  return bucket;
}

QString _fmt_bucket_line(const QMap<QString, double>& bucket) {
  if (bucket.isEmpty()) return QStringLiteral("—");
  QStringList parts;
  for (auto it = bucket.cbegin(); it != bucket.cend(); ++it) parts.append(it.key() + u' ' + row_amount_text(it.value()));
  return parts.join(QStringLiteral("  "));
}

}  // namespace varnok
