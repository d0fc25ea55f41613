/*
 * Joins a body widget to a frame by signal name and keeps track of one detail window for it.
 * open_detail_dialog() gives a new window the chart factory and the current language, and from
 * then on the window builds its own charts. Refreshes and language changes are passed on only
 * while dialog_ is set. A rebuild discards the old chart widget, so state kept in that widget is
 * lost.
 */
#include "dashboard_ui/finance_ui_tabs.h"

#include <QLabel>
#include <QMetaMethod>
#include <QVBoxLayout>

#include "dashboard/dashboard_vocabulary.h"

namespace varnok {

namespace {

QString detail_title(bool zh) { return zh ? QStringLiteral("明细") : QStringLiteral("Details"); }

}  // namespace

FinanceDetailDialog::FinanceDetailDialog(ChartFactory chart_factory, bool lang_zh, QWidget* parent)
    : QDialog(parent), lang_zh_(lang_zh), chart_factory_(std::move(chart_factory)) {
  setWindowTitle(detail_title(lang_zh_));
  resize(960, 640);
  setMinimumSize(760, 480);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->setSpacing(12);
  chart_container_ = new QWidget(this);
  auto* chart_layout = new QVBoxLayout(chart_container_);
  chart_layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(chart_container_, 1);
  rebuild_chart();
}

void FinanceDetailDialog::refresh_all() { rebuild_chart(); }

void FinanceDetailDialog::set_finance_lang(const QString& language_code) {
  lang_zh_ = finance_frame_is_chinese(language_code);
  setWindowTitle(detail_title(lang_zh_));
  rebuild_chart();
}

void FinanceDetailDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  rebuild_chart();
}

void FinanceDetailDialog::rebuild_chart() {
  QLayout* layout = chart_container_->layout();
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // deleteLater() waits for the event loop, so the old chart is hidden now to keep it from
      // showing beside the new one.
      w->hide();
      w->deleteLater();
    }
    // takeAt() hands over the layout item, and deleting it does not delete the widget inside.
    delete item;
  }
  QWidget* chart = chart_factory_ ? chart_factory_() : nullptr;
  // An empty factory and a factory that returns null both end in the placeholder label.
  if (!chart) {
    auto* label = new QLabel(lang_zh_ ? QStringLiteral("暂无图表数据") : QStringLiteral("No chart data"));
    label->setStyleSheet(QStringLiteral("color:#9a9a9a; font-size:11px;"));
    chart = label;
  }
  chart->setParent(chart_container_);
  layout->addWidget(chart);
}

FinanceDashboardTabs::FinanceDashboardTabs(QWidget* body, ChartFactory chart_factory, bool lang_zh, QWidget* parent)
    : QFrame(parent), lang_zh_(lang_zh), body_(nullptr), chart_factory_(std::move(chart_factory)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  set_body(body);
}

void FinanceDashboardTabs::set_body(QWidget* body) {
  // The first body stays for good; a null or a second one is ignored.
  if (body_ || !body) return;
  body_ = body;
  layout()->addWidget(body_);
  const QMetaObject* meta = body_->metaObject();
  // Looked up by name at run time, so any QWidget can be a body; -1 means it lacks the signal and
  // no connection is made.
  const int drag = meta->indexOfSignal("drag_requested()");
  if (drag >= 0)
    connect(body_, meta->method(drag), this, metaObject()->method(metaObject()->indexOfSignal("drag_requested()")));
  const int detail = meta->indexOfSignal("detail_requested()");
  if (detail >= 0)
    connect(body_, meta->method(detail), this, metaObject()->method(metaObject()->indexOfSlot("open_detail_dialog()")));
}

QString FinanceDashboardTabs::widget_id() { return SUBSCRIPTION_WIDGET_ID; }

void FinanceDashboardTabs::open_detail_dialog() {
  if (!dialog_) {
    dialog_ = new FinanceDetailDialog(chart_factory_, lang_zh_, window());
    dialog_->setAttribute(Qt::WA_DeleteOnClose);
    // The QPointer would clear only on destruction, which comes later. Clearing it at finished
    // lets an immediate reopen create a new window instead of raising the dying one.
    connect(dialog_, &QDialog::finished, this, [this] { dialog_ = nullptr; });
  }
  dialog_->show();
  dialog_->raise();
  dialog_->activateWindow();
}

void FinanceDashboardTabs::refresh_all() {
  if (dialog_) dialog_->refresh_all();
}

void FinanceDashboardTabs::set_finance_lang(const QString& language_code) {
  lang_zh_ = finance_frame_is_chinese(language_code);
  if (dialog_) dialog_->set_finance_lang(language_code);
}

}  // namespace varnok
