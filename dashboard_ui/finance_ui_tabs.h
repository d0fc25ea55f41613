#pragma once
// The dashboard card around the cost, income and debt card, and the window of its details: the
// chart a factory of the page builds, rebuilt whenever the window is shown or refreshed.
#include <QDialog>
#include <QFrame>
#include <QPointer>
#include <functional>

namespace varnok {

// Builds a new chart widget; the caller owns it.
using ChartFactory = std::function<QWidget*()>;

// The finance frame and its detail window speak Chinese for any code that begins with "zh" (a
// regional one too), where the other screens take "zh" alone; on the seven interface codes the
// two rules agree.
inline bool finance_frame_is_chinese(const QString& code) { return code.startsWith(QLatin1String("zh")); }

class FinanceDetailDialog : public QDialog {
  Q_OBJECT
 public:
  explicit FinanceDetailDialog(ChartFactory chart_factory = {}, bool lang_zh = true, QWidget* parent = nullptr);

  void refresh_all();
  void set_finance_lang(const QString& language_code);
  bool lang_zh() const { return lang_zh_; }
  QWidget* chart_container() const { return chart_container_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void rebuild_chart();

  bool lang_zh_;
  ChartFactory chart_factory_;
  QWidget* chart_container_;
};

class FinanceDashboardTabs : public QFrame {
  Q_OBJECT
  Q_PROPERTY(QString widget_id READ widget_id CONSTANT)
 public:
  // `body` is reparented into the frame; its drag_requested and detail_requested signals, when
  // it has them, move the frame and open the details.
  explicit FinanceDashboardTabs(QWidget* body, ChartFactory chart_factory = {}, bool lang_zh = true,
                                QWidget* parent = nullptr);

  static QString widget_id();
  // Takes the body when the frame was made without one: a body built inside the frame is not
  // moved, so it is styled once.
  void set_body(QWidget* body);

  void refresh_all();
  void set_finance_lang(const QString& language_code);
  bool lang_zh() const { return lang_zh_; }
  QWidget* body() const { return body_; }
  // The open detail window, or null.
  FinanceDetailDialog* detail_dialog() const { return dialog_; }

 public slots:
  // Opens the detail window, or only raises the one that is open.
  void open_detail_dialog();

 signals:
  void drag_requested();

 private:
  bool lang_zh_;
  QWidget* body_;
  ChartFactory chart_factory_;
  QPointer<FinanceDetailDialog> dialog_;
};

}  // namespace varnok
