/*
 * Adds up a month's amounts and writes them as plain or rich text. month_buckets sums per column
 * and currency without converting; the bucket functions then format those sums or convert them,
 * while group_summary_text converts item by item. A conversion that fails travels up as an empty
 * optional and ends as a dash or a left-out line, so a partial sum is not shown as a total.
 */
#include "dashboard/cost_income_totals.h"

#include <QStringList>
#include <cmath>

#include "common/bilingual.h"
#include "core/number_text.h"
#include "core/text_util.h"
#include "dashboard/amount_text.h"

namespace varnok {

namespace {

const QString kDash = QStringLiteral("—");

// A usable rate of the code as stored: present and not 0.
std::optional<double> usable_rate(const ExchangeSnapshot& snapshot, const QString& code) {
  const std::optional<double> rate = snapshot.eur_rates.value(code);
  // A rate of 0 would divide by zero as the source currency and turn amounts into 0 as the target.
  if (!rate || *rate == 0.0) return std::nullopt;
  return rate;
}

}  // namespace

QString finance_column_of(const SubscriptionItem& item) {
  if (item.category == u"cost" || item.category == u"debt") return item.category;
  return QStringLiteral("income");
}

std::optional<double> convert_to_settlement(double amount, const QString& currency, const QString& settlement,
                                            const std::optional<ExchangeSnapshot>& snapshot) {
  // There is no shortcut for equal currencies: an amount already in the settlement currency also
  // needs a snapshot with a usable rate.
  if (!snapshot) return std::nullopt;
  const auto to = usable_rate(*snapshot, settlement);
  const auto from = usable_rate(*snapshot, currency);
  if (!to || !from) return std::nullopt;
  // With a settlement rate of 1.2 and a currency rate of 0.8, an amount of 10 becomes 10 * 1.2 /
  // 0.8 = 15.
  return amount * *to / *from;
}

QString group_summary_text(const QList<SubscriptionItem>& group, int year, int month, const QString& settlement,
                           const std::optional<ExchangeSnapshot>& snapshot) {
  double total = 0.0;
  for (const SubscriptionItem& item : group) {
    const double amount = item.amount_for_month(year, month);
    // Skipped before converting, so an item that costs nothing this month cannot turn the header
    // into a dash through a missing rate.
    if (amount == 0.0) continue;
    const auto converted = convert_to_settlement(amount, item.currency, settlement, snapshot);
    if (!converted) return settlement + u' ' + kDash;
    total += *converted;
  }
  // Rounding happens once, on the sum: three items of 0.4 show as 1, where rounding each would
  // show 0.
  return py_format_fixed_q(total, 0, true) + u' ' + settlement;
}

// Falls back to income as finance_column_of does. The reference points into this object and must
// not outlive it.
const CurrencyBucket& MonthBuckets::of(const QString& column) const {
  if (column == u"cost") return cost;
  if (column == u"debt") return debt;
  return income;
}

MonthBuckets month_buckets(const QList<SubscriptionItem>& items, int year, int month) {
  MonthBuckets out;
  for (const SubscriptionItem& item : items) {
    // group_summary_text has no such filter and counts the items it is handed.
    if (item.is_cancelled() || !item.is_active_in_month(year, month)) continue;
    const double amount = item.amount_for_month(year, month);
    if (amount == 0.0) continue;
    const QString column = finance_column_of(item);
    CurrencyBucket& bucket = column == u"cost" ? out.cost : column == u"debt" ? out.debt : out.income;
    // The subscript starts a new currency at 0. As zero amounts were skipped above, an empty
    // bucket means that nothing was booked in the month.
    bucket[item.currency] += amount;
  }
  return out;
}

std::optional<double> bucket_converted_total(const CurrencyBucket& bucket, const QString& settlement,
                                             const std::optional<ExchangeSnapshot>& snapshot) {
  // The settlement rate is checked ahead of the loop because an empty bucket never enters it;
  // without this, such a bucket would give 0 even with no rates at all.
  if (!snapshot || !usable_rate(*snapshot, settlement)) return std::nullopt;
  double total = 0.0;
  for (auto it = bucket.cbegin(); it != bucket.cend(); ++it) {
    const auto converted = convert_to_settlement(it.value(), it.key(), settlement, snapshot);
    if (!converted) return std::nullopt;
    total += *converted;
  }
  return total;
}

// header_summary_html spells out the same income and debt colours itself, so a change here has to
// be made there too.
QString finance_column_color(const QString& column) {
  if (column == u"cost") return QStringLiteral("#e06060");
  if (column == u"debt") return QStringLiteral("#f59e0b");
  return QStringLiteral("#4ade80");
}

QString finance_column_prefix(const QString& column, const QString& lang) {
  const bool zh = is_chinese(lang);
  if (column == u"cost") return zh ? QStringLiteral("本月总计") : QStringLiteral("Total");
  if (column == u"debt") return zh ? QStringLiteral("本月应还") : QStringLiteral("Due this month");
  return zh ? QStringLiteral("税后实收") : QStringLiteral("Net income");
}

QString bucket_total_text(const CurrencyBucket& bucket) {
  if (bucket.isEmpty()) return kDash;
  QStringList parts;
  for (auto it = bucket.cbegin(); it != bucket.cend(); ++it) parts << it.key() + u' ' + table_amount_text(it.value());
  return parts.join(QStringLiteral("  "));
}

QString bucket_daily_html(const CurrencyBucket& bucket, const QString& column, const QString& lang,
                          const QString& settlement, const std::optional<ExchangeSnapshot>& snapshot) {
  if (bucket.isEmpty()) return QString();
  QStringList parts;
  // Each currency's month sum is divided separately: 15 / 30.44 = 0.4928 shows as 0.49. Codes are
  // escaped because the result is read as rich text.
  for (auto it = bucket.cbegin(); it != bucket.cend(); ++it)
    parts << py_html_escape(it.key()) + u' ' + py_format_fixed_q(it.value() / kDaysPerMonth, 2);
  QString html = (is_chinese(lang) ? QStringLiteral("每日约") : QStringLiteral("Daily ~")) + u' ' +
                 parts.join(QStringLiteral("  "));
  // The coloured line carries the sum for the whole month, not a daily share, and is left out when
  // a currency does not convert.
  if (const auto total = bucket_converted_total(bucket, settlement, snapshot)) {
    // One arg call with all four texts fills the markers in a single pass, so a "%3" inside a
    // value is not replaced.
    html += QStringLiteral("<br><span style=\"color:%1; font-size:12px; font-weight:700;\">%2: %3 %4</span>")
                .arg(finance_column_color(column), py_html_escape(finance_column_prefix(column, lang)),
                     py_html_escape(settlement), py_format_fixed_q(*total, 2, true));
  }
  return html;
}

QString header_summary_html(const MonthBuckets& buckets, const QString& lang, const QString& settlement,
                            const std::optional<ExchangeSnapshot>& snapshot) {
  const auto part = [&](const CurrencyBucket& bucket, const QString& color) {
    // An empty bucket converts to 0 and shows as 0.00 when the settlement rate is usable; the dash
    // here means a failed conversion, unlike in bucket_total_text, where it means an empty bucket.
    const auto total = bucket_converted_total(bucket, settlement, snapshot);
    if (!total) return kDash;
    return QStringLiteral("<span style=\"font-weight:700; color:%1;\">%2 %3</span>")
        .arg(color, py_html_escape(settlement), py_format_fixed_q(*total, 2, true));
  };
  const bool zh = is_chinese(lang);
  return (zh ? QStringLiteral("税后收入") : QStringLiteral("Net income")) + QStringLiteral("：") +
         part(buckets.income, QStringLiteral("#4ade80")) + QStringLiteral("<br>") +
         (zh ? QStringLiteral("本月应还") : QStringLiteral("Due this month")) + QStringLiteral("：") +
         part(buckets.debt, QStringLiteral("#f59e0b"));
}

}  // namespace varnok
