#pragma once
// Rules of the dashboard's drag-and-drop ordering that need no widget: the drag formats, the
// payload a reorderable list sends and accepts, and where a dragged entry lands.
#include <QByteArray>
#include <QList>
#include <QString>

namespace varnok {

inline constexpr char kDashboardCardMime[] = "application/x-dashboard-card";
inline constexpr char kDashboardGroupMime[] = "application/x-dashboard-group";
inline constexpr char kDashboardItemMime[] = "application/x-dashboard-item";

// {"list": list_key, "key": sort_key} as UTF-8 JSON.
QByteArray make_drag_payload(const QString& list_key, const QString& key);

// True when `bytes` are UTF-8 JSON holding an object whose "key" (as text) is not empty and
// whose "list" (as text, missing = empty) equals `list_key`. Anything else is refused.
bool drag_payload_accepted(const QByteArray& bytes, const QString& list_key);

// Where the dragged entry at `current` goes for a pointer at `y`, given each entry's vertical
// centre in display order: before the first entry whose centre lies below y, counted without
// the dragged entry, within 0 .. count - 1.
qsizetype drag_target_index(const QList<int>& centres, qsizetype current, int y);

}  // namespace varnok
