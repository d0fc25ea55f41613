#pragma once
// The frameless window's own title bar, the work-area clamps and the resize-border hit test.
#include <QFrame>
#include <QPoint>
#include <QRect>
#include <optional>

#include "ui/window_style.h"

class QButtonGroup;
class QLabel;
class QPushButton;
class QWidget;

namespace varnok {

class TitleBar : public QFrame {
  Q_OBJECT

 public:
  explicit TitleBar(QWidget* parent = nullptr);

  // The line icons of its buttons, for painting them ahead (FlatIconPrefetch).
  static QList<FlatIconSpec> button_icons();

  // Checks the page button without raising tab_changed; any other text selects "rate".
  void set_active_tab(const QString& tab);
  void set_icon(const QIcon& icon);
  // Sets the pin without raising stay_on_top_toggled.
  void set_stay_on_top(bool on);

  QLabel* icon_label = nullptr;
  QLabel* title_label = nullptr;
  QFrame* tab_switch = nullptr;
  QPushButton* tab_clock_button = nullptr;
  QPushButton* tab_rate_button = nullptr;
  QPushButton* tab_dashboard_button = nullptr;
  QButtonGroup* tab_group = nullptr;
  QPushButton* pin_button = nullptr;
  QPushButton* settings_button = nullptr;
  QPushButton* min_button = nullptr;
  QPushButton* max_button = nullptr;
  QPushButton* close_button = nullptr;

 signals:
  void settings_requested();
  void stay_on_top_toggled(bool on);
  void minimize_requested();
  void maximize_requested();
  void close_requested();
  void tab_changed(const QString& tab);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  std::optional<QPoint> _drag_offset;
};

// Moves a normal window back inside its screen's work area.
void clamp_window_to_available_geometry(QWidget* window);

// The point to move the window's top-left corner to, for a proposed point during a drag.
QPoint clamp_window_top_left_for_move(QWidget* window, const QPoint& proposed);

// The clamp formula on its own: the top-left corner of a `size` box kept inside `area`; a box
// larger than the area ends on its left (top) edge.
QPoint clamp_top_left_to_area(const QPoint& top_left, const QSize& size, const QRect& area);

// The resize edges under `pos` (window coordinates) for a border of `margin` pixels; none inside.
Qt::Edges resize_edges_at(const QPoint& pos, const QSize& size, int margin);

// The Windows hit-test code of those edges (13 top-left ... 15 bottom), 0 for none.
int hit_test_code(Qt::Edges edges);

}  // namespace varnok
