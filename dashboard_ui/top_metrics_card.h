#pragma once
// The page's upper card: the mini rate card and the server monitor side by side with the year
// timeline below, each hidden by its visibility flag, reordered by dropping one card onto another.
#include <QList>
#include <QMap>
#include <QStringList>
#include <QWidget>
#include <functional>

class QDrag;
class QGridLayout;

namespace varnok {

class MiniRateCard;
class ServerStatusCardV2;
class TimelineScheduleCard;

inline constexpr char kTopMetricCardMime[] = "application/x-top-metric-card";

class TopMetricsCard : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QString widget_id READ widget_id CONSTANT)
 public:
  // Runs the toolkit's drag loop; tests replace it to send drag events from inside.
  using DragExecutor = std::function<void(QDrag*)>;

  explicit TopMetricsCard(QWidget* parent = nullptr);

  static QString widget_id();

  // Known ids at their first occurrence, then the unnamed cards in their present order.
  void set_cards_order(const QStringList& order);
  QStringList cards_order() const;
  // Keys "mini_rate", "server_monitor", "timeline"; missing keys keep their flag.
  void set_card_visibility(const QMap<QString, bool>& flags);
  void set_drag_executor(DragExecutor executor) { drag_executor_ = std::move(executor); }

  // Index in display order the drop point names (3 below every card).
  int _target_index(const QPoint& pos) const;
  void _sync_cards();
  void _start_card_drag(QWidget* card);

  QGridLayout* grid_layout() const { return layout_; }

  MiniRateCard* mini_rate;
  ServerStatusCardV2* server_status;
  TimelineScheduleCard* timeline;

 signals:
  // Never raised: the cards move inside the grid, not the grid in the page.
  void drag_requested();
  void cards_order_changed(const QStringList& order);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  QString id_of(const QWidget* card) const;
  bool card_visible(const QWidget* card) const;

  QList<QWidget*> cards_;
  QMap<QString, bool> visibility_;
  QGridLayout* layout_;
  DragExecutor drag_executor_;
};

}  // namespace varnok
