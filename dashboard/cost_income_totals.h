#pragma once
// The money texts of the cost, income and debt card without its widgets: conversion into the
// settlement currency, the tag groups' monthly amounts, the month's per-currency buckets, the
// columns' total and daily lines and the header summary.
#include <QList>
#include <QMap>
#include <QString>
#include <optional>

#include "common/rate_sources.h"
#include "dashboard/dashboard_records.h"

namespace varnok {

// Days per month of the daily averages.
inline constexpr double kDaysPerMonth = 30.44;

// "cost" and "debt" stay; every other category counts as income on the card.
QString finance_column_of(const SubscriptionItem& item);

// amount x rate(settlement) / rate(currency), codes looked up as stored; nothing without a
// snapshot or when either rate is missing or 0.
std::optional<double> convert_to_settlement(double amount, const QString& currency, const QString& settlement,
                                            const std::optional<ExchangeSnapshot>& snapshot);

// A tag group's header amount for the month: "1,234 USD", "0 USD" when every amount is 0, or
// "USD —" once one amount cannot be converted.
QString group_summary_text(const QList<SubscriptionItem>& group, int year, int month, const QString& settlement,
                           const std::optional<ExchangeSnapshot>& snapshot);

// Currency code to the month's sum, codes in ascending order.
using CurrencyBucket = QMap<QString, double>;

struct MonthBuckets {
  CurrencyBucket cost;
  CurrencyBucket debt;
  CurrencyBucket income;
  const CurrencyBucket& of(const QString& column) const;
};

// The running items' amounts of the month, per column and currency; cancelled items, items not
// active in the month and amounts of 0 are left out.
MonthBuckets month_buckets(const QList<SubscriptionItem>& items, int year, int month);

// The bucket's total in the settlement currency; nothing unless every currency converts.
std::optional<double> bucket_converted_total(const CurrencyBucket& bucket, const QString& settlement,
                                             const std::optional<ExchangeSnapshot>& snapshot);

// Colour and line prefix of a column ("cost", "debt", "income").
QString finance_column_color(const QString& column);
QString finance_column_prefix(const QString& column, const QString& lang);

// "EUR 10.0  USD 1,234" (table rule per currency), "—" for an empty bucket.
QString bucket_total_text(const CurrencyBucket& bucket);
// Rich text: "Daily ~ EUR 0.33  USD 0.49", and when the bucket converts a line break and the
// coloured "Total: USD 26.00"; empty for an empty bucket. Codes are escaped.
QString bucket_daily_html(const CurrencyBucket& bucket, const QString& column, const QString& lang,
                          const QString& settlement, const std::optional<ExchangeSnapshot>& snapshot);
// Rich text of the card's header: the month's net income and the debt due, "—" where a bucket
// does not convert.
QString header_summary_html(const MonthBuckets& buckets, const QString& lang, const QString& settlement,
                            const std::optional<ExchangeSnapshot>& snapshot);

}  // namespace varnok
