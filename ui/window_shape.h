#pragma once
// Translucent rounded windows on desktops with and without a compositing manager.
#include <QPainterPath>
#include <QSize>
#include <functional>

class QWidget;

namespace varnok {

// The outline of a window of a given size.
using WindowOutline = std::function<QPainterPath(QSize)>;

// A rounded rectangle over the whole window.
WindowOutline rounded_outline(qreal radius);

// Call in the constructor of a frameless window that paints a rounded outline on a transparent
// background. With a compositing manager it stays translucent. Without one (where its transparent
// parts would show black) it becomes opaque, filled with `background`, and its shape is masked
// to `outline` at every resize.
void shape_rounded_window(QWidget* window, const WindowOutline& outline, const QColor& background);

// Sets the mask of a masked window to its outline again, for an outline that changed without a
// resize; nothing for a translucent window.
void reshape_window(QWidget* window);

// True when `window` was given a mask instead of translucency.
bool window_is_masked(const QWidget* window);

}  // namespace varnok
