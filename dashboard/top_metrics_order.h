#pragma once
// The order rules of the dashboard's top card grid, without widgets.
#include <QRect>
#include <QList>
#include <QPoint>
#include <QStringList>

namespace varnok {

// The ids of `requested` (trimmed) that name a card of `current`, each at its first occurrence,
// then the cards of `current` the request does not name, in their present order.
QStringList merge_top_card_order(const QStringList& requested, const QStringList& current);

// The drop target among cards in display order: the first whose rectangle contains the point or
// whose vertical centre lies below it; the card count when none does.
int top_card_target_index(const QList<QRect>& cards, const QPoint& pos);

// Where the dragged card at `source` goes for the target index: one less past the source, then
// clamped to 0 .. count - 1.
int top_card_move_index(int source, int target, int count);

}  // namespace varnok
