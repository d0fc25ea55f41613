/*
 * Turns mouse events of a window's native handle into border resizing. The event filter first
 * serves a manual resize already under way, then works out the edges under the pointer and either
 * sets the cursor or starts a resize. A manual resize keeps its edges, press point and start
 * geometry from the press on, and each move recomputes the geometry from those.
 */
#include "app/frameless_resize.h"

#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

#include "app/title_bar.h"

namespace varnok {

// QRect's right and bottom are inclusive, hence the +1 and -1. With left 100, right 399 and a
// minimum width of 200, a left-edge drag of 150 gives min(250, 200) = 200, so the width stops at
// 200.
QRect resized_geometry(const QRect& start, Qt::Edges edges, const QPoint& delta, const QSize& minimum) {
  int left = start.left(), top = start.top(), right = start.right(), bottom = start.bottom();
  if (edges & Qt::LeftEdge) left = std::min(left + delta.x(), right - minimum.width() + 1);
  if (edges & Qt::RightEdge) right = std::max(right + delta.x(), left + minimum.width() - 1);
  if (edges & Qt::TopEdge) top = std::min(top + delta.y(), bottom - minimum.height() + 1);
  if (edges & Qt::BottomEdge) bottom = std::max(bottom + delta.y(), top + minimum.height() - 1);
  return QRect(QPoint(left, top), QPoint(right, bottom));
}

FramelessResizer::FramelessResizer(QWidget* window, int margin) : QObject(window), _window(window), _margin(margin) {}

void FramelessResizer::attach() {
  QWindow* handle = _window->windowHandle();
  if (!handle || handle == _handle) return;
  if (_handle) _handle->removeEventFilter(this);
  _handle = handle;
  _handle->installEventFilter(this);
}

void FramelessResizer::update_cursor(Qt::Edges e) {
  Qt::CursorShape shape = Qt::ArrowCursor;
  // Corners come first, because the single-edge tests below match them too.
  if (e == (Qt::LeftEdge | Qt::TopEdge) || e == (Qt::RightEdge | Qt::BottomEdge)) shape = Qt::SizeFDiagCursor;
  else if (e == (Qt::RightEdge | Qt::TopEdge) || e == (Qt::LeftEdge | Qt::BottomEdge)) shape = Qt::SizeBDiagCursor;
  else if (e & (Qt::LeftEdge | Qt::RightEdge)) shape = Qt::SizeHorCursor;
  else if (e & (Qt::TopEdge | Qt::BottomEdge)) shape = Qt::SizeVerCursor;
  if (e) {
    _window->setCursor(shape);
    _cursor_set = true;
  } else if (_cursor_set) {
    // The flag keeps moves away from the border from unsetting a cursor that was not set here.
    _window->unsetCursor();
    _cursor_set = false;
  }
}

bool FramelessResizer::eventFilter(QObject* watched, QEvent* event) {
  if (watched != _handle) return false;
  const QEvent::Type type = event->type();
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
    return false;
  auto* me = static_cast<QMouseEvent*>(event);
  const bool resizable = !_window->isMaximized() && !_window->isFullScreen();

  if (manual_resize_active()) {
    if (type == QEvent::MouseMove) {
      // Measured from the press in global coordinates, since dragging the left or top edge moves
      // the window under the pointer and shifts local positions.
      const QPoint delta = me->globalPosition().toPoint() - _press_global;
      _window->setGeometry(resized_geometry(_start_geometry, _manual_edges, delta, _window->minimumSize()));
    } else if (type == QEvent::MouseButtonRelease) {
      _manual_edges = {};
      clamp_window_to_available_geometry(_window);
    }
    return true;
  }

  // No edges while maximized or full screen, so no resize starts and the cursor goes back.
  const Qt::Edges edges =
      resizable ? resize_edges_at(me->position().toPoint(), _handle->size(), _margin) : Qt::Edges();
  if (type == QEvent::MouseMove && me->buttons() == Qt::NoButton) {
    update_cursor(edges);
    return false;
  }
  if (type == QEvent::MouseButtonPress && me->button() == Qt::LeftButton && edges) {
    if (_handle->startSystemResize(edges)) return true;
    // Refused (no window manager): follow the pointer ourselves.
    _manual_edges = edges;
    _press_global = me->globalPosition().toPoint();
    _start_geometry = _window->geometry();
    return true;
  }
  return false;
}

}  // namespace varnok
