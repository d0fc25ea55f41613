/*
 * Turns subscription items into a finished history widget in one pass: build_history_model does
 * the calculation, and the code here lays out its rows as a table and gives its series to the
 * chart. Column widths are measured once over all rows and shared by the header and the month
 * lines, which keeps separate row layouts aligned. The chart holds its own copies of the series
 * and asks for its geometry at each paint, so it follows a resize. Without a series a note takes
 * the chart's place and the table still appears.
 */
#include "dashboard_ui/history_view.h"

#include <QFontMetricsF>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

#include "common/bilingual.h"
#include "core/clock.h"
#include "core/text_util.h"
#include "dashboard/history_model.h"

namespace varnok {

namespace {

// Starting widths in pixels, in the order month, cost, debt, income, net. Each must stay at or
// below kWidestColumn, because std::clamp needs its lower bound not to exceed the upper one.
constexpr int kColumnWidths[5] = {72, 118, 118, 118, 88};

const QColor kCostColor(224, 96, 96);
const QColor kIncomeColor(74, 222, 128);
const QColor kDebtColor(245, 158, 11);

using ColumnWidths = std::array<int, 5>;

// A column is as wide as its widest cell (padding and the current month's bold included), at
// least the table's own width and at most kWidestColumn; a longer cell gives way with "…".
constexpr int kWidestColumn = 280;

// Must match the 11px size and the weight of 600 in the label style sheets, or the widths measured
// with it will not fit the drawn text.
QFont cell_font(bool bold) {
  QFont font;
  font.setPixelSize(11);
  if (bold) font.setWeight(QFont::DemiBold);
  return font;
}

ColumnWidths column_widths(const HistoryModel& model) {
  ColumnWidths widths{};
  const QFontMetrics fm(cell_font(true));
  for (int i = 0; i < 5; ++i) widths[i] = kColumnWidths[i];
  for (const HistoryRow& row : model.rows) {
    // Same order as kColumnWidths and the header titles; a change to one needs the same change in
    // the others.
    const QStringList texts{row.month_text, row.cost_text, row.debt_text, row.income_text,
                            row.net ? history_net_text(*row.net) : QStringLiteral("—")};
    // The lower bound is the width reached so far, so a column only grows. From 118, a 150 px text
    // gives 160, a later 90 px text leaves it at 160, and a 300 px text stops at 280.
    for (int i = 0; i < 5; ++i)
      widths[i] = std::clamp(fm.horizontalAdvance(texts.at(i)) + 10, widths[i], kWidestColumn);
  }
  return widths;
}

// Shortens text to the cell's width less 10 px: 4 px of padding on each side and 2 px to spare, so
// a 280 px column leaves 270 for text. The full text goes into a tooltip only when something was
// cut.
QString fitted(const QString& text, bool bold, int width, QLabel* cell) {
  const QFontMetrics fm(cell_font(bold));
  const QString shown = fm.elidedText(text, Qt::ElideRight, width - 10);
  if (shown != text) cell->setToolTip(text);
  return shown;
}

QWidget* header_line(bool zh, const ColumnWidths& widths, QWidget* parent) {
  const QStringList titles = zh ? QStringList{"月份", "支出", "欠债", "收入", "净额"}
                                : QStringList{"Month", "Cost", "Debt", "Income", "Net"};
  auto* line = new QWidget(parent);
  auto* layout = new QHBoxLayout(line);
  layout->setContentsMargins(2, 0, 2, 0);  // lines up with the month frames' margins
  layout->setSpacing(0);
  for (int i = 0; i < 5; ++i) {
    auto* cell = new QLabel(titles.at(i), line);
    cell->setFixedWidth(widths[i]);
    cell->setStyleSheet(QStringLiteral("color: #9a9a9a; font-size: 11px; font-weight: 600; padding: 2px 4px;"));
    layout->addWidget(cell);
  }
  // Takes up the spare width, so the fixed cells stay together at the left.
  layout->addStretch(1);
  return line;
}

QWidget* month_line(const HistoryRow& row, const ColumnWidths& widths, QWidget* parent) {
  auto* frame = new QFrame(parent);
  if (row.current) {
    // The name limits the rule to this frame. QLabel derives from QFrame, so a bare QFrame
    // selector would also give every cell the background and rounded corners.
    frame->setObjectName(QStringLiteral("HistoryCurrentMonth"));
    frame->setStyleSheet(QStringLiteral("QFrame#HistoryCurrentMonth { background: #222; border-radius: 5px; }"));
  }
  auto* layout = new QHBoxLayout(frame);
  layout->setContentsMargins(2, 3, 2, 3);
  layout->setSpacing(0);
  const QString style = QStringLiteral("font-size: 11px; padding: 2px 4px;") +
                        (row.current ? QStringLiteral(" font-weight: 600; color: #d0d0cc;")
                                     : QStringLiteral(" color: #aaa;"));
  const QStringList texts{row.month_text, row.cost_text, row.debt_text, row.income_text};
  for (int i = 0; i < 5; ++i) {
    auto* cell = new QLabel(frame);
    cell->setFixedWidth(widths[i]);
    cell->setStyleSheet(style);
    if (i < 4) {
      // Plain text, so characters that look like markup are shown as they are.
      cell->setTextFormat(Qt::PlainText);
      cell->setText(fitted(texts.at(i), row.current, widths[i], cell));
    } else if (row.net) {
      // Markup of "CNY" and a number only.
      cell->setTextFormat(Qt::RichText);
      // The two-argument arg() fills both places in one pass, so a percent sign in the first value
      // is not taken for a placeholder.
      cell->setText(QStringLiteral("<span style=\"color:%1;\">%2</span>")
                        .arg(history_net_color(*row.net), py_html_escape(history_net_text(*row.net))));
    } else {
      cell->setTextFormat(Qt::PlainText);
      cell->setText(QStringLiteral("—"));
    }
    layout->addWidget(cell);
  }
  layout->addStretch(1);
  return frame;
}

}  // namespace

QWidget* _build_history_content_widget(const QList<SubscriptionItem>& items, const QString& lang,
                                       const std::optional<ExchangeSnapshot>& snapshot) {
  const bool zh = is_chinese(lang);
  const std::optional<RateMap> rates = snapshot ? std::optional<RateMap>(snapshot->eur_rates) : std::nullopt;
  // Today's date is read once here, so a widget kept open past midnight goes on showing the model
  // of the day it was built.
  const HistoryModel model = build_history_model(items, lang, rates, clock_today());

  auto* root = new QWidget();
  auto* layout = new QVBoxLayout(root);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);

