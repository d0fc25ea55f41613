/*
 * Builds the twelve-month history in two independent passes over the same months and items, then
 * lays out its chart. The chart pass converts each item to CNY and is left out when the CNY rate
 * is unusable; the table pass keeps sums per currency, so its rows exist with or without rates.
 * month_net then folds a row's three sums into one CNY figure. Both passes treat a category other
 * than "cost" or "debt" as income. The geometry must be computed first, because
 * history_chart_point scales values with the plot and scale stored in it.
 */
#include "dashboard/history_model.h"

#include <algorithm>

#include "common/bilingual.h"
#include "dashboard/amount_text.h"

namespace varnok {

namespace {

const QString kCny = QStringLiteral("CNY");

// Merges three cases into "no rate": no snapshot, an unknown code and a rate of 0. The results are
// used as divisors, so letting a 0 through would put infinities into the sums.
std::optional<double> usable_rate(const std::optional<RateMap>& rates, const QString& code) {
  if (!rates) return std::nullopt;
  const auto rate = rates->value(code);
  if (!rate || *rate == 0.0) return std::nullopt;
  return rate;
}

QString two_digits(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

QString month_text(const YearMonth& ym) { return QString::number(ym.year) + u'-' + two_digits(ym.month); }

// The net of one month in CNY; nothing when it shows as "—".
std::optional<double> month_net(const QMap<QString, double>& cost, const QMap<QString, double>& debt,
                                const QMap<QString, double>& income, const std::optional<RateMap>& rates) {
  const auto cny = usable_rate(rates, kCny);
  if (!cny) return std::nullopt;
  double net = 0.0;
  bool complete = true;
  // Rates count units per euro, so a sum is divided by its own rate and multiplied by the CNY
  // rate: with USD 1.25 and CNY 7.5, 100 USD become 100 * 7.5 / 1.25 = 600 CNY.
  const auto add = [&](const QMap<QString, double>& sums, double sign) {
    for (auto it = sums.cbegin(); it != sums.cend(); ++it) {
      const auto rate = usable_rate(rates, it.key());
      if (!rate) {
        complete = false;
        continue;
      }
      net += sign * (it.value() * *cny / *rate);
    }
  };
  add(income, 1.0);
  add(cost, -1.0);
  add(debt, -1.0);
  // A currency without a rate is left out while the others still give a net. Only when something
  // was left out and the rest comes to exactly 0 is there no figure; a month with no sums at all
  // is complete and gives 0.
  if (!complete && net == 0.0) return std::nullopt;
  return net;
}

}  // namespace

QList<YearMonth> history_months(const QDate& today) {
  QList<YearMonth> months;
  // Counting months from year 0 lets the subtraction cross a year end without a special case.
  // February 2025 is 2025 * 12 + 1 = 24301; eleven back is 24290, which gives year 2024 and
  // remainder 2, so March 2024.
  const int base = today.year() * 12 + (today.month() - 1);
  for (int k = 11; k >= 0; --k) {
    const int index = base - k;
    months.append({.year = index / 12, .month = index % 12 + 1});
  }
  return months;
}

QString history_sum_text(const QMap<QString, double>& sums) {
  if (sums.isEmpty()) return QStringLiteral("—");
  QStringList parts;
  // QMap iterates in key order, which puts the currency codes in ascending order without a sort.
  for (auto it = sums.cbegin(); it != sums.cend(); ++it) parts.append(it.key() + u' ' + table_amount_text(it.value()));
  return parts.join(QStringLiteral(" | "));
}

QString history_net_text(double net) { return kCny + u' ' + whole_amount_text(net); }

QString history_net_color(double net) { return net >= 0 ? QStringLiteral("#4ade80") : QStringLiteral("#e06060"); }

HistoryModel build_history_model(const QList<SubscriptionItem>& items, const QString& lang,
                                 const std::optional<RateMap>& eur_rates, const QDate& today) {
  const QList<YearMonth> months = history_months(today);
  const bool zh = is_chinese(lang);
  const auto cny = usable_rate(eur_rates, kCny);
  HistoryModel model;
  if (cny) {
    HistorySeries series;
    for (const YearMonth& ym : months) {
      series.labels.append(zh ? two_digits(ym.month) : month_text(ym));
      double cost = 0.0, debt = 0.0, income = 0.0;
      for (const SubscriptionItem& item : items) {
        if (!item.is_active_in_month(ym.year, ym.month)) continue;
        const auto rate = usable_rate(eur_rates, item.currency);
        // An item whose currency has no rate is missing from the chart's totals, though the table
        // below still lists its amount under its own code.
        if (!rate) continue;
        const double value = item.amount_for_month(ym.year, ym.month);
        if (value == 0.0) continue;
        const double in_cny = value * *cny / *rate;
        if (item.category == u"cost") cost += in_cny;
        else if (item.category == u"debt") debt += in_cny;
        else income += in_cny;
      }
      series.cost.append(cost);
      series.debt.append(debt);
      series.income.append(income);
    }
    model.series = series;
  }
  const YearMonth now{.year = today.year(), .month = today.month()};
  for (const YearMonth& ym : months) {
    QMap<QString, double> cost, debt, income;
    for (const SubscriptionItem& item : items) {
      if (!item.is_active_in_month(ym.year, ym.month)) continue;
      const double value = item.amount_for_month(ym.year, ym.month);
      // Skipping zeros before the map is touched matters: operator[] would insert the currency,
      // and the cell would list it with a zero amount instead of showing "—".
      if (value == 0.0) continue;
      if (item.category == u"cost") cost[item.currency] += value;
      else if (item.category == u"debt") debt[item.currency] += value;
      else income[item.currency] += value;
    }
    const bool current = ym == now;
    model.rows.append({.month_text = month_text(ym) + (current ? QStringLiteral(" ●") : QString()),
                       .current = current,
                       .cost_text = history_sum_text(cost),
                       .debt_text = history_sum_text(debt),
                       .income_text = history_sum_text(income),
                       .net = month_net(cost, debt, income, eur_rates)});
  }
  return model;
}

HistoryChartGeometry history_chart_geometry(const QRectF& widget_rect, const QList<double>& cost,
                                            const QList<double>& debt, const QList<double>& income) {
  HistoryChartGeometry g;
  g.outer = widget_rect.adjusted(10, 10, -10, -10);
  // The margins leave room around the plot for labels: a 400 x 300 widget gives an outer area of
  // 380 x 280 and a plot of 316 x 212 at (58, 42). Below the minimum of 80 x 120 the plot stops
  // shrinking and may reach beyond the outer area.
  g.plot = QRectF(g.outer.left() + 48, g.outer.top() + 32, std::max(g.outer.width() - 64, 80.0),
                  std::max(g.outer.height() - 68, 120.0));
  // Starting at 1 keeps the scale positive for empty or all-zero series, so history_chart_point
  // can divide by it. Negative values never raise it.
  g.scale = 1.0;
  for (const QList<double>* series : {&cost, &debt, &income}) {
    for (double v : *series) g.scale = std::max(g.scale, v);
  }
  for (int k = 4; k >= 0; --k) g.scale_labels.append(whole_amount_text(g.scale * k / 4.0));
  return g;
}

QPointF history_chart_point(const HistoryChartGeometry& g, int index, int count, double value) {
  // Twelve points span eleven steps, so the first lies on the left edge and the last on the right.
  // The inner max avoids dividing by 0 for a single point, which then sits at the left.
  const double step = g.plot.width() / std::max(count - 1, 1);
  // Screen y grows downwards, so values are subtracted from the bottom: 0 lies on the bottom edge
  // and a value equal to the scale on the top edge.
  return {g.plot.left() + step * index, g.plot.bottom() - value / g.scale * g.plot.height()};
}

}  // namespace varnok
