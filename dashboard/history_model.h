#pragma once
// The twelve-month history without its widgets: the months, the chart's CNY series, the table's
// per-currency sums and Net, and the chart's geometry.
#include <QDate>
#include <QList>
#include <QMap>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <optional>

#include "common/rate_sources.h"
#include "dashboard/dashboard_records.h"

namespace varnok {

struct YearMonth {
  int year = 0;
  int month = 0;
  bool operator==(const YearMonth&) const = default;
};

// The twelve months from eleven before `today`'s month up to it, oldest first.
QList<YearMonth> history_months(const QDate& today);

// The three monthly totals in CNY; present only when the rates hold a usable CNY rate.
struct HistorySeries {
  QStringList labels;  // "MM" for "zh", else "YYYY-MM"
  QList<double> cost;
  QList<double> debt;
  QList<double> income;
};

// One line of the table.
struct HistoryRow {
  QString month_text;  // "YYYY-MM", " ●" appended for the current month
  bool current = false;
  QString cost_text;  // per-currency sums, "—" when empty
  QString debt_text;
  QString income_text;
  std::optional<double> net;  // nothing: shown as "—"
};

struct HistoryModel {
  std::optional<HistorySeries> series;
  QList<HistoryRow> rows;
};

// Everything the view shows, from the items, the language, the euro rates (nothing for no
// snapshot) and today. A missing or zero rate is no rate.
HistoryModel build_history_model(const QList<SubscriptionItem>& items, const QString& lang,
                                 const std::optional<RateMap>& eur_rates, const QDate& today);

// "CNY" ascending by code with the table rule, joined by " | "; "—" for none.
QString history_sum_text(const QMap<QString, double>& sums);
// "CNY 1,235": the Net cell's plain text.
QString history_net_text(double net);
// "#4ade80" for 0 or more, "#e06060" below 0.
QString history_net_color(double net);

// The chart's layout inside a widget rectangle.
struct HistoryChartGeometry {
  QRectF outer;
  QRectF plot;
  double scale = 1.0;
  QStringList scale_labels;  // from the top: scale x 4/4, 3/4, 2/4, 1/4, 0
};
HistoryChartGeometry history_chart_geometry(const QRectF& widget_rect, const QList<double>& cost,
                                            const QList<double>& debt, const QList<double>& income);
// The point of month `index` of `count` with value `value`.
QPointF history_chart_point(const HistoryChartGeometry& g, int index, int count, double value);

}  // namespace varnok