  auto* title = new QLabel(zh ? QStringLiteral("最近 12 个月 支出 / 收入 曲线")
                              : QStringLiteral("Last 12 months Cost / Income Curve"),
                           root);
  title->setObjectName(QStringLiteral("SectionTitle"));
  layout->addWidget(title);

  // The series is optional while the rows are used in either case, so missing rates cost only the
  // curve.
  if (model.series) {
    layout->addWidget(new HistoryChartWidget(model.series->labels, model.series->cost, model.series->debt,
                                             model.series->income, lang, root),
                      1);
  } else {
    auto* missing = new QLabel(zh ? QStringLiteral("暂无曲线数据（缺少汇率）")
                                  : QStringLiteral("No curve data (missing rates)"),
                               root);
    missing->setObjectName(QStringLiteral("HistoryNoCurve"));
    missing->setStyleSheet(QStringLiteral("color:#9a9a9a; font-size:11px;"));
    layout->addWidget(missing, 1);
  }

  auto* scroll = new QScrollArea(root);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* table = new QWidget(scroll);
  auto* rows = new QVBoxLayout(table);
  rows->setSpacing(2);
  // Measured over all rows before any line is built, because the cells get fixed widths when they
  // are created.
  const ColumnWidths widths = column_widths(model);
  rows->addWidget(header_line(zh, widths, table));
  for (const HistoryRow& row : model.rows) rows->addWidget(month_line(row, widths, table));
  // Keeps a short table at the top instead of spreading its rows over the viewport.
  rows->addStretch(1);
  scroll->setWidget(table);
  layout->addWidget(scroll);
  return root;
}

HistoryChartWidget::HistoryChartWidget(const QStringList& labels, const QList<double>& cost_values,
                                       const QList<double>& debt_values, const QList<double>& income_values,
                                       const QString& lang, QWidget* parent)
    : QWidget(parent), labels_(labels), cost_(cost_values), debt_(debt_values), income_(income_values), lang_(lang) {
  setMinimumHeight(360);
}

