/*
 * Pure order arithmetic for the top cards: a pointer position becomes a slot, the slot a final
 * index, and a requested order is fitted to the present cards.
 */
#include "dashboard/top_metrics_order.h"

#include <algorithm>

#include "core/text_util.h"

namespace varnok {

QStringList merge_top_card_order(const QStringList& requested, const QStringList& current) {
  QStringList out;
  for (const QString& raw : requested) {
    const QString id = py_strip(raw);
    if (current.contains(id) && !out.contains(id)) out << id;
  }
  for (const QString& id : current) {
    if (!out.contains(id)) out << id;
  }
  return out;
}

int top_card_target_index(const QList<QRect>& cards, const QPoint& pos) {
  for (int i = 0; i < cards.size(); ++i) {
    const QRect& r = cards.at(i);
    if (r.contains(pos) || r.center().y() > pos.y()) return i;
  }
  return static_cast<int>(cards.size());
}

int top_card_move_index(int source, int target, int count) {
  // Taking the card out shifts later places down: of 4 cards, source 1 with target 4 ends at 3.
  if (target > source) --target;
  return std::clamp(target, 0, std::max(0, count - 1));
}

}  // namespace varnok
