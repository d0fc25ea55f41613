#pragma once
// Where the hover popups go on screen: plain geometry, kept apart from the windows so that the
// edge rules can be checked without showing anything.
#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>

namespace varnok {

struct InstantPopupPlacement {
  QPoint anchor_point;           // screen point 12 px right of the anchor, vertically centred
  QSize popup_size;
  std::optional<QRect> area;     // available area of the anchor's screen; nullopt: no screen at all
  QPoint owner_origin;           // screen position of the owner's top-left corner
  int owner_width = 0;
};

// The widget-local point of the anchor at which the instant popup's top-left corner is aimed.
QPoint instant_popup_anchor_offset(QSize anchor_size, QSize popup_size);

// Top-left corner of the instant popup: beside the anchor, 8 px inside the available area, and
// near the owner's top-right corner when there is no room left of the area's right edge.
QPoint instant_popup_position(const InstantPopupPlacement& in);

struct BubblePlacement {
  QRect geometry;
  double arrow_x = 0.0;  // within the bubble
};

// The bubble sits above the anchor with its arrow pointing at it, 6 px inside the area; it is
// never moved below the anchor, and the arrow keeps 18 px from the box's sides.
BubblePlacement bubble_placement(QPoint anchor, QSize size, const QRect& area);

}  // namespace varnok
