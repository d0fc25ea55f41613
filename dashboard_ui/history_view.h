#pragma once
// The twelve-month history: a line chart of the monthly cost, income and debt totals in CNY over
// a table of per-currency sums and the net in CNY. Built once from its inputs; never updated.
#include <QList>
#include <QStringList>
#include <QWidget>
#include <optional>

#include "common/rate_sources.h"
#include "dashboard/dashboard_records.h"

namespace varnok {

// A new widget owned by the caller: title, chart (or its missing-rates note) and the table.
QWidget* _build_history_content_widget(const QList<SubscriptionItem>& items, const QString& lang,
                                       const std::optional<ExchangeSnapshot>& snapshot);

class HistoryChartWidget : public QWidget {
  Q_OBJECT
 public:
  HistoryChartWidget(const QStringList& labels, const QList<double>& cost_values, const QList<double>& debt_values,
                     const QList<double>& income_values, const QString& lang, QWidget* parent = nullptr);

  QStringList labels() const { return labels_; }
  QList<double> cost_values() const { return cost_; }
  QList<double> debt_values() const { return debt_; }
  QList<double> income_values() const { return income_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const QStringList labels_;
  const QList<double> cost_;
  const QList<double> debt_;
  const QList<double> income_;
  const QString lang_;
};

}  // namespace varnok
