#pragma once
// The rows of the finance card: one per running item (with a server item's flag, ping status and
// renewal tooltip) and one per cancelled item (struck through, with resume and delete). Rows start
// reorder drags and ask the card for the row menu; every change goes through the card.
#include <QFont>
#include <QFrame>
#include <QPoint>
#include <QString>

#include "dashboard/dashboard_records.h"

class QLabel;
class QPushButton;

namespace varnok {

class SubRow : public QFrame {
  Q_OBJECT
  Q_PROPERTY(QString item_id READ item_id CONSTANT)
  Q_PROPERTY(QString sort_key READ sort_key CONSTANT)
 public:
  // `pending`: an income whose current period is not settled yet. `country_code`: the cached
  // country of a server item's target.
  explicit SubRow(const SubscriptionItem& item, const QString& lang = QStringLiteral("zh"),
                  const QString& country_code = QString(), bool pending = false, QWidget* parent = nullptr);

  QString item_id() const { return item_.id; }
  QString sort_key() const { return item_.id; }
  // What the row was built from.
  const SubscriptionItem& item() const { return item_; }
  const QString& language() const { return lang_; }
  bool is_pending() const { return pending_; }

  // Server rows only; other rows ignore both.
  void set_server_country(const QString& code);
  void set_server_status(bool is_alive, int latency_ms, const QString& detail_text);

  bool is_server_row() const { return server_row_; }
  QString country_code() const { return country_code_; }
  QString status_text() const { return status_text_; }
  QString indicator_color() const { return indicator_color_; }
  // What the hover popup shows; empty for none.
  QString tooltip_text() const { return tooltip_; }
  QLabel* name_label() const { return name_label_; }
  QLabel* amount_label() const { return amount_label_; }
  QLabel* cycle_label() const { return cycle_label_; }
  QLabel* flag_label() const { return flag_label_; }      // server rows only
  QLabel* status_label() const { return status_label_; }  // server rows only

 signals:
  void drag_requested();
  void menu_requested(const QString& item_id, const QPoint& global_pos);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void refresh_name();
  void refresh_server_texts();
  void set_tooltip(const QString& text);

  SubscriptionItem item_;
  QString lang_;
  bool pending_;
  bool server_row_;
  QString country_code_;
  QString status_text_;
  QString indicator_color_;
  QString tag_color_;
  QString tooltip_;
  bool name_elided_ = false;
  // What the shown name was last fitted to: the label's width (-1: not shown), dot and font.
  struct NameFit {
    int width = -2;
    QString dot;
    QFont font;
  };
  NameFit name_fit_;
  QPoint press_pos_;
  QLabel* flag_label_ = nullptr;
  QLabel* name_label_ = nullptr;
  QLabel* status_label_ = nullptr;
  QLabel* amount_label_ = nullptr;
  QLabel* cycle_label_ = nullptr;
};

class CancelledSubRow : public QFrame {
  Q_OBJECT
  Q_PROPERTY(QString item_id READ item_id CONSTANT)
  Q_PROPERTY(QString sort_key READ sort_key CONSTANT)
 public:
  explicit CancelledSubRow(const SubscriptionItem& item, const QString& lang = QStringLiteral("zh"),
                           QWidget* parent = nullptr);

  QString item_id() const { return id_; }
  QString sort_key() const { return id_; }
  // What the row shows: the name, the end date and the language of its tooltips.
  bool shows(const SubscriptionItem& item, const QString& lang) const {
    return item.id == id_ && item.name == name_ && item.end_date == end_ && lang == lang_;
  }

  QLabel* name_label() const { return name_label_; }
  QLabel* end_label() const { return end_label_; }
  QPushButton* resume_button() const { return resume_button_; }
  QPushButton* delete_button() const { return delete_button_; }

 signals:
  void drag_requested();
  void resubscribe_requested(const QString& item_id);
  void delete_requested(const QString& item_id);
  void menu_requested(const QString& item_id, const QPoint& global_pos);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  QString id_;
  QString name_;
  QString end_;
  QString lang_;
  QPoint press_pos_;
  QLabel* name_label_;
  QLabel* end_label_;
  QPushButton* resume_button_;
  QPushButton* delete_button_;
};

}  // namespace varnok