// Painted from back to front: plot background, grid and axes, scale and month labels, legend, then
// the series. Pen and brush carry over from step to step, so each one sets what it needs.
void HistoryChartWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const HistoryChartGeometry g = history_chart_geometry(QRectF(rect()), cost_, debt_, income_);
  const QRectF& plot = g.plot;

  p.setPen(QColor(42, 42, 42));
  p.setBrush(QColor(20, 20, 20, 90));
  p.drawRoundedRect(plot, 8, 8);

  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(62, 62, 62), 1, Qt::DashLine));
  // Five lines at quarters of the height, counted from the bottom: a 200 px plot has them 0, 50,
  // 100, 150 and 200 px above its lower edge.
  for (int k = 0; k <= 4; ++k) {
    const double y = plot.bottom() - plot.height() * k / 4.0;
    p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
  }
  p.setPen(QPen(QColor(92, 92, 92), 1));
  p.drawLine(plot.bottomLeft(), plot.bottomRight());
  p.drawLine(plot.topLeft(), plot.bottomLeft());

  QFont small = font();
  small.setPointSize(8);
  p.setFont(small);
  p.setPen(QColor(150, 150, 150));
  // Label boxes as wide as their texts ("2026-01" does not fit in 40 px at every font).
  const QFontMetricsF fm(small);
  // Counted from the top, unlike the grid, so scale_labels needs five entries with the topmost
  // first. The right edge of each box stays at 42 px; a 48 px text makes the box 50 px wide and it
  // grows to the left, away from the plot.
  for (int i = 0; i < 5; ++i) {
    const double y = plot.top() + plot.height() * i / 4.0;
    const double w = std::max(42.0, fm.horizontalAdvance(g.scale_labels.at(i)) + 2);
    p.drawText(QRectF(g.outer.left() + 42 - w, y - 10, w, 20), Qt::AlignRight | Qt::AlignVCenter, g.scale_labels.at(i));
  }
  // With no labels the empty plot and its scale are the whole picture. Returning here also means
  // that the code below never asks for a point with a count of 0.
  if (labels_.isEmpty()) return;

  const int count = static_cast<int>(labels_.size());
  for (int i = 0; i < count; ++i) {
    // Only the x position is used, so the value passed as 0 does not matter.
    const double x = history_chart_point(g, i, count, 0).x();
    const double w = std::max(40.0, fm.horizontalAdvance(labels_.at(i)) + 4);
    p.drawText(QRectF(x - w / 2, plot.bottom() + 6, w, 16), Qt::AlignCenter, labels_.at(i));
  }

  const bool zh = is_chinese(lang_);
  const struct {
    QString name;
    QColor color;
  } legend[3] = {{zh ? QStringLiteral("支出") : QStringLiteral("Cost"), kCostColor},
                 {zh ? QStringLiteral("收入") : QStringLiteral("Income"), kIncomeColor},
                 {zh ? QStringLiteral("欠债") : QStringLiteral("Debt"), kDebtColor}};
  for (int i = 0; i < 3; ++i) {
    // Each entry spans 82 px, with the text starting 12 px in and 70 px wide, so steps of 84 leave
    // 2 px between neighbours.
    const double x = plot.left() + 84.0 * i;
    p.setPen(Qt::NoPen);
    p.setBrush(legend[i].color);
    p.drawEllipse(QRectF(x, g.outer.top() + 3, 8, 8));
    p.setPen(QColor(150, 150, 150));
    p.setBrush(Qt::NoBrush);
    p.drawText(QRectF(x + 12, g.outer.top() - 2, 70, 18), Qt::AlignLeft | Qt::AlignVCenter, legend[i].name);
  }

  const auto draw_series = [&](const QList<double>& values, const QColor& color, bool filled) {
    // Values beyond the last label are dropped, and an empty series draws nothing, which also
    // guards first() and last() below.
    const int n = static_cast<int>(std::min<qsizetype>(values.size(), count));
    if (n == 0) return;
    QList<QPointF> points;
    // Spaced by the label count and not by n, so a series shorter than the labels still lines up
    // with its months.
    for (int i = 0; i < n; ++i) points.append(history_chart_point(g, i, count, values.at(i)));
    if (filled) {
      QPainterPath area;
      // The outline starts on the baseline under the first point, follows the points and drops
      // back under the last, so the fill ends at the lower edge of the plot.
      area.moveTo(points.first().x(), plot.bottom());
      for (const QPointF& pt : points) area.lineTo(pt);
      area.lineTo(points.last().x(), plot.bottom());
      area.closeSubpath();
      QColor fill = color;
      // About a fifth opaque (50 of 255), so the grid and an overlapping area stay visible.
      fill.setAlpha(50);
      p.fillPath(area, fill);
    }
    p.setPen(QPen(color, 2));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(points.constData(), static_cast<int>(points.size()));
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    // A series with one point has no line to draw, so its dot is what makes it visible.
    for (const QPointF& pt : points) p.drawEllipse(pt, 2.5, 2.5);
  };
  // Debt comes last and unfilled, so its line lies on top of the two areas without hiding them.
  draw_series(cost_, kCostColor, true);
  draw_series(income_, kIncomeColor, true);
  draw_series(debt_, kDebtColor, false);
}

}  // namespace varnok
