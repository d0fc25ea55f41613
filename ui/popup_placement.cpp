/*
 * Clamps a wanted popup position to a given screen area by plain integer arithmetic, with no call
 * to a screen or widget.
 */
#include "ui/popup_placement.h"

#include <algorithm>

namespace varnok {

namespace {

// Python's floor division by two: a half pixel is dropped towards minus infinity.
int half_floor(int v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

}  // namespace

QPoint instant_popup_anchor_offset(QSize anchor_size, QSize popup_size) {
  return {anchor_size.width() + 12, std::max(0, half_floor(anchor_size.height() - popup_size.height()))};
}

QPoint instant_popup_position(const InstantPopupPlacement& in) {
  if (!in.area) return in.anchor_point;
  const QRect& a = *in.area;
  const int w = in.popup_size.width();
  const int h = in.popup_size.height();
  int x = std::min(in.anchor_point.x(), a.right() - w - 8);
  const int y = std::min(std::max(in.anchor_point.y(), a.top() + 8), a.bottom() - h - 8);
  // x fell left of the margin, so try the owner's right end: origin 100, width 800 and w 300 give
  // 100 + 488 = 588.
  if (x < a.left() + 8) {
    const int owner_x = in.owner_origin.x() + std::max(0, in.owner_width - w - 12);
    x = std::max(a.left() + 8, owner_x);
  }
  return {x, y};
}

BubblePlacement bubble_placement(QPoint anchor, QSize size, const QRect& area) {
  const int w = size.width();
  const int h = size.height();
  int x = anchor.x() - w / 2;
  x = std::max(area.left() + 6, std::min(x, area.right() - w - 6));
  const int y = std::max(area.top() + 6, anchor.y() - h - 14);
  // Measured from the clamped x: with area left 0, anchor 10 and w 200, x is 6 and the offset 4 is
  // raised to 18.
  const double arrow = std::max(18.0, std::min(double(anchor.x() - x), double(w) - 18.0));
  return {.geometry = QRect(x, y, w, h), .arrow_x = arrow};
}

}  // namespace varnok
