#pragma once
// The server monitor, one of the top cards: one row per target with a status dot, a flag, a
// name and a status line; pings every target every 10 seconds and on demand; looks up unknown
// countries; lets the user add, edit and remove manual targets. The rules live in
// ServerMonitorState; this widget lays out, paints and forwards.
#include <QColor>
#include <QFrame>
#include <QHash>
#include <QLabel>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>

#include "common/translations.h"
#include "dashboard/server_monitor_state.h"

class QMenu;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace varnok {

class CardDragProxy;

// A plain-text label drawn in a colour of its own. The monitor recolours every row at every
// sweep; a style sheet change restyles the label (about 15 us) and a palette change propagates
// (about 5 us), while this is an assignment and a repaint.
class StatusTextLabel : public QLabel {
 public:
  explicit StatusTextLabel(const QString& text, QWidget* parent);
  void set_colour(const QColor& colour);
  QColor colour() const { return colour_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor colour_;
};

class ServerStatusCardV2 : public QFrame {
  Q_OBJECT

 public:
  static inline const QString widget_id = QStringLiteral("server_status");

  explicit ServerStatusCardV2(QWidget* parent = nullptr);
  ~ServerStatusCardV2() override;

  void set_translations(Translator translator, const QString& language);
  QStringList get_manual_targets() const { return state_.manual_targets(); }
  void set_country_cache(const OrderedMap<QString>& cache);
  void set_target_metadata(const OrderedMap<ServerTargetMetadata>& metadata);
  // Plain texts are manual targets; pairs carry the automatic flag. Starts a sweep when there
  // are targets; emits nothing.
  void set_targets(const QList<MonitorTarget>& targets);
  void set_targets(const QStringList& manual_targets);

  // Sweep, add, edit and remove, as the buttons, the timer and the row menu run them.
  void _ping_all();
  void _on_add();
  void _edit_target(const QString& target);
  void _remove(const QString& target);
  // Results of the ping and lookup tasks (queued from the pools).
  void _on_ping_result(int generation, const QString& target, bool alive, int latency_ms, const QString& detail);
  void _on_geo_result(const QString& target, const QString& country_code);
  // The row menu of a target (copy, edit, remove or delete server), parented to the card.
  QMenu* _build_row_menu(const QString& target);

  const ServerMonitorState& state() const { return state_; }
  QString language() const { return lang_; }

  // Widgets of the header and the rows, for tests and the card grid.
  struct RowWidgets {
    QWidget* row = nullptr;
    StatusTextLabel* dot = nullptr;
    QLabel* flag = nullptr;
    QLabel* name = nullptr;
    StatusTextLabel* detail = nullptr;
    QPushButton* remove = nullptr;  // manual targets only
  };
  RowWidgets row(const QString& target) const { return rows_.value(target); }
  QLabel* title_label() const { return title_; }
  QLabel* summary_label() const { return summary_; }
  QLabel* empty_label() const { return empty_; }
  QWidget* rows_area() const { return rows_area_; }
  QPushButton* refresh_button() const { return refresh_; }
  QPushButton* add_button() const { return add_; }
  QTimer* sweep_timer() const { return timer_; }

 signals:
  void drag_requested();
  void targets_changed(const QStringList& manual_targets);
  void country_code_resolved(const QString& target, const QString& country_code);
  void ping_status_changed(const QString& target, bool alive, int latency_ms, const QString& detail);
  void server_remove_requested(const QString& target);

 private:
  // The sweep timer runs only while there are targets.
  void _sync_sweep_timer();
  void rebuild_rows();
  RowWidgets make_row(const QString& target);
  void refresh_detail(const QString& target);
  void refresh_name(const QString& target);
  void refresh_empty_state();
  void refresh_summary();
  void show_row_menu(const QString& target, const QPoint& global_pos);

  ServerMonitorState state_;
  Translator translator_;
  QString lang_ = QStringLiteral("zh");
  // The newest sweep's number, read by ping tasks that have not started yet.
  std::shared_ptr<std::atomic_int> latest_generation_;
  // Set when the card goes: its country lookups still queued are dropped.
  std::shared_ptr<std::atomic_bool> lookups_stop_;
  QHash<QString, RowWidgets> rows_;

  QLabel* title_ = nullptr;
  QLabel* summary_ = nullptr;
  QPushButton* refresh_ = nullptr;
  QPushButton* add_ = nullptr;
  QWidget* rows_area_ = nullptr;
  QVBoxLayout* rows_layout_ = nullptr;
  QLabel* empty_ = nullptr;
  QTimer* timer_ = nullptr;
  CardDragProxy* drag_proxy_ = nullptr;
};

}  // namespace varnok
