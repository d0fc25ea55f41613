#pragma once
// Resizing a frameless window at its border: the window manager's resize when it offers one,
// otherwise by hand (a bare X server without a window manager).
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;
class QWindow;

namespace varnok {

// The geometry after dragging `edges` of `start` by `delta`, never smaller than `minimum`; the
// opposite edges stay where they were.
QRect resized_geometry(const QRect& start, Qt::Edges edges, const QPoint& delta, const QSize& minimum);

class FramelessResizer : public QObject {
  Q_OBJECT

 public:
  // `margin`: width of the resize border in pixels.
  FramelessResizer(QWidget* window, int margin);

  // Hooks the window's native window; call once it exists (from the first show). Idempotent.
  void attach();

  // True while a manual resize is under way.
  bool manual_resize_active() const { return _manual_edges != Qt::Edges(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void update_cursor(Qt::Edges edges);

  QWidget* _window;
  QWindow* _handle = nullptr;
  int _margin;
  Qt::Edges _manual_edges;
  QPoint _press_global;
  QRect _start_geometry;
  bool _cursor_set = false;
};

}  // namespace varnok
